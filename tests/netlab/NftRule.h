#pragma once

#include <string>

class NetNamespace;

// One nftables rule that a test adds to a lab host's chain and that goes again when the object
// does (or earlier, by remove()).
class NftRule {
public:
    // `chain` as nft names it ("ip lab prerouting"), `rule` as nft reads it. Throws
    // std::runtime_error when nft refuses it.
    NftRule(const NetNamespace& host, std::string chain, const std::string& rule);
    ~NftRule();

    NftRule(NftRule&& other) noexcept;
    NftRule& operator=(NftRule&&) = delete;
    NftRule(const NftRule&) = delete;
    NftRule& operator=(const NftRule&) = delete;

    void remove();

private:
    const NetNamespace* host_;
    std::string chain_;
    std::string handle_;
};
