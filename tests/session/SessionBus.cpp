#include "SessionBus.h"

#include "ChildProcessFromQt.h"

#include <signal.h>

#include <stdexcept>

namespace {

constexpr std::chrono::milliseconds StartLimit{10000};

} // namespace

SessionBus::SessionBus()
    : daemon_(StartFromPackage({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                               QProcessEnvironment::systemEnvironment(), "dbus-daemon")) {
    const std::optional<std::string> address = daemon_.outputLine(StartLimit);
    if (!address)
        throw std::runtime_error("dbus-daemon named no address: " + daemon_.takeErrors());
    address_ = QString::fromStdString(*address).trimmed();
}

// The bus daemon ends the services it started (the accessibility bus) when it goes; one that does
// not end in time is killed when daemon_ goes.
SessionBus::~SessionBus() {
    daemon_.signal(SIGTERM);
    daemon_.waitFor(StartLimit);
}
