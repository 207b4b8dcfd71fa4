#include "HttpExchange.h"

#include "SocketAddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr std::size_t ReadChunk = 4096;

// A non-blocking TCP socket toward `url`'s host, of its family, closed with it.
class Connection {
public:
    explicit Connection(const HttpUrl& url)
        : to_(socketAddressOf(url.host, url.port))
        , fd_(to_ ? ::socket(to_->family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) : -1) {}
    ~Connection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(const std::string& source, const Deadline& deadline) const {
        if (fd_ < 0 || (!source.empty() && !bindTo(fd_, source)))
            return false;
        if (::connect(fd_, to_->address(), to_->size()) == 0)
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
    std::optional<SocketAddress> to_;
    int fd_;
};

} // namespace

std::optional<HttpReply> exchangeHttp(const HttpUrl& url, std::string_view request,
                                      std::size_t maxBytes, const Deadline& deadline,
                                      const std::string& source) {
    const Connection connection(url);
    if (!connection.open(source, deadline) || !connection.send(request, deadline))
        return std::nullopt;
    return connection.receive(maxBytes, deadline);
}
