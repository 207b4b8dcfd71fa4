#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whether something between this machine and the test server rewrites SIP: real SIP requests,
// carrying this machine's own LAN address, go to the server's SIP echo over UDP and TCP, from the
// port under test and from one other port; the echo answers with what arrived, encoded so that
// nothing on the way back can rewrite it, and the two are compared line by line.

struct SipCheckSettings {
    std::string serverHost; // a host name or IPv4 address
    // Where the server hands out the token that lets its echo answer over UDP.
    std::uint16_t controlPort = 8585;
    // The echo's two ports: the first is asked from the port under test, the second from the
    // other local port.
    std::uint16_t echoPort = 5060;
    std::uint16_t otherEchoPort = 5080;
    // The local ports the requests leave from; 0 for the other lets the system pick one.
    std::uint16_t portUnderTest = 5060;
    std::uint16_t otherLocalPort = 0;
    // For a TCP connection, to the control port or the echo.
    std::chrono::milliseconds connectTimeout{5'000};
    // For one request's answer: over UDP the request is sent again within it, SIP's way.
    std::chrono::milliseconds answerTimeout{3'000};
};

enum class SipTransport { Udp, Tcp };

// The requests sent on each path, in this order.
enum class SipRequestKind {
    Register, // a registration, as a phone makes it
    Invite,   // a call, with an SDP body
    Large,    // the call again, filled up to more than LargeSipRequestSize bytes
};

inline constexpr std::size_t LargeSipRequestSize = 1'300;

// One line of the request as the echo saw it, compared with the line as sent.
struct SipLineChange {
    enum class Kind { Changed, Added, Removed };
    Kind kind = Kind::Changed;
    std::string sent;    // empty for Added
    std::string arrived; // empty for Removed
};

struct SipExchange {
    enum class Outcome {
        Echoed,    // the echo answered; `changes` and the rest say what arrived
        Lost,      // no answer in time: the request or its answer was lost
        BadAnswer, // an answer came, but not one from the echo (`problem` says what)
        NotSent,   // the path ended before this request (`problem` of the path says why)
    };
    SipRequestKind kind = SipRequestKind::Register;
    std::size_t size = 0; // bytes sent
    Outcome outcome = Outcome::NotSent;
    std::vector<SipLineChange> changes; // in the order of the lines; empty: it arrived as sent
    // The Content-Length that arrived no longer counts the body that arrived.
    bool contentLengthMismatch = false;
    std::string seenFrom; // "address:port" the echo saw the request come from
    std::string problem;
    // BadAnswer: the echo said this source has had its share for now, for this long.
    std::optional<std::chrono::seconds> refusedFor;
};

// One transport from one local port to one echo port.
struct SipPath {
    SipTransport transport = SipTransport::Udp;
    std::uint16_t localPort = 0; // as bound
    std::uint16_t echoPort = 0;
    // Why nothing could be sent: the local port is busy here, the echo port did not accept a
    // connection. Empty when the requests went out.
    std::string problem;
    std::vector<SipExchange> exchanges;
};

struct SipCheckReport {
    enum class Outcome {
        Ran,         // the paths say what was found
        Unreachable, // no connection to the control port (`detail` says why)
        TooOld,      // the server answered the question with nothing: it has no echo
        Refused,     // the server refused the question (`detail`, `retryAfter`)
        Cancelled,   // the cancel flag was set before the check was done
    };
    Outcome outcome = Outcome::Unreachable;
    std::string server; // host as given
    std::string detail;
    std::optional<std::chrono::seconds> retryAfter;
    std::string localAddress; // the LAN address the requests carried
    std::vector<SipPath> paths;
};

// The check's verdict, worst last; the values are the exit codes monitoring plugins use.
enum class SipCheckVerdict {
    Clean = 0,       // every request arrived as sent, over every path
    Lossy = 1,       // nothing rewritten, but requests or answers lost on some path
    Rewritten = 2,   // some request arrived rewritten
    CouldNotRun = 3, // unreachable, too old, refused, cancelled, or no path could send
};

// Makes the whole check, blocking; returns early, with Outcome::Cancelled, soon after `cancel`
// becomes true. Sends only to settings.serverHost. Safe to call from any thread; several checks
// may run at once if their local ports differ.
SipCheckReport runSipCheck(const SipCheckSettings& settings, const std::atomic<bool>& cancel);

SipCheckVerdict verdictOf(const SipCheckReport& report);

// The findings in plain words, each with what to do next, for a log or a terminal: one line
// each, no line ending.
std::vector<std::string> sipCheckLines(const SipCheckReport& report);
