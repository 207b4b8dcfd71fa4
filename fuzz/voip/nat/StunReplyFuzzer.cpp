// Feeds arbitrary datagrams to the NAT check's reading of a STUN answer, as a hostile or broken
// server could send them: it must never crash, and an answer it takes has a mapped address.
#include "StunRequest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    if (const auto reply = readBindingAnswer(datagram)) {
        const int family = sa_af(&reply->mapped);
        if (family != AF_INET && family != AF_INET6) {
            std::fprintf(stderr, "an answer taken without a mapped address\n");
            std::abort();
        }
    }
    isBindingRequest(datagram, TransactionId{});
    return 0;
}
