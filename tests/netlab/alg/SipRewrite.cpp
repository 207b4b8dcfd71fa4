#include "SipRewrite.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace sipalg {
namespace {

constexpr std::uint16_t DefaultSipPort = 5060;
constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view HeaderEnd = "\r\n\r\n";
// Where a host:port in a URI or a Via ends.
constexpr const char* HostPortEnd = ">;?, \t";

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

std::string text(const Endpoint& endpoint) {
    return endpoint.address + ":" + std::to_string(endpoint.port);
}

std::optional<unsigned> number(std::string_view digits) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The message split into its start line, header lines and body.
struct Parts {
    std::string startLine;
    std::vector<std::string> headers;
    std::string body;
};

std::optional<Parts> split(std::string_view message) {
    const std::size_t headEnd = message.find(HeaderEnd);
    if (headEnd == std::string_view::npos)
        return std::nullopt;
    Parts parts;
    parts.body = message.substr(headEnd + HeaderEnd.size());
    const std::string_view head = message.substr(0, headEnd);
    std::size_t start = 0;
    while (start <= head.size()) {
        const std::size_t end = std::min(head.find(LineEnd, start), head.size());
        std::string line(head.substr(start, end - start));
        if (start == 0)
            parts.startLine = std::move(line);
        else
            parts.headers.push_back(std::move(line));
        start = end + LineEnd.size();
    }
    return parts;
}

std::string join(const Parts& parts) {
    std::string message = parts.startLine;
    for (const std::string& header : parts.headers)
        message.append(LineEnd).append(header);
    return message.append(HeaderEnd).append(parts.body);
}

bool isRequest(const Parts& parts) {
    return !startsWithNoCase(parts.startLine, "sip/2.0 ");
}

bool isSip(const Parts& parts) {
    const std::string_view line = parts.startLine;
    return !isRequest(parts) || line.ends_with(" SIP/2.0");
}

// The header's name, lower case, when the line is a header of one of these names.
bool named(std::string_view header, std::string_view name, std::string_view compact) {
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view key = header.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
        key.remove_suffix(1);
    const std::string found = lower(key);
    return found == name || found == compact;
}

std::string_view value(std::string_view header) {
    return header.substr(header.find(':') + 1);
}

// Rewrites host[:port] at `start` of `line` to `to` when it names `from` (the port 5060 when it
// names none); gives where it ends and whether it was `from`.
std::pair<std::size_t, bool> mapHostPort(std::string& line, std::size_t start, const Endpoint& from,
                                         const Endpoint& to) {
    const std::size_t end = std::min(line.find_first_of(HostPortEnd, start), line.size());
    const std::string_view hostPort = std::string_view(line).substr(start, end - start);
    const std::size_t colon = hostPort.find(':');
    const std::string_view host = hostPort.substr(0, colon);
    const std::optional<unsigned> port =
        colon == std::string_view::npos ? DefaultSipPort : number(hostPort.substr(colon + 1));
    if (host != from.address || port != from.port)
        return {end, false};
    const std::string replacement = text(to);
    line.replace(start, end - start, replacement);
    return {start + replacement.size(), true};
}

// Where the next SIP URI ("sip:" or "sips:") of `line` starts, at or after `from`.
std::size_t findUri(const std::string& line, std::size_t from) {
    const std::string lowered = lower(line);
    const std::size_t plain = lowered.find("sip:", from);
    const std::size_t secure = lowered.find("sips:", from);
    return std::min(plain, secure);
}

// Rewrites the host part of the URI at `at`; gives where it ends.
std::size_t mapUri(std::string& line, std::size_t at, const Endpoint& from, const Endpoint& to) {
    std::size_t host = line.find(':', at) + 1;
    const std::size_t end = std::min(line.find_first_of(HostPortEnd, host), line.size());
    const std::size_t userEnd = line.find('@', host);
    if (userEnd < end)
        host = userEnd + 1;
    return mapHostPort(line, host, from, to).first;
}

void mapFirstUri(std::string& line, const Endpoint& from, const Endpoint& to) {
    const std::size_t at = findUri(line, line.find(':') + 1);
    if (at != std::string::npos)
        mapUri(line, at, from, to);
}

void mapEveryUri(std::string& line, const Endpoint& from, const Endpoint& to) {
    for (std::size_t at = findUri(line, line.find(':') + 1); at != std::string::npos;
         at = findUri(line, at))
        at = mapUri(line, at, from, to);
}

// The value of parameter `name` ("received=") in the Via entry from `start`, as offset and length.
std::optional<std::pair<std::size_t, std::size_t>>
parameter(const std::string& line, std::size_t start, std::string_view name) {
    const std::size_t entryEnd = std::min(line.find(',', start), line.size());
    const std::size_t at = lower(line).find(";" + std::string(name), start);
    if (at >= entryEnd)
        return std::nullopt;
    const std::size_t valueStart = at + 1 + name.size();
    const std::size_t valueEnd = std::min(line.find_first_of(";, \t", valueStart), line.size());
    return std::pair{valueStart, valueEnd - valueStart};
}

void replaceParameter(std::string& line, std::size_t start, std::string_view name,
                      std::string_view from, const std::string& to) {
    const auto found = parameter(line, start, name);
    if (found && std::string_view(line).substr(found->first, found->second) == from)
        line.replace(found->first, found->second, to);
}

// The topmost Via of the carrying transport; on the way back also what the server wrote in its
// received= and rport=, as the kernel's helper does.
void mapVia(std::vector<std::string>& headers, const Mapping& mapping, Direction direction,
            std::string_view transport) {
    const std::string protocol = "sip/2.0/" + lower(transport);
    for (std::string& header : headers) {
        if (!named(header, "via", "v"))
            continue;
        const std::size_t valueStart = header.find(':') + 1;
        const std::size_t sentBy = header.find_first_not_of(" \t", valueStart);
        if (sentBy == std::string::npos || !startsWithNoCase(header.substr(sentBy), protocol))
            continue;
        const std::size_t host = header.find_first_not_of(" \t", sentBy + protocol.size());
        const Endpoint& from = direction == Direction::Out ? mapping.inside : mapping.outside;
        const Endpoint& to = direction == Direction::Out ? mapping.outside : mapping.inside;
        const auto [end, matched] = mapHostPort(header, host, from, to);
        if (matched && direction == Direction::Back) {
            replaceParameter(header, end, "received=", mapping.outside.address,
                             mapping.inside.address);
            replaceParameter(header, end, "rport=", std::to_string(mapping.outside.port),
                             std::to_string(mapping.inside.port));
        }
        return;
    }
}

void mapHeaders(Parts& parts, const Mapping& mapping, Direction direction,
                std::string_view transport) {
    const Endpoint& from = direction == Direction::Out ? mapping.inside : mapping.outside;
    const Endpoint& to = direction == Direction::Out ? mapping.outside : mapping.inside;
    if (isRequest(parts)) {
        const std::size_t uri = parts.startLine.find(' ');
        if (uri != std::string::npos && findUri(parts.startLine, uri) == uri + 1)
            mapUri(parts.startLine, uri + 1, from, to);
    }
    mapVia(parts.headers, mapping, direction, transport);
    for (std::string& header : parts.headers) {
        if (named(header, "contact", "m"))
            mapEveryUri(header, from, to);
        else if (named(header, "from", "f") || named(header, "to", "t"))
            mapFirstUri(header, from, to);
    }
}

std::string headerValue(const Parts& parts, std::string_view name, std::string_view compact) {
    for (const std::string& header : parts.headers)
        if (named(header, name, compact))
            return lower(value(header));
    return {};
}

bool startsWithMethod(std::string_view line, std::initializer_list<std::string_view> methods) {
    return std::any_of(methods.begin(), methods.end(), [&](std::string_view method) {
        return startsWithNoCase(line, lower(method) + " ");
    });
}

// The messages whose SDP the kernel's helper reads: offers and answers of a call.
bool carriesSessionDescription(const Parts& parts) {
    if (headerValue(parts, "content-type", "c").find("application/sdp") == std::string::npos)
        return false;
    if (isRequest(parts))
        return startsWithMethod(parts.startLine, {"INVITE", "ACK", "UPDATE", "PRACK"});
    const std::string cseq = headerValue(parts, "cseq", "");
    const bool ofCall = cseq.find("invite") != std::string::npos ||
                        cseq.find("update") != std::string::npos ||
                        cseq.find("prack") != std::string::npos;
    const char code = parts.startLine.size() > 8 ? parts.startLine[8] : '0';
    return ofCall && (code == '1' || code == '2');
}

std::vector<std::string> bodyLines(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = std::min(body.find(LineEnd, start), body.size());
        lines.emplace_back(body.substr(start, end - start));
        start = end + LineEnd.size();
    }
    return lines;
}

