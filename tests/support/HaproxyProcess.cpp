/*
 * Runs haproxy from a generated config in a temporary directory and waits for its ready message on
 * a Unix datagram socket there. The constructor writes the config, binds the socket, starts the
 * child and then waits; stop() undoes this for both the destructor and a failed start. The
 * directory also holds the log, so error texts are put together before stop() removes it.
 */
#include "HaproxyProcess.h"

#include "SpawnLogged.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

// Generous: a loaded machine may take a while to start it.
constexpr std::chrono::milliseconds ReadyTimeout{20000};
// How often the wait for READY=1 looks whether haproxy has already exited instead.
constexpr std::chrono::milliseconds ExitCheckInterval{100};

std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

std::string makeDirectory() {
    std::string path = (std::filesystem::temp_directory_path() / "pt-haproxy-XXXXXX").string();
    if (::mkdtemp(path.data()) == nullptr) {
        throw lastError("cannot make a directory for haproxy");
    }
    return path;
}

Descriptor bindNotifySocket(const std::string& path) {
    Descriptor fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!fd || path.size() >= sizeof address.sun_path) {
        throw lastError("cannot open the notify socket");
    }
    // The length check above leaves room for the terminating zero that strcpy() adds.
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw lastError("cannot bind the notify socket " + path);
    }
    return fd;
}

ChildProcess spawnHaproxy(const std::string& configPath, const std::string& logPath,
                          const std::string& notifyPath) {
    std::vector<std::string> environment{"NOTIFY_SOCKET=" + notifyPath};
    // An inherited NOTIFY_SOCKET is left out, so the environment has a single entry of that name
    // and haproxy reports to this socket.
    for (std::string& variable : inheritedEnvironment()) {
        if (variable.rfind("NOTIFY_SOCKET=", 0) != 0) {
            environment.push_back(std::move(variable));
        }
    }
    // -Ws: master and worker, telling systemd (here: us) when it is ready.
    return spawnLogged({"haproxy", "-Ws", "-f", configPath}, std::move(environment), logPath);
}

} // namespace

std::string HaproxyProcess::configText(const Config& config) {
    // Both texts begin with a space because they are appended directly after the port.
    const std::string sendProxy =
        config.sendProxy == SendProxy::Version2 ? " send-proxy-v2" : " send-proxy";
    std::ostringstream text;
    text << "global\n"
         << "    maxconn 256\n"
         << "\n"
         << "defaults\n"
         << "    mode tcp\n"
         << "    timeout connect 5s\n"
         << "    timeout client 30s\n"
         << "    timeout server 30s\n"
         << "\n"
         << "frontend port_test\n"
         << "    bind " << config.frontendAddress << ":" << config.frontendPort << "\n"
         << "    default_backend port_test_servers\n"
         << "\n"
         << "backend port_test_servers\n"
         << "    balance " << config.balance << "\n";
    for (std::size_t i = 0; i < config.backends.size(); ++i) {
        const auto& backend = config.backends[i];
        text << "    server server" << i + 1 << " " << backend.address << ":" << backend.port
             << sendProxy;
        if (config.healthChecks) {
            text << " check check-send-proxy inter " << config.checkIntervalMs << "ms";
        }
        text << "\n";
    }
    return text.str();
}

HaproxyProcess::HaproxyProcess(const Config& config)
    : directory(makeDirectory()) {
    const std::string configPath = directory + "/haproxy.cfg";
    std::ofstream(configPath) << configText(config);
    // Bound before haproxy starts, so its ready message finds a socket and stays queued there
    // until waitUntilReady() reads it.
    notifySocket = bindNotifySocket(directory + "/notify");
    child.emplace(spawnHaproxy(configPath, directory + "/log", directory + "/notify"));
    try {
        waitUntilReady();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the child and the directory
        // are cleaned up here.
        stop();
        throw;
    }
}

HaproxyProcess::~HaproxyProcess() {
    stop();
}

// The child is waited for before the directory is removed, so it no longer uses the files there.
// Errors of the removal are dropped, which keeps them from throwing out of the destructor.
void HaproxyProcess::stop() {
    if (child && child->running()) {
        child->signal(SIGTERM);
        child->wait();
    }
    notifySocket.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

// Reads the file from its start at each call, so it gives all output written up to then. After
// stop() the file is gone.
std::string HaproxyProcess::log() const {
    std::ifstream in(directory + "/log", std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Waits in slices of 100 ms, so an early exit is noticed after about one slice instead of the full
// 20 seconds. A message without READY=1 is dropped and the wait goes on.
void HaproxyProcess::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + ReadyTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waitFor{notifySocket.get(), POLLIN, 0};
        if (::poll(&waitFor, 1, static_cast<int>(ExitCheckInterval.count())) > 0) {
            char message[512];
            const ssize_t size = ::recv(notifySocket.get(), message, sizeof message, 0);
            // A notify message can carry several assignments, so the text is searched, not
            // compared. recv() adds no terminating zero, hence the explicit size.
            if (size > 0 &&
                std::string_view(message, static_cast<std::size_t>(size)).find("READY=1") !=
                    std::string_view::npos) {
                return;
            }
        }
        if (child->ended()) {
            throw std::runtime_error("haproxy exited before it was ready:\n" + log());
        }
    }
    throw std::runtime_error("haproxy did not become ready in time:\n" + log());
}
