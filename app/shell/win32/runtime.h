// Finding the WebView2 runtime and starting the creation of its environment:
// a WebView2Loader.dll beside the executable first, through its documented
// entry; else the runtime that the Edge updater registered (its client-state
// key, machine-wide then per user), through the entry in its
// EmbeddedBrowserWebView.dll that the loader itself calls.
#pragma once
#include <string>

#include "shell/win32/webview2.h"

namespace kp::shell::win32 {

// The runtime's registration: the value names the runtime's version folder.
inline constexpr const wchar_t* runtimeClientStateKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* runtimeClientStateValue = L"EBWebView";

// The runtime's library inside the folder the registration names.
std::wstring runtimeLibrary(const std::wstring& versionFolder);

// Starts creating an environment with `userDataFolder`; `done` is called
// later, from the message loop, unless this returns a failure (no runtime, or
// the runtime refused at once).
HRESULT createEnvironment(const std::wstring& userDataFolder, webview2::ICoreWebView2EnvironmentOptions* options,
                          webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace kp::shell::win32
