/*
 * Adds a rule through the host's nft() and keeps the handle nft gave it, by which it is deleted
 * later. An empty handle means there is nothing to remove, after remove() or a move. The host is
 * held by pointer and must outlive the rule.
 */
#include "NftRule.h"

#include "NetNamespace.h"

#include <stdexcept>

namespace {

// nft --echo --handle ends the echoed rule with "# handle N".
std::string handleIn(const std::string& echo) {
    const std::string mark = "# handle ";
    // The last mark counts: "... drop # handle 7" gives "7", up to the first character that is no
    // digit.
    const std::size_t at = echo.rfind(mark);
    if (at == std::string::npos)
        throw std::runtime_error("nft gave no handle for the rule: " + echo);
    const std::size_t start = at + mark.size();
    return echo.substr(start, echo.find_first_not_of("0123456789", start) - start);
}

} // namespace

// The chain is initialised before the handle, whose initialiser already uses it.
NftRule::NftRule(const NetNamespace& host, std::string chain, const std::string& rule)
    : host_(&host)
    , chain_(std::move(chain))
    , handle_(handleIn(host.nft("add rule " + chain_ + " " + rule + "\n"))) {}

NftRule::~NftRule() {
    try {
        remove();
    } catch (const std::exception&) {
        // The host, and the rule with it, may be gone already.
    }
}

NftRule::NftRule(NftRule&& other) noexcept
    : host_(other.host_)
    , chain_(std::move(other.chain_))
    , handle_(std::move(other.handle_)) {
    // A moved-from string need not be empty; a handle left here would have both objects delete the
    // rule.
    other.handle_.clear();
}

void NftRule::remove() {
    if (handle_.empty())
        return;
    const std::string handle = std::move(handle_);
    // Cleared before nft runs, so a deletion that throws is not tried again by the destructor.
    handle_.clear();
    host_->nft("delete rule " + chain_ + " handle " + handle + "\n");
}
