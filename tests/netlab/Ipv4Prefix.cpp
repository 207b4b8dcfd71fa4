/*
 * Turns text into network bits in host byte order, so that containment is a mask and a compare.
 * Host bits are cleared there but stay in text().
 */
#include "Ipv4Prefix.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace {

std::uint32_t maskOf(int length) {
    // Shifting 32 bits by 32 is undefined, hence the case for 0; a length of 24 gives 0xFFFFFF00.
    return length == 0 ? 0 : ~std::uint32_t{0} << (32 - length);
}

int lengthOf(const std::string& text) {
    std::size_t used = 0;
    const int length = std::stoi(text, &used);
    // stoi stops at the first non-digit, so `used` is what rejects "24x".
    if (used != text.size() || length < 0 || length > 32)
        throw std::invalid_argument("not a prefix length: " + text);
    return length;
}

} // namespace

Ipv4Prefix::Ipv4Prefix(const std::string& text)
    : text_(text) {
    const std::size_t slash = text.find('/');
    const std::string address = text.substr(0, slash);
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        throw std::invalid_argument("not an IPv4 address: " + text);
    length_ = slash == std::string::npos ? 32 : lengthOf(text.substr(slash + 1));
    network_ = ntohl(parsed.s_addr) & maskOf(length_);
}

bool Ipv4Prefix::contains(const Ipv4Prefix& other) const {
    return other.length_ >= length_ && (other.network_ & maskOf(length_)) == network_;
}

// Prefixes never overlap partly: one holds the other or they are disjoint.
bool Ipv4Prefix::overlaps(const Ipv4Prefix& other) const {
    return contains(other) || other.contains(*this);
}

const std::vector<Ipv4Prefix>& Ipv4Prefix::labRanges() {
    static const std::vector<Ipv4Prefix> ranges{
        Ipv4Prefix("192.0.2.0/24"), Ipv4Prefix("198.51.100.0/24"), Ipv4Prefix("203.0.113.0/24"),
        Ipv4Prefix("198.18.0.0/15"), Ipv4Prefix("100.64.0.0/10")};
    return ranges;
}