// The address of a "c=IN IP4 a" or "o=... IN IP4 a" line, as offset into it.
std::size_t addressAt(const std::string& line) {
    const std::size_t at = line.rfind(' ');
    return at == std::string::npos ? line.size() : at + 1;
}

bool setAddress(std::string& line, const std::string& from, const std::string& to) {
    const std::size_t at = addressAt(line);
    if (line.substr(at) != from)
        return false;
    line.replace(at, std::string::npos, to);
    return true;
}

void shiftMediaPort(std::string& line, std::uint16_t shift) {
    const std::size_t start = line.find(' ') + 1;
    const std::size_t end = std::min(line.find_first_of(" /", start), line.size());
    const std::optional<unsigned> port = number(std::string_view(line).substr(start, end - start));
    if (start != 0 && port)
        line.replace(start, end - start, std::to_string((*port + shift) & 0xffffu));
}

// The offer's addresses and media ports, where its media come from the LAN host (the kernel's
// direct-media rule); nothing when it names no connection address at all.
std::optional<std::string> mapSessionDescription(const std::string& body, const Endpoint& from,
                                                 const Endpoint& to, std::uint16_t shift) {
    std::vector<std::string> lines = bodyLines(body);
    const auto firstMedia = std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.starts_with("m="); });
    const auto sessionConnection = std::find_if(
        lines.begin(), firstMedia, [](const std::string& l) { return l.starts_with("c="); });
    std::string sessionAddress;
    if (sessionConnection != firstMedia)
        sessionAddress = sessionConnection->substr(addressAt(*sessionConnection));
    bool mapped = false;
    for (auto media = firstMedia; media != lines.end();) {
        const auto next = std::find_if(media + 1, lines.end(),
                                       [](const std::string& l) { return l.starts_with("m="); });
        const auto connection =
            std::find_if(media + 1, next, [](const std::string& l) { return l.starts_with("c="); });
        const std::string address =
            connection != next ? connection->substr(addressAt(*connection)) : sessionAddress;
        if (address.empty())
            return std::nullopt;
        if (address == from.address) {
            if (connection != next)
                setAddress(*connection, from.address, to.address);
            shiftMediaPort(*media, shift);
            mapped = true;
        }
        media = next;
    }
    if (sessionAddress.empty() && firstMedia == lines.end())
        return std::nullopt;
    if (mapped)
        for (auto line = lines.begin(); line != firstMedia; ++line)
            if (line->starts_with("o=") || line->starts_with("c="))
                setAddress(*line, from.address, to.address);
    std::string result;
    for (const std::string& line : lines)
        result.append(line).append(LineEnd);
    return result;
}

