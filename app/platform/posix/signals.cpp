#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

namespace kp::signals {

namespace {
sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

void blockTermination() {
    sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A page that goes away mid-answer must not end the process.
    signal(SIGPIPE, SIG_IGN);
}

void waitForTermination() {
    sigset_t set = terminationSet();
    int sig = 0;
    sigwait(&set, &sig);
}

}  // namespace kp::signals
