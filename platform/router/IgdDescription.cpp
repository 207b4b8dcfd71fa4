#include "IgdDescription.h"

#include "HttpExchange.h"
#include "WellFormedXml.h"

#include <miniupnpc/miniupnpc.h>

#include <algorithm>

namespace {

// A router's description is a few kilobytes; the largest seen are tens.
constexpr std::size_t DescriptionBytes = 128 * 1024;
constexpr int HttpOk = 200;

// Goes into a request header and an XML attribute: printable, and no quote.
bool isPlainServiceType(const std::string& type) {
    return !type.empty() &&
           std::ranges::all_of(type, [](char c) { return c > ' ' && c < 0x7f && c != '"'; });
}

// The control URL of the description's WAN connection service, as miniupnpc makes it absolute.
std::string controlUrl(IGDdatas& data, const std::string& descriptionUrl) {
    UPNPUrls urls{};
    GetUPNPUrls(&urls, &data, descriptionUrl.c_str(), 0);
    const std::string control = urls.controlURL ? urls.controlURL : "";
    FreeUPNPUrls(&urls);
    return control;
}

} // namespace

std::optional<IgdService> findIgdService(const std::string& url, const Deadline& deadline) {
    const auto where = readHttpUrl(url);
    if (!where)
        return std::nullopt;
    const std::string request = "GET " + where->path + " HTTP/1.0\r\nHost: " + where->host + ":" +
                                std::to_string(where->port) + "\r\nConnection: close\r\n\r\n";
    const auto reply = exchangeHttp(*where, request, DescriptionBytes, deadline);
    if (!reply || reply->status != HttpOk || !isWellFormedXml(reply->body))
        return std::nullopt;
    IGDdatas data{};
    const std::vector<char> document = exactCopy(reply->body);
    parserootdesc(document.data(), static_cast<int>(document.size()), &data);
    IgdService service;
    service.type = data.first.servicetype;
    const auto control = readHttpUrl(controlUrl(data, url));
    if (!control || control->host != where->host || !isPlainServiceType(service.type))
        return std::nullopt;
    service.control = *control;
    return service;
}
