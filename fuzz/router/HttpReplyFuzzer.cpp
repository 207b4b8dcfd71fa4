// Feeds arbitrary bytes to readHttpReply one more byte at a time, reading into the same reply as
// the exchange does: every prefix must be Incomplete, Complete or Invalid, once decided more bytes
// must never change the verdict or the answer, a closed connection must always decide, and a
// complete answer never holds more body than came after its head. An answer a router could write,
// framed by Content-Length, chunks or the close, followed by any garbage, must read as exactly its
// status and body, and undecided before its end.
#include "HttpReply.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using State = HttpReplyState;

// Every prefix is read twice, so the walk is quadratic; longer inputs add nothing new to it.
constexpr std::size_t MaxWalkedBytes = 4096;

void check(bool holds, const char* why) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
}

bool sameReply(const HttpReply& a, const HttpReply& b) {
    return a.status == b.status && a.body == b.body;
}

void checkDecided(std::string_view bytes, State state, const HttpReply& reply) {
    if (state != State::Complete)
        return;
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    check(headEnd != std::string_view::npos, "complete without the end of a head");
    check(reply.body.size() <= bytes.size() - headEnd - 4, "more body than came after the head");
    check(reply.status >= 0 && reply.status <= 999, "a status of more than three digits");
}

void checkEveryPrefix(std::string_view received) {
    received = received.substr(0, std::min(received.size(), MaxWalkedBytes));
    HttpReply reused;
    State decided = State::Incomplete;
    HttpReply decidedReply;
    for (std::size_t size = 0; size <= received.size(); ++size) {
        const std::string_view bytes = received.substr(0, size);
        const State open = readHttpReply(bytes, false, reused);
        HttpReply closedReply;
        const State closed = readHttpReply(bytes, true, closedReply);
        check(closed != State::Incomplete, "a closed connection left the answer undecided");
        checkDecided(bytes, open, reused);
        checkDecided(bytes, closed, closedReply);
        if (open != State::Incomplete) {
            check(closed == open, "closing the connection changed a decided answer");
            check(open != State::Complete || sameReply(closedReply, reused),
                  "closing the connection changed a complete answer");
        }
        if (decided != State::Incomplete) {
            check(open == decided, "more bytes changed a decided verdict");
            check(open != State::Complete || sameReply(reused, decidedReply),
                  "more bytes changed a complete answer");
            continue;
        }
        decided = open;
        decidedReply = reused;
    }
}

enum class Framing { Length, Chunks, Close };

struct Written {
    std::string bytes;
    std::size_t end = 0; // where the answer is whole; what follows must not matter
};

std::string chunkSizeLine(FuzzedDataProvider& provider, std::size_t size) {
    char hex[16];
    const int zeros = provider.ConsumeIntegralInRange(0, 2);
    const bool upper = provider.ConsumeBool();
    std::snprintf(hex, sizeof hex, upper ? "%0*zX" : "%0*zx", zeros + 1, size);
    std::string line = hex;
    if (provider.ConsumeBool())
        line += ";name=value";
    return line + "\r\n";
}

Written writeAnswer(FuzzedDataProvider& provider, int status, Framing framing,
                    const std::string& body) {
    Written written;
    written.bytes = "HTTP/1." + std::to_string(provider.ConsumeIntegralInRange(0, 1)) + " " +
                    std::to_string(status) + (provider.ConsumeBool() ? " OK" : "") + "\r\n";
    if (provider.ConsumeBool())
        written.bytes += "Server: router\r\n";
    if (framing == Framing::Length)
        written.bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (framing == Framing::Close)
        written.bytes += "\r\n" + body;
    if (framing == Framing::Chunks) {
        written.bytes += "Transfer-Encoding: chunked\r\n\r\n";
        for (std::size_t taken = 0; taken < body.size();) {
            const std::size_t size = provider.ConsumeIntegralInRange<std::size_t>(
                1, std::max<std::size_t>(1, body.size() - taken));
            written.bytes += chunkSizeLine(provider, size) + body.substr(taken, size) + "\r\n";
            taken += size;
        }
        // The last chunk's line ends the answer: its trailer is not waited for.
        written.bytes += chunkSizeLine(provider, 0);
    }
    written.end = written.bytes.size();
    if (framing == Framing::Chunks)
        written.bytes += "\r\n";
    return written;
}

void checkWrittenAnswer(FuzzedDataProvider& provider) {
    const int status = provider.ConsumeIntegralInRange(100, 599);
    const auto framing = static_cast<Framing>(provider.ConsumeIntegralInRange(0, 2));
    const std::string body = provider.ConsumeRandomLengthString(512);
    Written written = writeAnswer(provider, status, framing, body);
    if (framing != Framing::Close)
        written.bytes += provider.ConsumeRemainingBytesAsString();
    HttpReply reply;
    for (std::size_t size = 0; size < written.end; ++size) {
        const std::string_view part = std::string_view(written.bytes).substr(0, size);
        check(readHttpReply(part, false, reply) == State::Incomplete,
              "part of an answer was decided before its end");
    }
    const bool closed = framing == Framing::Close;
    check(readHttpReply(written.bytes, closed, reply) == State::Complete,
          "a written answer is not complete");
    check(reply.status == status, "the status read differs from the one written");
    check(reply.body == body, "the body read differs from the one written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkEveryPrefix(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider provider(data, size);
    checkWrittenAnswer(provider);
    return 0;
}
