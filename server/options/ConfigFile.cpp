#include "ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Closes the descriptor on every way out.
class OpenFile {
public:
    explicit OpenFile(const std::string& path)
        // Non-blocking, so that opening a FIFO does not wait for a writer.
        : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const int fd;
};

std::optional<std::string> failure(std::string& why, std::string what) {
    why = std::move(what);
    return std::nullopt;
}

} // namespace

std::optional<std::string> readConfigFile(const std::string& path, std::string& why) {
    const OpenFile file(path);
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) {
        return failure(why, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return failure(why, "not a regular file");
    }
    // The size a file states may be wrong (those in /proc state 0), so the reading counts too.
    std::string text;
    char chunk[16 * 1024];
    while (text.size() <= MaxConfigFileBytes) {
        const ssize_t size = ::read(file.fd, chunk, sizeof chunk);
        if (size == 0) {
            return text;
        }
        if (size < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure(why, std::strerror(errno));
        }
        text.append(chunk, static_cast<std::size_t>(size));
    }
    return failure(why, "larger than 1 MiB");
}
