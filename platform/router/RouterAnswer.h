#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// A UDP port forward the router holds: where the datagrams to its internet address go.
struct PortForward {
    std::string internalClient;
    std::uint16_t internalPort = 0;

    bool operator==(const PortForward&) const = default;
};

// What the home router said when it was asked, as it said it.
struct RouterAnswer {
    // NotOnTheWay: the test server is this computer or on its own link, so no router was asked.
    enum class Protocol { None, NotOnTheWay, UpnpIgd, NatPmp };

    Protocol protocol = Protocol::None;
    // Empty when the router did not tell; "0.0.0.0" when it says it has none.
    std::string externalAddress;
    // UPnP IGD only: each asked UDP port the router told about, with its forward or nothing when
    // it holds none. A port it did not tell about is missing.
    std::map<std::uint16_t, std::optional<PortForward>> forwards;
    // This computer's address on the router's network: where a forward to it points.
    std::string localAddress;
    // Where a forward is asked for later: the IGD's description URL, or the NAT-PMP gateway.
    std::string router;
};

// How a request for a forward ended.
struct ForwardOutcome {
    enum class Kind {
        Made,              // leaseSeconds (WithoutEnd, or when it ends), publicPort (the asked one,
                           // or another the router chose)
        GrantedNoTime,     // the router said yes to a forward that ends at once: none was made
        Conflict,          // the router forwards the port to another computer already
        NotAuthorized,     // the router does not let this computer make it
        LeaseNotSupported, // the router makes only forwards without an end
        NoInternetAddress, // the router has no internet address to forward from
        NoAnswer,          // the router did not answer the request
        Failed,            // any other refusal: code and the library's words for it
    };

    // A lease of 0 is a forward without end, as UPnP counts leases.
    static constexpr std::uint32_t WithoutEnd = 0;

    Kind kind = Kind::NoAnswer;
    std::uint32_t leaseSeconds = WithoutEnd;
    std::uint16_t publicPort = 0;
    int code = 0;
    std::string detail;
};
