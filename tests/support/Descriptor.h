#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

// Owns one file descriptor (a socket, an end of a pipe or a terminal, a file) and closes it when it
// goes, so a test that fails half-way leaks none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : fd_(fd) {}
    // A socket of `family` and `type`, closed on exec. Throws std::system_error when the system
    // refuses it.
    static Descriptor socket(int family, int type) {
        Descriptor fd(::socket(family, type | SOCK_CLOEXEC, 0));
        if (!fd)
            throw std::system_error(errno, std::generic_category(), "cannot open a socket");
        return fd;
    }
    ~Descriptor() { reset(); }

    Descriptor(Descriptor&& other) noexcept
        : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes the one it holds, if any, and takes `fd`.
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};
