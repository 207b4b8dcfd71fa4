/*
 * Splits a server argument into host and port, and joins them again for messages. The checks run
 * in order: forbidden characters, IPv6 forms, an empty host, then the port, and the first to fail
 * throws.
 */
#include "ServerAddress.h"

#include "PortNumber.h"
#include "PrintableText.h"
#include "UsageError.h"

#include <algorithm>

std::string ServerAddress::text() const {
    return host + ":" + std::to_string(port);
}

ServerAddress ServerAddress::parse(const std::string& text) {
    // No host name or address holds a space or a control character; a line feed would also
    // split a monitor's status line.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; })) {
        // Only this message needs printable(): past this check the text holds no control
        // characters, so the later ones quote it as it is.
        throw UsageError("'" + printable(text) +
                         "' is not a server: a host name or IPv4 address holds no spaces or "
                         "control characters");
    }
    const auto colon = text.find(':');
    // A second colon marks a bare IPv6 address: "::1" is caught here, while "host:8585" has one
    // colon and goes on.
    if (text.starts_with('[') ||
        (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos)) {
        throw UsageError("'" + text +
                         "' is an IPv6 address: name the server by its host name, which finds "
                         "its IPv6 address too, or by its IPv4 address");
    }
    // Without a colon, substr takes the whole text and the port keeps its default of 8585.
    ServerAddress address{text.substr(0, colon)};
    if (address.host.empty()) {
        throw UsageError("'" + text + "' names no server host");
    }
    if (colon != std::string::npos) {
        const auto port = parsePortNumber(std::string_view(text).substr(colon + 1));
        if (!port) {
            throw UsageError("'" + text + "' has no TCP port from 1 to 65535 after the colon");
        }
        address.port = *port;
    }
    return address;
}
