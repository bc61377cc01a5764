// The test hook of a build a user runs: nothing listens and no script is
// added, whatever the environment says. Test builds (KITEPOST_TEST_HOOKS)
// compile test_hook.cpp instead.
#include "shell/gtk/test_hook.h"

namespace kp::shell::gtk {

std::string testStartScript() { return ""; }
void TestHook::addView(const std::string&, WebKitWebView*) {}
void TestHook::removeView(const std::string&) {}
std::unique_ptr<TestHook> TestHook::fromEnvironment(WebKitWebView*) { return nullptr; }
TestHook::~TestHook() = default;

}  // namespace kp::shell::gtk
