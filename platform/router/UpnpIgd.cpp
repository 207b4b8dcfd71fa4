/*
 * Finds the gateway's IGD by SSDP discovery, then questions and changes it through SOAP calls.
 * Discovery yields description URLs, which are narrowed to the gateway's own and tried in turn
 * until one leads to a usable service; that one fills the whole answer. No state is kept between
 * calls: the answer carries the description URL and the local address, and the forward request
 * starts again from those two. Router replies pass through strict field readers before they count.
 */
#include "UpnpIgd.h"

#include "HttpUrl.h"
#include "IgdDescription.h"
#include "RouterFields.h"
#include "SoapCall.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <algorithm>
#include <memory>

namespace {

// UPnP error codes of WANIPConnection's AddPortMapping and GetSpecificPortMappingEntry.
constexpr int ActionNotAuthorized = 606;
constexpr int NoSuchEntryInArray = 714;
constexpr int ConflictInMappingEntry = 718;
constexpr int OnlyPermanentLeasesSupported = 725;
constexpr int ConflictWithOtherMechanisms = 729;
// The SSDP answers' time to live: the home network, a router or two away at most.
constexpr unsigned char MulticastTtl = 2;
// What miniupnpc's own discovery searches for, in its order.
constexpr const char* SearchTargets[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                         "urn:schemas-upnp-org:service:WANIPConnection:1",
                                         "urn:schemas-upnp-org:service:WANPPPConnection:1",
                                         "upnp:rootdevice", nullptr};

// The list is allocated inside miniupnpc, so it goes back through the library's own function,
// which frees the whole chain.
struct FreeDevices {
    void operator()(UPNPDev* devices) const { freeUPNPDevlist(devices); }
};

// The description URLs of `devices` on the gateway, each once, in the order they answered.
std::vector<std::string> descriptionsOnTheGateway(UPNPDev* devices, const std::string& gateway) {
    std::vector<std::string> urls;
    // miniupnpc puts each new answer at the head of its list, so inserting at the front of the
    // vector restores the order of arrival: a list of C, B, A becomes A, B, C. The host is
    // compared with the gateway as text.
    for (const UPNPDev* device = devices; device; device = device->pNext) {
        const auto url = readHttpUrl(device->descURL);
        if (url && url->host == gateway && std::ranges::find(urls, device->descURL) == urls.end())
            urls.insert(urls.begin(), device->descURL);
    }
    return urls;
}

// What the IGD tells of one UDP port's forward: held (on, to an address and a port), not held
// (none, or one that is off), or nothing when its answer is not that strict.
std::optional<std::optional<PortForward>> readForward(const SoapAnswer& answer) {
    // A missing field reads as empty text, which each of the readers below refuses, so absent and
    // malformed end the same way. The views point into `answer` and must not outlive it.
    const auto field = [&answer](const char* name) {
        const auto found = answer.values.find(name);
        return found == answer.values.end() ? std::string_view() : std::string_view(found->second);
    };
    const auto port = readPortNumber(field("NewInternalPort"));
    const auto enabled = readUpnpBoolean(field("NewEnabled"));
    // Checked before the on/off state: an entry that is off but names no valid client or port
    // counts as unreadable, not as absent.
    if (!port || !enabled || !isDottedIpv4(field("NewInternalClient")))
        return std::nullopt;
    // The outer optional is filled and the inner one empty, meaning "read, and not forwarding".
    // Returning std::nullopt here would mean "unreadable" instead.
    if (!*enabled)
        return std::optional<PortForward>();
    return PortForward{std::string(field("NewInternalClient")), *port};
}

// Leaves one of three results for the port: a forward, an empty entry when the IGD says there is
// none, or no entry at all when the call failed or its answer was unreadable. The map thus keeps
// "not forwarded" apart from "not known".
void askForward(const IgdService& igd, std::uint16_t port, RouterAnswer& answer,
                const Deadline& deadline) {
    const SoapAnswer told = callSoap(
        igd.control, igd.type, "GetSpecificPortMappingEntry",
        {{"NewRemoteHost", ""}, {"NewExternalPort", std::to_string(port)}, {"NewProtocol", "UDP"}},
        {"NewInternalPort", "NewInternalClient", "NewEnabled"}, deadline);
    if (told.code == UPNPCOMMAND_SUCCESS) {
        if (auto forward = readForward(told))
            answer.forwards[port] = std::move(*forward);
    } else if (told.code == NoSuchEntryInArray) {
        answer.forwards[port] = std::nullopt;
    }
}

// Empty on any failure, and also when the IGD answers with something other than a dotted IPv4
// address; askRouter() takes the empty text as its cue to try NAT-PMP.
std::string externalAddress(const IgdService& igd, const Deadline& deadline) {
    const SoapAnswer told = callSoap(igd.control, igd.type, "GetExternalIPAddress", {},
                                     {"NewExternalIPAddress"}, deadline);
    const auto address = told.values.find("NewExternalIPAddress");
    if (told.code != UPNPCOMMAND_SUCCESS || address == told.values.end() ||
        !isDottedIpv4(address->second))
        return {};
    return address->second;
}

bool isRefusalOfPermission(int code) {
    return code == ActionNotAuthorized || code == ConflictWithOtherMechanisms;
}

// The code is kept in each outcome, while lease and public port are set only on success. With port
// 33001 and a lease of 3600, success gives Made with both numbers; code 718 gives Conflict and 725
// gives LeaseNotSupported, neither with a lease or port filled in.
ForwardOutcome outcomeOf(int code, std::uint16_t port, std::uint32_t leaseSeconds) {
    ForwardOutcome outcome;
    outcome.code = code;
    if (code == UPNPCOMMAND_SUCCESS) {
        outcome.kind = ForwardOutcome::Kind::Made;
        outcome.leaseSeconds = leaseSeconds;
        outcome.publicPort = port;
    } else if (code == ConflictInMappingEntry) {
        outcome.kind = ForwardOutcome::Kind::Conflict;
    } else if (isRefusalOfPermission(code)) {
        outcome.kind = ForwardOutcome::Kind::NotAuthorized;
    } else if (code == OnlyPermanentLeasesSupported) {
        outcome.kind = ForwardOutcome::Kind::LeaseNotSupported;
    } else if (code == UPNPCOMMAND_HTTP_ERROR || code == UPNPCOMMAND_INVALID_RESPONSE) {
        outcome.kind = ForwardOutcome::Kind::NoAnswer;
    } else {
        outcome.kind = ForwardOutcome::Kind::Failed;
        // A std::string must not be assigned a null pointer, so a code without words becomes an
        // empty detail.
        const char* words = strupnperror(code);
        outcome.detail = words ? words : "";
    }
    return outcome;
}

} // namespace

