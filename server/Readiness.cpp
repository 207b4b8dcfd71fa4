#include "Readiness.h"

#ifdef PT_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace {

void notify([[maybe_unused]] const char* state) {
#ifdef PT_HAVE_LIBSYSTEMD
    // A failure to notify is not worth stopping for: under systemd the unit's start then times
    // out and says so.
    sd_notify(0, state);
#endif
}

} // namespace

void notifyReady() {
    notify("READY=1");
}

void notifyStopping() {
    notify("STOPPING=1");
}
