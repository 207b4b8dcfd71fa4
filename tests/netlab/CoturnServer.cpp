#include "CoturnServer.h"

#include "NetNamespace.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

// Debian's own /etc/turnserver.conf switches RFC 5780 off, so coturn reads this file only. One
// relay thread and no TCP leave it exactly one UDP socket per address and port.
std::string configFor(const std::string& address, const std::string& otherAddress,
                      const std::string& directory) {
    return "listening-ip=" + address + "\nlistening-ip=" + otherAddress +
           "\nlistening-port=3478\nalt-listening-port=3479\n"
           "stun-only\nno-auth\nno-tcp\nno-tcp-relay\nno-tls\nno-dtls\nno-cli\n"
           "no-software-attribute\nrelay-threads=1\nlog-file=stdout\nsimple-log\n"
           "pidfile=" +
           directory + "/turnserver.pid\n";
}

// coturn prints no single line when it is ready; its last socket is the other address's
// alternative port.
bool listening(const NetNamespace& host, const std::string& endpoint) {
    return host.exec({"ss", "-Hluna"}).find(endpoint + " ") != std::string::npos;
}

} // namespace

CoturnServer::CoturnServer(const NetNamespace& host, std::string address, std::string otherAddress)
    : address_(std::move(address)) {
    host.ip({"addr", "add", otherAddress + "/24", "dev", "eth0"});
    const std::string dir = directory_.path().toStdString();
    std::ofstream(dir + "/turnserver.conf") << configFor(address_, otherAddress, dir);
    daemon_ = std::make_unique<LabDaemon>(
        host, std::vector<std::string>{"turnserver", "-c", dir + "/turnserver.conf"},
        dir + "/turnserver.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!listening(host, otherAddress + ":3479")) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("coturn did not listen:\n" + daemon_->log());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string CoturnServer::endpoint() const {
    return address_ + ":" + std::to_string(Port);
}
