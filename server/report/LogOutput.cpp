#include "LogOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

namespace {

// A terminal may say it has room and then take nothing of a write; wait this long before trying
// again rather than spin.
constexpr std::chrono::milliseconds RetryPause{2};

bool takesNoReader(const struct stat& status) {
    return S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

} // namespace

LogOutput::LogOutput(int fd)
    : fd(fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || takesNoReader(status)) {
        return;
    }
    if (S_ISSOCK(status.st_mode)) {
        socket = true;
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        this->fd = own;
        ownDescription = true;
    }
}

LogOutput::~LogOutput() {
    if (ownDescription) {
        ::close(fd);
    }
}

std::optional<std::size_t> LogOutput::writeSome(std::string_view bytes) {
    const ssize_t size = socket
                             ? ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                             : ::write(fd, bytes.data(), bytes.size());
    if (size > 0) {
        return static_cast<std::size_t>(size);
    }
    if (size < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return std::nullopt;
    }
    tookNothingAfterReady = saidReady;
    saidReady = false;
    return 0;
}

void LogOutput::waitForRoom(std::chrono::milliseconds timeout) {
    if (std::exchange(tookNothingAfterReady, false)) {
        // It said it had room, yet the write took nothing: poll would say so again at once.
        std::this_thread::sleep_for(RetryPause);
        return;
    }
    pollfd ready{fd, POLLOUT, 0};
    saidReady = ::poll(&ready, 1, static_cast<int>(timeout.count())) > 0;
}
