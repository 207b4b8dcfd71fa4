#include "HttpReply.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view HeadEnd = "\r\n\r\n";
// More hex digits than any chunk a router sends could need; also keeps the size from overflowing.
constexpr std::size_t MaxChunkSizeDigits = 8;

struct Head {
    int status = 0;
    std::optional<std::size_t> length;
    bool chunked = false;
};

bool sameWord(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// A whole number and nothing else.
std::optional<std::size_t> readNumber(std::string_view text, int base) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "HTTP/1.x NNN reason"
std::optional<int> readStatus(std::string_view line) {
    if (line.size() < 12 || !line.starts_with("HTTP/1.") ||
        !std::isdigit(static_cast<unsigned char>(line[7])) || line[8] != ' ' ||
        (line.size() > 12 && line[12] != ' '))
        return std::nullopt;
    const auto status = readNumber(line.substr(9, 3), 10);
    if (!status)
        return std::nullopt;
    return static_cast<int>(*status);
}

bool readField(std::string_view line, Head& head) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (sameWord(name, "Content-Length")) {
        const auto length = readNumber(value, 10);
        if (!length || (head.length && *head.length != *length))
            return false;
        head.length = length;
    } else if (sameWord(name, "Transfer-Encoding")) {
        head.chunked = sameWord(value, "chunked");
        return head.chunked;
    }
    return true;
}

std::optional<Head> readHead(std::string_view text) {
    const std::size_t statusEnd = std::min(text.find(LineEnd), text.size());
    const auto status = readStatus(text.substr(0, statusEnd));
    if (!status)
        return std::nullopt;
    Head head;
    head.status = *status;
    text.remove_prefix(std::min(statusEnd + LineEnd.size(), text.size()));
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(LineEnd), text.size());
        if (!readField(text.substr(0, end), head))
            return std::nullopt;
        text.remove_prefix(std::min(end + LineEnd.size(), text.size()));
    }
    return head;
}

HttpReplyState readChunks(std::string_view data, bool closed, std::string& body) {
    const HttpReplyState cut = closed ? HttpReplyState::Invalid : HttpReplyState::Incomplete;
    body.clear();
    while (true) {
        const std::size_t lineEnd = data.find(LineEnd);
        if (lineEnd == std::string_view::npos)
            return cut;
        const std::string_view sizeText = trimmed(data.substr(0, data.find_first_of(";\r")));
        const auto size =
            sizeText.size() <= MaxChunkSizeDigits ? readNumber(sizeText, 16) : std::nullopt;
        if (!size)
            return HttpReplyState::Invalid;
        data.remove_prefix(lineEnd + LineEnd.size());
        if (*size == 0)
            return HttpReplyState::Complete;
        if (data.size() < *size + LineEnd.size())
            return cut;
        if (data.substr(*size, LineEnd.size()) != LineEnd)
            return HttpReplyState::Invalid;
        body.append(data.substr(0, *size));
        data.remove_prefix(*size + LineEnd.size());
    }
}

} // namespace

HttpReplyState readHttpReply(std::string_view bytes, bool closed, HttpReply& reply) {
    const HttpReplyState cut = closed ? HttpReplyState::Invalid : HttpReplyState::Incomplete;
    const std::size_t headEnd = bytes.find(HeadEnd);
    if (headEnd == std::string_view::npos)
        return cut;
    const auto head = readHead(bytes.substr(0, headEnd));
    if (!head)
        return HttpReplyState::Invalid;
    reply.status = head->status;
    const std::string_view rest = bytes.substr(headEnd + HeadEnd.size());
    if (head->chunked)
        return readChunks(rest, closed, reply.body);
    if (head->length) {
        if (rest.size() < *head->length)
            return cut;
        reply.body = std::string(rest.substr(0, *head->length));
        return HttpReplyState::Complete;
    }
    if (!closed)
        return HttpReplyState::Incomplete;
    reply.body = std::string(rest);
    return HttpReplyState::Complete;
}
