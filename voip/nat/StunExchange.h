#pragma once

#include "StunRequest.h"
#include "UdpSocket.h"
#include "Waiting.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>

// Sends `bytes` from `from` to `to`, and again every quarter of `timeout` (a lost datagram is
// sent again, the way STUN clients do), until `receiver` gets a datagram `wanted` takes, or
// `timeout` has passed. Datagrams it does not take are dropped.
bool sendUntilReceived(const UdpSocket& from, const sa& to, std::span<const std::uint8_t> bytes,
                       const UdpSocket& receiver,
                       const std::function<bool(const UdpSocket::Datagram&)>& wanted,
                       std::chrono::milliseconds timeout, const std::atomic<bool>& cancel);

// One Binding request from `socket` to `to` and its answer, if one came within `timeout`.
std::optional<StunReply> exchange(const UdpSocket& socket, const sa& to, const StunAsk& ask,
                                  std::chrono::milliseconds timeout,
                                  const std::atomic<bool>& cancel);
