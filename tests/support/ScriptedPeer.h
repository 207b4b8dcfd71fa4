#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A stand-in for the test server on 127.0.0.1 that accepts one connection on a thread of its own
// and follows a script with it. It never sends a datagram, so no slot it serves can pass.
class ScriptedPeer {
public:
    enum class Script {
        Record,           // read until the client closes, keeping every byte
        ResetAfterAPause, // reset the connection ResetPause after accepting it, reading nothing
        WriteBack, // read `replyAfter` bytes, write `reply`, then read until the client closes
        WriteBackAndHold, // as WriteBack, but then keep the connection open until destroyed
    };

    // How the accepted connection went. `bytes` is everything read from it.
    struct Session {
        std::vector<std::uint8_t> bytes;
        bool endOfStream = false; // the client's close arrived as a normal end-of-stream
    };

    // Long enough for a client to see its connect succeed before the reset comes.
    static constexpr std::chrono::milliseconds ResetPause{200};

    explicit ScriptedPeer(Script script, std::vector<std::uint8_t> reply = {},
                          std::size_t replyAfter = 0);
    ~ScriptedPeer();

    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // Waits until the script has finished with a connection; nothing when none came in time.
    std::optional<Session> waitForSession(std::chrono::milliseconds timeout);

private:
    void serve();
    int acceptOne();
    Session follow(int connection);
    // Reads into `session` until it holds `size` bytes, the client closes or the session's time is
    // up; false once the connection has ended.
    bool readUntil(int connection, Session& session, std::size_t size,
                   std::chrono::steady_clock::time_point deadline);

    const Script script_;
    const std::vector<std::uint8_t> reply_;
    const std::size_t replyAfter_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<Session> session_;
    bool stopping_ = false;
    int held_ = -1; // the connection WriteBackAndHold keeps; only the peer's thread sets it

    std::thread thread_;
};
