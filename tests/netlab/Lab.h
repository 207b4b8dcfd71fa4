#pragma once

#include "Ipv4Prefix.h"
#include "NetNamespace.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A network of hosts and switches, each a network namespace of its own, linked by veth pairs;
// switches are Linux bridges. It only ever uses the networks it is given, which must lie in the
// lab's ranges and be unrouted on the host, and it routes nothing out: hosts get no default
// route, only the routes a network description adds. Everything goes when the lab does; what a
// killed test left is swept when the next lab starts.
class Lab {
public:
    // One end of a link: the interface a host gets, with its address ("198.51.100.10/24") or none.
    struct End {
        std::string host;
        std::string interface;
        std::string address;
    };

    // Throws std::runtime_error when a network is outside the lab's ranges or routed on the host
    // (read in the calling thread's network namespace).
    explicit Lab(std::vector<Ipv4Prefix> networks);
    ~Lab();

    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Why this machine cannot make network namespaces at all; nothing when it can.
    static std::optional<std::string> unavailableReason();

    NetNamespace& addHost(const std::string& name);
    // A host holding a bridge that plug() connects hosts to.
    void addSwitch(const std::string& name);
    // A cable between two hosts.
    void link(const End& a, const End& b);
    // A cable from a host to a switch.
    void plug(const End& end, const std::string& switchName);
    // IPv4 within the lab's networks, IPv6 within 2001:db8::/32.
    void addRoute(const std::string& host, const std::string& network, const std::string& via);
    // A further address on a host's interface, as "2001:db8:1::10/64" or "198.51.100.30/24".
    void addAddress(const std::string& host, const std::string& interface,
                    const std::string& address) const;

    NetNamespace& host(const std::string& name) const;

private:
    void configure(const End& end) const;

    std::string prefix_;
    std::vector<Ipv4Prefix> networks_;
    // In creation order, removed in reverse.
    std::vector<std::unique_ptr<NetNamespace>> namespaces_;
    std::map<std::string, NetNamespace*> byName_;
    int switchPorts_ = 0;
};
