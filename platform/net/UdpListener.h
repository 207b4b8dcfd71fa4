#pragma once

#include "UdpBinding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class UdpReceiver;

// A UDP listener on every local IPv4 address. While active, a receiving thread of its own takes
// each datagram and hands it to OnUDPRead on the GUI thread, one datagram at a time.
class UdpListener {
public:
    using ReadEvent = std::function<void(UdpListener& Sender, std::span<const std::uint8_t> AData,
                                         const UdpBinding& ABinding)>;

    static constexpr std::size_t BufferSize = 8192;

    UdpListener();
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    std::int32_t DefaultPort() const { return defaultPort_; }
    void setDefaultPort(std::int32_t port) { defaultPort_ = port; }

    bool Active() const { return receiver_ != nullptr; }
    // true binds 0.0.0.0:DefaultPort and starts receiving; throws ESocketError when the port is
    // held or outside 1..65535. false stops receiving and frees the port at once.
    void setActive(bool active);

    ReadEvent OnUDPRead;

private:
    void deliver(std::span<const std::uint8_t> data, const UdpBinding& binding);

    std::int32_t defaultPort_ = 0;
    std::unique_ptr<UdpReceiver> receiver_;
};
