#include "UdpListener.h"

#include "BindError.h"
#include "UdpReceiver.h"

#include <limits>
#include <system_error>

UdpListener::UdpListener() = default;

UdpListener::~UdpListener() = default;

void UdpListener::setActive(bool active) {
    if (active == Active())
        return;
    if (!active) {
        receiver_.reset();
        return;
    }
    // Binding only the low 16 bits would bind a port the caller never named.
    if (defaultPort_ < 1 || defaultPort_ > std::numeric_limits<std::uint16_t>::max())
        throw BindError(defaultPort_, "not a port number");
    try {
        receiver_ = std::make_unique<UdpReceiver>(
            static_cast<std::uint16_t>(defaultPort_), BufferSize,
            [this](std::span<const std::uint8_t> data, const UdpBinding& binding) {
                deliver(data, binding);
            });
    } catch (const std::system_error& error) {
        // Out of descriptors or threads: the receiver's event loop or thread could not be made.
        // Callers expect every failure to activate as the socket error.
        throw BindError(defaultPort_, error.what());
    }
}

void UdpListener::deliver(std::span<const std::uint8_t> data, const UdpBinding& binding) {
    // A copy: the handler may replace the event or destroy this listener while it runs.
    const ReadEvent handler = OnUDPRead;
    if (handler)
        handler(*this, data, binding);
}
