/*
 * Binds one UDP socket to the wildcard address and has the kernel attach each datagram's
 * destination to it as control data, through IP_PKTINFO. receive() takes payload and control data
 * in one call and returns them in the order they were read.
 */
#include "DestinationRecorder.h"

#include "LoopbackAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

constexpr std::size_t MaxDatagramSize = 65536;

std::string destinationOf(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
            return text;
        }
    }
    // Reached when the datagram came without packet information.
    return "unknown";
}

} // namespace

DestinationRecorder::DestinationRecorder() {
    const LoopbackAddress any("0.0.0.0", 0);
    fd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (!fd || ::setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        ::bind(fd.get(), any.get(), any.size()) != 0) {
        // errno is saved first, because building the exception could change it.
        const int error = errno;
        throw std::system_error(error, std::generic_category(), "cannot bind UDP 0.0.0.0");
    }
    boundPort = LoopbackAddress::portOf(fd.get());
}

std::vector<DestinationRecorder::Arrival>
DestinationRecorder::receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<Arrival> arrivals;
    std::vector<std::uint8_t> buffer(MaxDatagramSize);
    while (arrivals.size() < count) {
        pollfd waitFor{fd.get(), POLLIN, 0};
        // The timeout starts anew for each datagram, so a count of 3 with 100 ms can take nearly
        // 300 ms. On a timeout or an error the caller gets what has arrived so far.
        if (::poll(&waitFor, 1, static_cast<int>(timeout.count())) <= 0) {
            break;
        }
        iovec data{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        // recvmsg() overwrites msg_controllen with the length it used, so the header is set up
        // again for each datagram.
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t size = ::recvmsg(fd.get(), &message, 0);
        if (size < 0) {
            break;
        }
        arrivals.push_back({destinationOf(message),
                            {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)}});
    }
    return arrivals;
}
