#pragma once

#include "Descriptor.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptedNatPmpScript {
    // The lifetime in seconds it grants a mapping, unless told otherwise.
    static constexpr std::uint32_t GrantedSeconds = 3600;

    // Datagrams it sends ahead of each answer, as a broken or hostile gateway might.
    std::vector<std::vector<std::uint8_t>> ahead;
    std::uint32_t grantedSeconds = GrantedSeconds;
};

// A stand-in for a home router's NAT-PMP gateway, on a loopback address of its own and the
// protocol's port, on a thread of its own. It answers every request with one scripted result code,
// as the lab's miniupnpd does not: it answers a mapping it refuses only after trying every port.
class ScriptedNatPmpGateway {
public:
    using Script = ScriptedNatPmpScript;
    static constexpr std::uint32_t GrantedSeconds = ScriptedNatPmpScript::GrantedSeconds;

    // `resultCode` 0 grants what is asked; any other is the refusal the gateway sends.
    explicit ScriptedNatPmpGateway(std::uint16_t resultCode, Script script = {});
    ~ScriptedNatPmpGateway();

    ScriptedNatPmpGateway(const ScriptedNatPmpGateway&) = delete;
    ScriptedNatPmpGateway& operator=(const ScriptedNatPmpGateway&) = delete;

    // Its address, dotted, as a client names the gateway.
    const std::string& address() const { return address_; }

private:
    void serve();
    bool stopping();
    std::vector<std::uint8_t> answerTo(const std::uint8_t* request, std::size_t size) const;

    const std::uint16_t resultCode_;
    const Script script_;
    std::string address_;
    Descriptor socket_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::thread thread_;
};
