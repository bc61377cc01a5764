// Lets the desktop tests drive the page inside the real web view: when
// KITEPOST_TEST_HOOK names a socket path, the main window listens there (owner
// only) and runs each line it receives, {"id":..,"script":".."}, as the body
// of an async function in the page, answering {"id":..,"value":..} or
// {"id":..,"error":".."} as one line. A line may name the view with "view":
// "main" (the default) or a chat window's "chat-<n>"; {"id":..,"views":true}
// answers the names of the views there are, {"id":..,"windows":true} the
// app's windows (title, visible, notification: whether it is the popup) where
// X cannot be asked (only Wayland), and {"id":..,"view":..,"crash":true}
// ends that view's web process. Without the variable nothing listens.
// KITEPOST_TEST_START_SCRIPT adds one more document-start script after the
// host's own (a test can wrap the bridge with it).
#pragma once
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace kp::shell::gtk {

std::string testStartScript();

class TestHook {
public:
    static std::unique_ptr<TestHook> fromEnvironment(WebKitWebView* view);
    // Makes another view reachable (nothing without the variable).
    static void addView(const std::string& name, WebKitWebView* view);
    static void removeView(const std::string& name);
    ~TestHook();
    TestHook(const TestHook&) = delete;
    TestHook& operator=(const TestHook&) = delete;

private:
    explicit TestHook(std::string path) : path_(std::move(path)) {}
    static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);

    std::string path_;
    GSocketService* service_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    friend struct HookConnection;
};

}  // namespace kp::shell::gtk
