#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace kp::signals {

namespace {
sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

int wake[2] = {-1, -1};

void onTermination(int) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(wake[1], &byte, 1);
}
}  // namespace

void blockTermination() {
    sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Some libraries start threads before main runs (the web view's JavaScript
    // engine does), and those keep the signals open: the default action there
    // would end the process on the spot. A handler turns it into a wake-up.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = onTermination;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    // A page that goes away mid-answer must not end the process.
    signal(SIGPIPE, SIG_IGN);
}

void waitForTermination() {
    sigset_t set = terminationSet();
    // Blocked everywhere, the signal waits to be read here; caught by another
    // thread's handler, it arrives through the pipe.
    int pending = ::signalfd(-1, &set, SFD_CLOEXEC);
    for (;;) {
        pollfd fds[2] = {{pending, POLLIN, 0}, {wake[0], POLLIN, 0}};
        int n = ::poll(fds, wake[0] >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[0].revents | fds[1].revents)) break;
    }
    if (pending >= 0) ::close(pending);
}

}  // namespace kp::signals
