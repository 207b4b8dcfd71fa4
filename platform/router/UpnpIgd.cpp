#include "UpnpIgd.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <charconv>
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

struct FreeDevices {
    void operator()(UPNPDev* devices) const { freeUPNPDevlist(devices); }
};

// The IGD's URLs and service, freed with it.
struct Igd {
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    bool found = false;

    Igd() = default;
    Igd(const Igd&) = delete;
    Igd& operator=(const Igd&) = delete;
    ~Igd() {
        if (found)
            FreeUPNPUrls(&urls);
    }

    const char* control() const { return urls.controlURL; }
    const char* service() const { return data.first.servicetype; }
};

std::optional<PortForward> readForward(const char* client, const char* port) {
    PortForward forward{client, 0};
    const char* end = port + std::char_traits<char>::length(port);
    if (std::from_chars(port, end, forward.internalPort).ec != std::errc())
        return std::nullopt;
    return forward;
}

// The forward of one UDP port: known and held, known to be missing, or not told (nothing
// written).
void askForward(const Igd& igd, std::uint16_t port, RouterAnswer& answer) {
    const std::string external = std::to_string(port);
    char client[40] = {};
    char internalPort[6] = {};
    char description[80] = {};
    char enabled[4] = {};
    char lease[16] = {};
    const int result = UPNP_GetSpecificPortMappingEntry(igd.control(), igd.service(),
                                                        external.c_str(), "UDP", nullptr, client,
                                                        internalPort, description, enabled, lease);
    if (result == UPNPCOMMAND_SUCCESS) {
        if (auto forward = readForward(client, internalPort))
            answer.forwards[port] = std::move(forward);
    } else if (result == NoSuchEntryInArray) {
        answer.forwards[port] = std::nullopt;
    }
}

bool isRefusalOfPermission(int code) {
    return code == ActionNotAuthorized || code == ConflictWithOtherMechanisms;
}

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
        const char* words = strupnperror(code);
        outcome.detail = words ? words : "";
    }
    return outcome;
}

} // namespace

std::optional<RouterAnswer> UpnpIgd::ask(const RouterPath& path,
                                         const std::vector<std::uint16_t>& ports) {
    int error = 0;
    const std::unique_ptr<UPNPDev, FreeDevices> devices(
        upnpDiscover(DiscoveryMs / SearchTargets,
                     path.localAddress.empty() ? nullptr : path.localAddress.c_str(), nullptr,
                     UPNP_LOCAL_PORT_ANY, 0, MulticastTtl, &error));
    if (!devices)
        return std::nullopt;
    return askAmong(devices.get(), ports);
}

std::optional<RouterAnswer> UpnpIgd::askAmong(UPNPDev* devices,
                                              const std::vector<std::uint16_t>& ports) {
    Igd igd;
    // 1: an IGD that says it is connected; 2: one that says it is not (its internet address
    // tells more); 3: a UPnP device that is no IGD.
    const int found =
        UPNP_GetValidIGD(devices, &igd.urls, &igd.data, igd.lanAddress, sizeof igd.lanAddress);
    igd.found = found != 0;
    if (found != 1 && found != 2)
        return std::nullopt;
    RouterAnswer answer;
    answer.protocol = RouterAnswer::Protocol::UpnpIgd;
    answer.localAddress = igd.lanAddress;
    answer.router = igd.urls.rootdescURL ? igd.urls.rootdescURL : "";
    char external[40] = {};
    if (UPNP_GetExternalIPAddress(igd.control(), igd.service(), external) == UPNPCOMMAND_SUCCESS)
        answer.externalAddress = external;
    for (const std::uint16_t port : ports)
        askForward(igd, port, answer);
    return answer;
}

ForwardOutcome UpnpIgd::forward(const RouterAnswer& answer, std::uint16_t port,
                                std::uint32_t leaseSeconds, const std::string& description) {
    Igd igd;
    igd.found = UPNP_GetIGDFromUrl(answer.router.c_str(), &igd.urls, &igd.data, igd.lanAddress,
                                   sizeof igd.lanAddress) != 0;
    if (!igd.found)
        return {};
    const std::string portText = std::to_string(port);
    const std::string lease = std::to_string(leaseSeconds);
    const int code = UPNP_AddPortMapping(igd.control(), igd.service(), portText.c_str(),
                                         portText.c_str(), answer.localAddress.c_str(),
                                         description.c_str(), "UDP", nullptr, lease.c_str());
    return outcomeOf(code, port, leaseSeconds);
}
