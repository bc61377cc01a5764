#include "shell/gtk/dispatch.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace kp::shell::gtk {

namespace {
std::mutex mu;
std::deque<std::function<void()>> queue;
bool scheduled = false;

gboolean runQueued(gpointer) {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mu);
            if (queue.empty()) {
                scheduled = false;
                return G_SOURCE_REMOVE;
            }
            work = std::move(queue.front());
            queue.pop_front();
        }
        work();
    }
}
}  // namespace

void dispatch(std::function<void()> work) {
    std::lock_guard lock(mu);
    queue.push_back(std::move(work));
    if (scheduled) return;
    scheduled = true;
    // One source on the main context at a time keeps the queue's order; an
    // idle source (not an invoke) so that work asked for on the UI thread
    // still runs only after the asking code has returned.
    g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, nullptr, nullptr);
}

}  // namespace kp::shell::gtk
