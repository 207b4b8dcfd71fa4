#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An IPv4 network as "a.b.c.d/len" (a bare address is a /32).
class Ipv4Prefix {
public:
    // Throws std::invalid_argument for anything else.
    explicit Ipv4Prefix(const std::string& text);

    bool contains(const Ipv4Prefix& other) const;
    bool overlaps(const Ipv4Prefix& other) const;
    const std::string& text() const { return text_; }

    // The only networks the lab may use: those set aside for documentation and benchmarking, and
    // the carrier's shared space for its NAT. None of them is routed on the internet.
    static const std::vector<Ipv4Prefix>& labRanges();

private:
    std::uint32_t network_ = 0;
    int length_ = 32;
    std::string text_;
};