void replaceEverywhere(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void fixContentLength(Parts& parts) {
    for (std::string& header : parts.headers)
        if (named(header, "content-length", "l"))
            header =
                header.substr(0, header.find(':') + 1) + " " + std::to_string(parts.body.size());
}

} // namespace

std::optional<std::string> rewrite(std::string_view message, const Mapping& mapping,
                                   Direction direction, std::string_view transport,
                                   const Behaviour& behaviour) {
    std::optional<Parts> parts = split(message);
    if (!parts || !isSip(*parts))
        return std::string(message);
    const std::string bodyBefore = parts->body;
    mapHeaders(*parts, mapping, direction, transport);
    if (direction == Direction::Out && carriesSessionDescription(*parts)) {
        std::optional<std::string> body = mapSessionDescription(
            parts->body, mapping.inside, mapping.outside, behaviour.mediaPortShift);
        if (!body)
            return std::nullopt;
        if (*body != parts->body)
            parts->body = std::move(*body);
    }
    if (direction == Direction::Back && behaviour.blindOnTheWayBack) {
        for (std::string& header : parts->headers)
            replaceEverywhere(header, mapping.outside.address, mapping.inside.address);
        replaceEverywhere(parts->body, mapping.outside.address, mapping.inside.address);
    }
    if (behaviour.fixContentLength && parts->body != bodyBefore)
        fixContentLength(*parts);
    return join(*parts);
}

} // namespace sipalg
