#pragma once

#include <re.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

using TransactionId = std::array<std::uint8_t, 12>;

// What a Binding request asks for beyond the mapped address.
struct StunAsk {
    bool changeAddress = false;
    bool changePort = false;
    // Send the answer to this port (of the address the request came from).
    std::optional<std::uint16_t> responsePort;
};

TransactionId newTransactionId();

// A Binding request. It carries a SOFTWARE attribute long enough that a responder which never
// answers with more bytes than it was sent has room for every address it gives (IPv6 included);
// SOFTWARE, unlike PADDING, every server may ignore, and none pads its answer to match it.
std::vector<std::uint8_t> bindingRequest(const TransactionId& id, const StunAsk& ask = {});

// A Binding success answer, read.
struct StunReply {
    TransactionId id{};
    sa mapped{};
    // RFC 5780's second address and port of the server, when it has them.
    std::optional<sa> other;
};

// `bytes` as a Binding success answer, if they are one with a mapped address.
std::optional<StunReply> readBindingAnswer(std::span<const std::uint8_t> bytes);

// Whether `bytes` are a Binding request with this transaction id (one that hairpinned back).
bool isBindingRequest(std::span<const std::uint8_t> bytes, const TransactionId& id);
