#include "IgdDescription.h"

#include "HttpExchange.h"
#include "WellFormedXml.h"

#include <miniupnpc/miniupnpc.h>

#include <algorithm>

namespace {

// A router's description is a few kilobytes; the largest seen are tens.
constexpr std::size_t DescriptionBytes = 128 * 1024;
constexpr int HttpOk = 200;

// Which of the description's services is looked for, on a host of which family.
struct Wanted {
    HostFamily family;
    const char* (*type)(const IGDdatas&);
    const char* (*control)(const UPNPUrls&);
};

constexpr Wanted Connection{
    HostFamily::Ipv4, [](const IGDdatas& data) -> const char* { return data.first.servicetype; },
    [](const UPNPUrls& urls) -> const char* { return urls.controlURL; }};
constexpr Wanted Ipv6Firewall{
    HostFamily::Ipv6, [](const IGDdatas& data) -> const char* { return data.IPv6FC.servicetype; },
    [](const UPNPUrls& urls) -> const char* { return urls.controlURL_6FC; }};

// Goes into a request header and an XML attribute: printable, and no quote.
bool isPlainServiceType(const std::string& type) {
    return !type.empty() &&
           std::ranges::all_of(type, [](char c) { return c > ' ' && c < 0x7f && c != '"'; });
}

// The control URL of the wanted service, as miniupnpc makes it absolute.
std::string controlUrl(IGDdatas& data, const std::string& descriptionUrl, const Wanted& wanted) {
    UPNPUrls urls{};
    GetUPNPUrls(&urls, &data, descriptionUrl.c_str(), 0);
    const char* control = wanted.control(urls);
    const std::string absolute = control ? control : "";
    FreeUPNPUrls(&urls);
    return absolute;
}

std::optional<IgdService> findService(const std::string& url, const std::string& source,
                                      const Wanted& wanted, const Deadline& deadline) {
    const auto where = readHttpUrl(url, wanted.family);
    if (!where)
        return std::nullopt;
    const std::string request = "GET " + where->path + " HTTP/1.0\r\nHost: " + hostHeader(*where) +
                                "\r\nConnection: close\r\n\r\n";
    const auto reply = exchangeHttp(*where, request, DescriptionBytes, deadline, source);
    if (!reply || reply->status != HttpOk || !isWellFormedXml(reply->body))
        return std::nullopt;
    IGDdatas data{};
    const std::vector<char> document = exactCopy(reply->body);
    parserootdesc(document.data(), static_cast<int>(document.size()), &data);
    IgdService service;
    service.type = wanted.type(data);
    const auto control = readHttpUrl(controlUrl(data, url, wanted), wanted.family);
    if (!control || control->host != where->host || !isPlainServiceType(service.type))
        return std::nullopt;
    service.control = *control;
    return service;
}

} // namespace

std::optional<IgdService> findIgdService(const std::string& url, const Deadline& deadline) {
    return findService(url, {}, Connection, deadline);
}

std::optional<IgdService> findIpv6FirewallService(const std::string& url, const std::string& source,
                                                  const Deadline& deadline) {
    return findService(url, source, Ipv6Firewall, deadline);
}
