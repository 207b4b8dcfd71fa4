#include "PortClients.h"

#include <algorithm>

bool PortClients::admit(const asio::ip::address& address) {
    const Key key = keyOf(address);
    const auto end = pinged.begin() + static_cast<std::ptrdiff_t>(count);
    if (count == Capacity || std::find(pinged.begin(), end, key) != end) {
        return false;
    }
    pinged[count++] = key;
    return true;
}

void PortClients::startOver(const asio::ip::address& address) {
    pinged[0] = keyOf(address);
    count = 1;
}

// Both families in one form: an IPv4 address as its IPv4-mapped IPv6 address.
PortClients::Key PortClients::keyOf(const asio::ip::address& address) {
    return address.is_v4()
               ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
               : address.to_v6().to_bytes();
}
