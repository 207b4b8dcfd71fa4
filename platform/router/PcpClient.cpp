/*
 * Runs one request and answer over a connected, non-blocking IPv6 datagram socket: send, wait, let
 * the caller's reader judge what arrives, and send again after a doubling wait. Connecting the
 * socket makes the kernel deliver only the server's datagrams and report a closed port as
 * ECONNREFUSED.
 */
#include "PcpClient.h"

#include "SocketAddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

constexpr std::chrono::milliseconds FirstRetry{250};
// One byte more than the longest PCP message, so a longer datagram shows as too long.
constexpr std::size_t ReceiveSize = 1101;

// A datagram socket from `source` to the server, closed with it.
class ServerSocket {
public:
    ServerSocket(const std::string& server, const std::string& source)
        : fd_(::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        const auto to = socketAddressOf(server, Pcp::ServerPort);
        // The chain stops at the first failure, so connect runs only on a valid socket already
        // bound to the source. The destructor goes by fd_, not open_, so a half-prepared socket is
        // closed too.
        open_ = fd_ >= 0 && to && to->family() == AF_INET6 && bindTo(fd_, source) &&
                ::connect(fd_, to->address(), to->size()) == 0;
    }
    ~ServerSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;

    bool open() const { return open_; }
    int fd() const { return fd_; }

private:
    int fd_;
    bool open_ = false;
};

enum class Received { Nothing, Answer, Refused };

Received receive(int fd, const Pcp::Reader& read, std::optional<Pcp::Answer>& answer) {
    std::array<std::uint8_t, ReceiveSize> bytes{};
    // MSG_TRUNC returns the datagram's real length, which can exceed the buffer: for 1500 bytes,
    // the min below keeps the span at 1101.
    const ssize_t size = ::recv(fd, bytes.data(), bytes.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0)
        return errno == ECONNREFUSED ? Received::Refused : Received::Nothing;
    // A datagram longer than the buffer reads as the buffer, one byte too long.
    answer = read(std::span(bytes).first(std::min(bytes.size(), std::size_t(size))));
    return answer ? Received::Answer : Received::Nothing;
}

} // namespace

std::optional<Pcp::Answer> Pcp::exchange(const std::string& server, const std::string& source,
                                         const std::vector<std::uint8_t>& request,
                                         const Reader& read, const Deadline& deadline) {
    const ServerSocket socket(server, source);
    if (!socket.open())
        return std::nullopt;
    std::chrono::milliseconds retry = FirstRetry;
    std::optional<Answer> answer;
    while (!deadline.over()) {
        // A full send buffer (EAGAIN) is treated like a lost datagram: the next round sends again.
        if (::send(socket.fd(), request.data(), request.size(), 0) < 0 && errno != EAGAIN)
            return std::nullopt;
        const Deadline untilResent = deadline.within(retry);
        while (untilResent.waitFor(socket.fd(), POLLIN)) {
            switch (receive(socket.fd(), read, answer)) {
            case Received::Answer:
                return answer;
            case Received::Refused:
                return std::nullopt;
            case Received::Nothing:
                break;
            }
        }
        // With 2000 ms and no answer, requests leave at about 0, 250, 750 and 1750 ms.
        retry *= 2;
    }
    return std::nullopt;
}
