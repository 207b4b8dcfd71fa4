/*
 * Writes a coturn config into a fresh temporary directory, starts the server with its output
 * logged there, and sends STUN Binding requests until one is answered. Config, log and pid file
 * share that directory, so it has to exist for as long as the child runs.
 */
#include "CoturnProcess.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"
#include "SpawnLogged.h"
#include "StunBytes.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

constexpr std::chrono::milliseconds ReadyTimeout{20000};

std::string makeDirectory() {
    std::string path = (std::filesystem::temp_directory_path() / "pt-coturn-XXXXXX").string();
    // mkdtemp() replaces the XXXXXX inside the string itself, so afterwards path holds the name of
    // the directory made.
    if (::mkdtemp(path.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make a directory");
    }
    return path;
}

// Whether a Binding request to `address`:`port` gets an answer within a moment.
bool answers(const std::string& address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const LoopbackAddress to(address, port);
    const auto request = StunBytes::message(StunBytes::BindingRequest, {StunBytes::padding(80)});
    ::sendto(fd, request.data(), request.size(), 0, to.get(), to.size());
    pollfd watched{fd, POLLIN, 0};
    // The 100 ms wait also paces the constructor's loop, which has no sleep of its own.
    const bool answered = ::poll(&watched, 1, 100) == 1;
    ::close(fd);
    return answered;
}

} // namespace

CoturnProcess::CoturnProcess(const std::string& address, const std::string& secondAddress)
    : directory(makeDirectory()) {
    // The two ports are neighbours, for example 20000 to listen on and 20001 as the alternate one.
    const auto ports = FreeUdpPortRange(2);
    port_ = ports[0];
    const std::string config = directory + "/turnserver.conf";
    std::ofstream(config) << "listening-ip=" << address << "\nlistening-ip=" << secondAddress
                          << "\nlistening-port=" << ports[0] << "\nalt-listening-port=" << ports[1]
                          << "\nstun-only\nno-auth\nno-tcp\nno-tls\nno-dtls\nno-tcp-relay\nno-cli\n"
                             "no-software-attribute\nrelay-threads=1\nlog-file=stdout\n"
                             "simple-log\npidfile="
                          << directory << "/turnserver.pid\n";
    child = spawnLogged({"turnserver", "-c", config}, inheritedEnvironment(),
                        directory + "/turnserver.log");
    const auto giveUp = std::chrono::steady_clock::now() + ReadyTimeout;
    // An answer from this pair needs both the second listening-ip and the alt-listening-port to be
    // in effect.
    while (!answers(secondAddress, ports[1])) {
        if (child->ended() || std::chrono::steady_clock::now() > giveUp) {
            child.reset(); // killed and reaped if it still runs
            // The log is read before its directory goes. A constructor that throws runs no
            // destructor, so the cleanup has to happen here.
            const std::string text = log();
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
            throw std::runtime_error("coturn did not start:\n" + text);
        }
    }
}

CoturnProcess::~CoturnProcess() {
    // The server is waited for first, so it no longer writes into the directory while that is
    // being removed.
    if (child && child->running()) {
        child->signal(SIGTERM);
        child->wait();
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::string CoturnProcess::log() const {
    std::ostringstream text;
    text << std::ifstream(directory + "/turnserver.log").rdbuf();
    return text.str();
}
