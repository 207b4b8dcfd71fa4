#pragma once

#include "Deadline.h"
#include "HttpReply.h"
#include "HttpUrl.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One HTTP request to a router and its whole answer, bounded at once in bytes (head and body
// together: an answer or a head that never ends is cut off) and in time (a router that trickles
// is given up on at the deadline). miniupnpc reads its answers with no such bounds, so the
// router's HTTP goes through here and only the XML reaches the library.
// The connection leaves from `source` when one is named: a router answers IPv6 firewall
// questions only for the address they come from.
// Nothing when the router cannot be reached (or `source` is not this computer's), its answer is
// no HTTP, is cut off or too long, or the deadline comes first.
std::optional<HttpReply> exchangeHttp(const HttpUrl& url, std::string_view request,
                                      std::size_t maxBytes, const Deadline& deadline,
                                      const std::string& source = {});