std::optional<RouterAnswer> UpnpIgd::ask(const OutgoingRoute& route,
                                         const std::vector<std::uint16_t>& ports,
                                         const std::stop_token& stop) {
    int error = 0;
    // Searching from the route's local address sends the multicast out on the network the router
    // is on; with null the system picks the interface. The final 1 makes miniupnpc search for all
    // the targets rather than stop at the first that brings an answer.
    const std::unique_ptr<UPNPDev, FreeDevices> devices(
        upnpDiscoverDevices(SearchTargets, DiscoveryMs,
                            route.localAddress.empty() ? nullptr : route.localAddress.c_str(),
                            nullptr, UPNP_LOCAL_PORT_ANY, 0, MulticastTtl, &error, 1));
    // The discovery call takes no stop token, so a stop requested while it was waiting is noticed
    // here, before any HTTP exchange starts.
    if (!devices || stop.stop_requested())
        return std::nullopt;
    return askAmong(devices.get(), route, ports, Deadline(QuestionLimit, stop));
}

std::optional<RouterAnswer> UpnpIgd::askAmong(UPNPDev* devices, const OutgoingRoute& route,
                                              const std::vector<std::uint16_t>& ports,
                                              const Deadline& deadline) {
    std::vector<std::string> urls = descriptionsOnTheGateway(devices, route.gateway);
    // Cut after duplicates and other hosts are gone, so neither uses up a place: of six distinct
    // URLs on the gateway, the first four are tried.
    urls.resize(std::min(urls.size(), MaxDescriptions));
    for (const std::string& url : urls) {
        const auto igd = findIgdService(url, deadline.within(ExchangeLimit));
        if (!igd)
            continue;
        // The first IGD found settles the matter. Actions that fail from here on leave their part
        // of the answer blank, and no further URL is tried.
        RouterAnswer answer;
        answer.protocol = RouterAnswer::Protocol::UpnpIgd;
        answer.localAddress = route.localAddress;
        // The description URL, not the control URL, because forward() reads the description again.
        answer.router = url;
        answer.externalAddress = externalAddress(*igd, deadline.within(ExchangeLimit));
        for (const std::uint16_t port : ports)
            askForward(*igd, port, answer, deadline.within(ExchangeLimit));
        return answer;
    }
    return std::nullopt;
}

ForwardOutcome UpnpIgd::forward(const RouterAnswer& answer, std::uint16_t port,
                                std::uint32_t leaseSeconds, const std::string& description,
                                const Deadline& deadline) {
    // Reads the description afresh instead of relying on a control URL from an earlier question.
    // When that fails, the default outcome goes back and no mapping was requested.
    const auto igd = findIgdService(answer.router, deadline.within(ExchangeLimit));
    if (!igd)
        return {};
    const std::string portText = std::to_string(port);
    // The empty remote host stands for any sender. External and internal port are the same, which
    // is why outcomeOf() can report `port` as the public one.
    const SoapAnswer made = callSoap(igd->control, igd->type, "AddPortMapping",
                                     {{"NewRemoteHost", ""},
                                      {"NewExternalPort", portText},
                                      {"NewProtocol", "UDP"},
                                      {"NewInternalPort", portText},
                                      {"NewInternalClient", answer.localAddress},
                                      {"NewEnabled", "1"},
                                      {"NewPortMappingDescription", description},
                                      {"NewLeaseDuration", std::to_string(leaseSeconds)}},
                                     {}, deadline.within(ExchangeLimit));
    return outcomeOf(made.code, port, leaseSeconds);
}
