#pragma once

#include "ScriptedTcpPeer.h"

#include <cstdint>
#include <map>
#include <string>

// How the answer to a GET goes out: whole, as a stream that never ends (its body, or its head),
// or a byte at a time with pauses between.
enum class ScriptedIgdDelivery { Whole, EndlessBody, EndlessHead, Trickle };

struct ScriptedIgdOptions {
    // 127.0.0.1 or another loopback address.
    std::string address = "127.0.0.1";
    // The whole HTTP answer to a GET; empty: the IGD's usual description.
    std::string description;
    ScriptedIgdDelivery delivery = ScriptedIgdDelivery::Whole;
};

// A stand-in for a home router's UPnP IGD on 127.0.0.1, on a thread of its own: it gives its
// description to every GET and a scripted answer to each control request, as routers do that
// miniupnpd in the network lab cannot play: one with a public address, one that refuses or
// breaks off.
class ScriptedIgd {
public:
    using Delivery = ScriptedIgdDelivery;
    using Options = ScriptedIgdOptions;

    // The whole HTTP answer to each action by name; the connection of any other is closed
    // without one.
    explicit ScriptedIgd(std::map<std::string, std::string> answers, Options options = {});

    std::string descriptionUrl() const;
    std::uint16_t port() const { return peer_.port(); }
    // Connections it has accepted so far.
    int connections() const;

    // The usual description in an HTTP answer, its URLs relative to `urlBase` (empty: to the
    // description's own).
    static std::string description(const std::string& urlBase = {});
    static std::string httpAnswer(const char* status, const std::string& body);
    // An HTTP answer to `action` carrying these arguments, as elements.
    static std::string answer(const std::string& action, const std::string& arguments);
    // An HTTP answer carrying a SOAP fault with UPnP error `code`.
    static std::string fault(int code, const std::string& description);

private:
    void reply(const ScriptedTcpPeer::Connection& connection) const;
    void sendDescription(const ScriptedTcpPeer::Connection& connection) const;

    const std::map<std::string, std::string> answers_;
    const Options options_;
    ScriptedTcpPeer peer_;
};
