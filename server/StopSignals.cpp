/*
 * Blocks and unblocks SIGINT and SIGTERM in the calling thread's own signal mask; on Windows the
 * same calls do nothing.
 */
#include "StopSignals.h"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>

namespace {

void mask(int how) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Changes these two signals alone; the rest of the mask stays as it was.
    pthread_sigmask(how, &stop, nullptr);
}

} // namespace

StopSignals::StopSignals() {
    holdBackHere();
}

void StopSignals::takeHere() const {
    mask(SIG_UNBLOCK);
}

void StopSignals::holdBackHere() const {
    mask(SIG_BLOCK);
}
#else
StopSignals::StopSignals() = default;
void StopSignals::takeHere() const {}
void StopSignals::holdBackHere() const {}
#endif
