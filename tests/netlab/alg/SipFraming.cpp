#include "SipFraming.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The Content-Length of the header block (long or compact name); 0 when it has none.
std::size_t contentLength(const std::string& head) {
    const std::string lowered = lower(head);
    for (const char* name : {"\r\ncontent-length:", "\r\nl:"}) {
        const std::size_t at = lowered.find(name);
        if (at != std::string::npos)
            return std::strtoul(head.c_str() + at + std::char_traits<char>::length(name), nullptr,
                                10);
    }
    return 0;
}

} // namespace

std::optional<std::string> nextSipMessage(std::string& stream) {
    const std::size_t headEnd = stream.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return std::nullopt;
    const std::size_t size = headEnd + 4 + contentLength(stream.substr(0, headEnd));
    if (stream.size() < size)
        return std::nullopt;
    std::string message = stream.substr(0, size);
    stream.erase(0, size);
    return message;
}
