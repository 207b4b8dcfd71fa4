#include "VirtualDisplay.h"

#include "ChildProcessFromQt.h"

#include <signal.h>

#include <stdexcept>

namespace {

constexpr std::chrono::milliseconds StartLimit{10000};

// -displayfd: the server picks a free display and writes its number to standard output.
ChildProcess startServer(QSize screen) {
    return StartFromPackage(
        {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
         QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()).toStdString()},
        QProcessEnvironment::systemEnvironment(), "xvfb");
}

} // namespace

VirtualDisplay::VirtualDisplay(QSize screen)
    : server_(startServer(screen)) {
    const std::optional<std::string> number = server_.outputLine(StartLimit);
    if (!number)
        throw std::runtime_error("Xvfb named no display: " + server_.takeErrors());
    name_ = QLatin1Char(':') + QString::fromStdString(*number).trimmed();
}

// Destroying the server kills it the same way.
void VirtualDisplay::kill() {
    server_.signal(SIGKILL);
    server_.wait();
}
