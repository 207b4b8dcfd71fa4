/*
 * Writes a socket address as text, bracketing an IPv6 host so its colons cannot run into the
 * port's.
 */
#include "AddressText.h"

std::string hostText(const sa& address) {
    char text[64] = {};
    sa_ntop(&address, text, sizeof text);
    return text;
}

std::string endpointText(const sa& address) {
    const std::string host = hostText(address);
    const std::string shown = sa_af(&address) == AF_INET6 ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(sa_port(&address));
}
