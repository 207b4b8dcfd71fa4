/*
 * Controls the router's IPv6 firewall through its UPnP service, from discovery to opening,
 * renewing and closing a pinhole. Asking finds the service and stores its control URL and type in
 * the answer; opening uses these to get a unique id, and renewing needs both that answer and the
 * outcome with the id. Nothing is remembered between calls, so the caller has to keep the two.
 * Failures share one mapping from codes to outcomes, also where no request could be sent.
 */
#include "UpnpPinhole.h"

#include "HttpUrl.h"
#include "IgdDescription.h"
#include "RouterFields.h"
#include "SoapCall.h"
#include "UpnpIgd.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <charconv>
#include <memory>

namespace {

// WANIPv6FirewallControl's error codes, and UPnP's own for a refused action.
constexpr int ActionNotAuthorized = 606;
constexpr int PinholeSpaceExhausted = 701;
constexpr int NoSuchEntry = 704;
constexpr unsigned char MulticastTtl = 2;
constexpr const char* SearchTargets[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:2",
                                         "urn:schemas-upnp-org:service:WANIPv6FirewallControl:1",
                                         "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                         nullptr};
// UDP, as the IGD names protocols.
constexpr const char* UdpNumber = "17";

struct FreeDevices {
    void operator()(UPNPDev* devices) const { freeUPNPDevlist(devices); }
};

// Empty when the field is missing or no UPnP boolean, so that "not told" stays different from
// "off".
std::optional<bool> readStatus(const SoapAnswer& told, const char* name) {
    const auto found = told.values.find(name);
    return found == told.values.end() ? std::nullopt : readUpnpBoolean(found->second);
}

// UPnP's ui2, in decimal digits.
std::optional<std::string> readUniqueId(const SoapAnswer& told) {
    const auto found = told.values.find("UniqueID");
    if (found == told.values.end())
        return std::nullopt;
    const std::string& text = found->second;
    // The 16-bit type makes from_chars refuse anything above 65535. Unlike in readPortNumber(), 0
    // is accepted, since it is a possible id.
    std::uint16_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // Written anew from the number, which drops leading zeros: "007" becomes "7".
    return std::to_string(id);
}

// Turns a code that is not success into an outcome. Callers also pass UPNPCOMMAND_HTTP_ERROR when
// the answer names no usable service, and UPNPCOMMAND_INVALID_RESPONSE when an id cannot be read;
// both come out as NoAnswer. A 704 gives NoSuchPinhole. The unique id is not filled in.
PinholeOutcome refusalOf(int code, std::uint16_t port) {
    PinholeOutcome outcome;
    outcome.code = code;
    outcome.port = port;
    if (code == ActionNotAuthorized) {
        outcome.kind = PinholeOutcome::Kind::NotAuthorized;
    } else if (code == PinholeSpaceExhausted) {
        outcome.kind = PinholeOutcome::Kind::NoResources;
    } else if (code == NoSuchEntry) {
        outcome.kind = PinholeOutcome::Kind::NoSuchPinhole;
    } else if (code == UPNPCOMMAND_HTTP_ERROR || code == UPNPCOMMAND_INVALID_RESPONSE) {
        outcome.kind = PinholeOutcome::Kind::NoAnswer;
    } else {
        outcome.kind = PinholeOutcome::Kind::Failed;
        const char* words = strupnperror(code);
        outcome.detail = words ? words : "";
    }
    return outcome;
}

// Rebuilds the service from what askAt() stored, without reading the description again. An answer
// from another protocol, or one whose router text is no IPv6 HTTP URL, gives nothing.
std::optional<IgdService> serviceOf(const FirewallAnswer& answer) {
    const auto control = readHttpUrl(answer.router, HostFamily::Ipv6);
    if (answer.protocol != FirewallAnswer::Protocol::UpnpIgd || !control)
        return std::nullopt;
    return IgdService{*control, answer.serviceType};
}

// Writes the URL that serviceOf() parses later, so the two have to agree on its form.
std::string urlOf(const HttpUrl& control) {
    return "http://" + hostHeader(control) + control.path;
}

} // namespace

std::optional<FirewallAnswer> UpnpPinhole::ask(const std::string& globalAddress,
                                               const std::stop_token& stop) {
    int error = 0;
    // The 1 after the local port selects IPv6, and the null interface leaves the choice of network
    // to the system. The owner frees the list on each way out, including the early return from the
    // loop.
    const std::unique_ptr<UPNPDev, FreeDevices> devices(
        upnpDiscoverDevices(SearchTargets, UpnpIgd::DiscoveryMs, nullptr, nullptr,
                            UPNP_LOCAL_PORT_ANY, 1, MulticastTtl, &error, 1));
    // One deadline for the whole loop: the descriptions share its three seconds instead of getting
    // three seconds each.
    const Deadline deadline(UpnpIgd::QuestionLimit, stop);
    std::size_t tried = 0;
    for (const UPNPDev* device = devices.get(); device && tried < UpnpIgd::MaxDescriptions;
         device = device->pNext) {
        if (deadline.over())
            break;
        // Skipped before it is counted, so devices that answer with another kind of URL use up no
        // attempt: with two of those at the head of the list, the four after them can still be
        // tried.
        if (!readHttpUrl(device->descURL, HostFamily::Ipv6))
            continue;
        ++tried;
        if (auto answer = askAt(device->descURL, globalAddress, deadline))
            return answer;
    }
    return std::nullopt;
}

std::optional<FirewallAnswer> UpnpPinhole::askAt(const std::string& descriptionUrl,
                                                 const std::string& globalAddress,
                                                 const Deadline& deadline) {
    const auto igd = findIpv6FirewallService(descriptionUrl, globalAddress,
                                             deadline.within(UpnpIgd::ExchangeLimit));
    if (!igd)
        return std::nullopt;
    FirewallAnswer answer;
    answer.protocol = FirewallAnswer::Protocol::UpnpIgd;
    answer.globalAddress = globalAddress;
    // Here `router` is the control URL, unlike in UpnpIgd's answers, where it is the
    // description's. open() and renew() therefore save themselves an exchange.
    answer.router = urlOf(igd->control);
    answer.serviceType = igd->type;
    const SoapAnswer told = callSoap(igd->control, igd->type, "GetFirewallStatus", {},
                                     {"FirewallEnabled", "InboundPinholeAllowed"},
                                     deadline.within(UpnpIgd::ExchangeLimit), globalAddress);
    // The answer goes back even when this question fails, because the service itself was found;
    // the two status fields then keep their defaults.
    if (told.code == UPNPCOMMAND_SUCCESS) {
        answer.firewallEnabled = readStatus(told, "FirewallEnabled");
        answer.inboundPinholeAllowed = readStatus(told, "InboundPinholeAllowed");
    }
    return answer;
}

PinholeOutcome UpnpPinhole::open(const FirewallAnswer& answer, const std::string& source,
                                 const std::string& internalClient, std::uint16_t port,
                                 std::uint32_t leaseSeconds, const Deadline& deadline) {
    const auto igd = serviceOf(answer);
    if (!igd)
        return refusalOf(UPNPCOMMAND_HTTP_ERROR, port);
    // An empty remote host and remote port 0 are wildcards, so packets from any host and any port
    // may reach the internal port.
    const SoapAnswer told = callSoap(igd->control, igd->type, "AddPinhole",
                                     {{"RemoteHost", ""},
                                      {"RemotePort", "0"},
                                      {"InternalClient", internalClient},
                                      {"InternalPort", std::to_string(port)},
                                      {"Protocol", UdpNumber},
                                      {"LeaseTime", std::to_string(leaseSeconds)}},
                                     {"UniqueID"}, deadline.within(UpnpIgd::ExchangeLimit), source);
    if (told.code != UPNPCOMMAND_SUCCESS)
        return refusalOf(told.code, port);
    // The id is the sole handle on the pinhole: renew() can neither extend nor close it without
    // one. Success without a readable id is therefore reported as a refusal.
    const auto id = readUniqueId(told);
    if (!id)
        return refusalOf(UPNPCOMMAND_INVALID_RESPONSE, port);
    PinholeOutcome outcome;
    outcome.kind = PinholeOutcome::Kind::Opened;
    outcome.port = port;
    outcome.leaseSeconds = leaseSeconds;
    outcome.pinhole.uniqueId = *id;
    return outcome;
}

PinholeOutcome UpnpPinhole::renew(const FirewallAnswer& answer, const PinholeOutcome& opened,
                                  std::uint32_t leaseSeconds, const Deadline& deadline) {
    const auto igd = serviceOf(answer);
    if (!igd)
        return refusalOf(UPNPCOMMAND_HTTP_ERROR, opened.port);
    // A lease of 3600 sends UpdatePinhole with the id and the new time; a lease of 0 sends
    // DeletePinhole with the id alone, as that action takes no lease.
    const bool close = leaseSeconds == 0;
    SoapArguments arguments{{"UniqueID", opened.pinhole.uniqueId}};
    if (!close)
        arguments.emplace_back("NewLeaseTime", std::to_string(leaseSeconds));
    const SoapAnswer told =
        callSoap(igd->control, igd->type, close ? "DeletePinhole" : "UpdatePinhole", arguments, {},
                 deadline.within(UpnpIgd::ExchangeLimit), answer.globalAddress);
    // This outcome lacks the unique id, so a caller that wants to try again must still hold
    // `opened`.
    if (told.code != UPNPCOMMAND_SUCCESS)
        return refusalOf(told.code, opened.port);
    // Starting from a copy keeps the id and the port, so the result can be passed to the next
    // renew() in place of `opened`.
    PinholeOutcome outcome = opened;
    outcome.kind = close ? PinholeOutcome::Kind::Closed : PinholeOutcome::Kind::Opened;
    outcome.leaseSeconds = leaseSeconds;
    return outcome;
}
