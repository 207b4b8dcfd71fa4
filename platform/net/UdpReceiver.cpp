#include "UdpReceiver.h"

#include "BindError.h"
#include "ReceivingThreadStopped.h"

#include <asio/post.hpp>

using asio::ip::udp;

namespace {

// Errors that a peer's traffic can cause; the socket stays usable after them.
bool isPeerCaused(const std::error_code& error) {
    return error == asio::error::message_size || error == asio::error::connection_refused ||
           error == asio::error::connection_reset;
}

// Room for a burst of a thousand small datagrams while the GUI thread handles one at a time: the
// kernel charges each about 830 bytes however short it is, and the default buffer holds about 250.
// Linux doubles the size asked for and caps the request at net.core.rmem_max.
constexpr int ReceiveBufferSize = 1 << 20;

} // namespace

UdpReceiver::UdpReceiver(std::uint16_t port, std::size_t maxDatagram, Deliver deliver)
    : socket_(io_)
    , buffer_(maxDatagram + 1)
    , deliver_(std::move(deliver)) {
    std::error_code error;
    socket_.open(udp::v4(), error);
    if (!error)
        socket_.bind(udp::endpoint(udp::v4(), port), error);
    if (error == asio::error::address_in_use)
        throw EPortHeld(BindError(port, error.message()).what());
    if (error)
        throw BindError(port, error.message());
    // A smaller buffer than asked for only drops sooner under a burst, so a refusal is no error.
    std::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(ReceiveBufferSize), ignored);
    receiveNext();
    thread_ = std::thread([this, port] {
        io_.run();
        receivingThreadStopped(port);
        finished_ = true;
        GuiHandover::wakeServers();
    });
}

UdpReceiver::~UdpReceiver() {
    handover_.close();
    // Closing cancels the pending receive, which ends the thread's loop without a polling interval.
    asio::post(io_, [this] { socket_.close(); });
    // Other listeners' datagrams may wait for the GUI thread meanwhile: serve them.
    GuiHandover::serveUntil([this] { return finished_.load(); });
    thread_.join();
}

void UdpReceiver::receiveNext() {
    socket_.async_receive_from(
        asio::buffer(buffer_), sender_,
        [this](const std::error_code& error, std::size_t size) { received(error, size); });
}

void UdpReceiver::received(const std::error_code& error, std::size_t size) {
    if (error && !isPeerCaused(error))
        return;
    if (!error && size > 0 && size < buffer_.size())
        handOver(size);
    receiveNext();
}

void UdpReceiver::handOver(std::size_t size) {
    std::vector<std::uint8_t> datagram(buffer_.begin(), buffer_.begin() + size);
    UdpBinding binding{sender_.address().to_string(), sender_.port()};
    // The call owns its copies, so a handler that outlives this receiver (it destroyed its own
    // listener) still reads valid data.
    auto call = [deliver = deliver_, datagram = std::move(datagram), binding = std::move(binding)] {
        deliver(datagram, binding);
    };
    // Whatever the outcome (handled, the handler failed, closed), reception goes on; a closed
    // hand-over ends with the socket anyway.
    handover_.run(std::move(call));
}
