#pragma once

#include "NftRule.h"

#include <chrono>
#include <string>
#include <vector>

class NatRouter;

// The ways a lab router can map, filter and forget UDP, beyond the plain masquerade every
// NatRouter starts with (which keeps a port's number where it is free, maps each inside port to
// one outside port whatever the destination, and lets in only what comes from where the inside
// sent to).
namespace NatModes {

// How long the router's conntrack keeps an idle UDP mapping: one that only ever saw datagrams
// one way, and a "stream" (answered, and used again more than 2 s after it began). The host
// namespace keeps its own.
void forgetIdleUdpAfter(const NatRouter& router, std::chrono::seconds unanswered,
                        std::chrono::seconds stream);

// Masquerades with a random outside port for every new mapping: each destination gets one of its
// own, and an inside port's number is not kept.
void masqueradeFullyRandom(const NatRouter& router);

// Lets UDP from anywhere in to `lanAddress` on every mapped port (1024 to 65535), as a router that
// filters endpoint-independently does. Such a router also lets in what comes after a mapping
// expired, so it tells nothing about lifetimes.
NftRule filterEndpointIndependently(const NatRouter& router, const std::string& lanAddress);

// Sends what the LAN sends to the router's own WAN address on to `lanAddress`, same port, as from
// the router itself: the LAN reaches itself through its outside address (hairpinning).
std::vector<NftRule> hairpin(const NatRouter& router, const std::string& wanAddress,
                             const std::string& lanAddress);

} // namespace NatModes
