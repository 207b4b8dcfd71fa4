#include "HttpExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr std::size_t ReadChunk = 4096;

// A non-blocking TCP socket, closed with it.
class Connection {
public:
    Connection()
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~Connection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(const HttpUrl& url, const Deadline& deadline) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(url.port);
        if (fd_ < 0 || inet_pton(AF_INET, url.host.c_str(), &to.sin_addr) != 1)
            return false;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
            return true;
        if (errno != EINPROGRESS || !deadline.waitFor(fd_, POLLOUT))
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }

    bool send(std::string_view bytes, const Deadline& deadline) const {
        while (!bytes.empty()) {
            if (!deadline.waitFor(fd_, POLLOUT))
                return false;
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            bytes.remove_prefix(sent > 0 ? static_cast<std::size_t>(sent) : 0);
        }
        return true;
    }

    std::optional<HttpReply> receive(std::size_t maxBytes, const Deadline& deadline) const {
        std::string bytes;
        HttpReply reply;
        bool closed = false;
        while (bytes.size() <= maxBytes) {
            switch (readHttpReply(bytes, closed, reply)) {
            case HttpReplyState::Complete:
                return reply;
            case HttpReplyState::Invalid:
                return std::nullopt;
            case HttpReplyState::Incomplete:
                break;
            }
            if (!deadline.waitFor(fd_, POLLIN))
                return std::nullopt;
            char chunk[ReadChunk];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got < 0 && errno != EAGAIN && errno != EINTR)
                return std::nullopt;
            closed = got == 0;
            bytes.append(chunk, got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        return std::nullopt;
    }

private:
    int fd_;
};

} // namespace

std::optional<HttpReply> exchangeHttp(const HttpUrl& url, std::string_view request,
                                      std::size_t maxBytes, const Deadline& deadline) {
    const Connection connection;
    if (!connection.open(url, deadline) || !connection.send(request, deadline))
        return std::nullopt;
    return connection.receive(maxBytes, deadline);
}
