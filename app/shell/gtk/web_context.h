// The one web context of the process: every view of the application shares
// it, so all windows share one profile in <data>/WebView (the page's window
// bus relies on that).
#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace kp::shell::gtk {

// Made on first use with `dataFolder`; later calls return the same context.
WebKitWebContext* webContext(const std::string& dataFolder);

// A view in the shared context with the host's settings: hidden-page timer
// throttling off, and the context menu and the inspector only for developers
// (KITEPOST_DEVELOPER=1).
WebKitWebView* newWebView(const std::string& dataFolder, WebKitUserContentManager* content);

bool developerMode();

}  // namespace kp::shell::gtk
