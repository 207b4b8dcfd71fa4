#pragma once

#include "ScriptedTcpPeer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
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

    std::uint16_t port() const { return peer_.port(); }

    // Waits until the script has finished with a connection; nothing when none came in time.
    std::optional<Session> waitForSession(std::chrono::milliseconds timeout);

private:
    void follow(ScriptedTcpPeer::Connection& connection);

    const Script script_;
    const std::vector<std::uint8_t> reply_;
    const std::size_t replyAfter_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<Session> session_;
    ScriptedTcpPeer peer_;
};
