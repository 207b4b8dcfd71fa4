#pragma once

#include "Descriptor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct ScriptedTcpListening {
    std::string address = "127.0.0.1";
    int backlog = 16;
};

struct ScriptedTcpAccepting {
    // How many connections it takes; after the last one's script its thread ends.
    int connections = std::numeric_limits<int>::max();
    // How long it waits for them; then its thread ends. None: until it is destroyed.
    std::optional<std::chrono::milliseconds> within = std::nullopt;
};

// A stand-in TCP server on a loopback address: a listener, and a thread of its own that accepts
// connections and follows a script with each in turn, until it is destroyed or has taken as many
// as it was told. The behaviours the tests need (silent, refusing, misdirecting, holding, an IGD)
// are its scripts.
class ScriptedTcpPeer {
public:
    // One accepted connection as its script has it. It is closed when the script returns, unless
    // the script holds it: then when the peer is destroyed.
    class Connection {
    public:
        int fd() const { return fd_.get(); }
        // Whether the peer is being destroyed, for a script that would otherwise go on.
        bool stopping() const { return peer_.stopping_; }
        void hold() { held_ = true; }
        // Ends it now, before the script's last steps.
        void close() { fd_.reset(); }

    private:
        friend class ScriptedTcpPeer;
        Connection(ScriptedTcpPeer& peer, Descriptor fd)
            : peer_(peer)
            , fd_(std::move(fd)) {}

        ScriptedTcpPeer& peer_;
        Descriptor fd_;
        bool held_ = false;
    };
    using Script = std::function<void(Connection&)>;

    using Listening = ScriptedTcpListening;
    using Accepting = ScriptedTcpAccepting;

    // Listens on a free port of `listening.address`. Throws std::system_error when the system
    // refuses the listener.
    explicit ScriptedTcpPeer(Script script, Listening listening = {}, Accepting accepting = {});
    // Accepts from `listener`, which stays its owner's, once `ready` has returned true on the
    // peer's thread; nothing when it returns false.
    ScriptedTcpPeer(int listener, std::function<bool()> ready, Script script, Accepting accepting);
    // Stops taking connections, waits for the script to return, and closes what it held.
    ~ScriptedTcpPeer();

    ScriptedTcpPeer(const ScriptedTcpPeer&) = delete;
    ScriptedTcpPeer& operator=(const ScriptedTcpPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // Connections accepted so far, each counted before its script starts.
    int accepted() const { return accepted_; }

private:
    void serve(const std::function<bool()>& ready, Accepting accepting);
    Descriptor acceptOne(std::optional<std::chrono::steady_clock::time_point> deadline);

    const Script script_;
    Descriptor owned_; // the listener, unless it is another's
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::vector<Descriptor> held_; // only the peer's thread touches it until it has ended
    std::thread thread_;
};
