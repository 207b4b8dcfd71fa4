/*
 * Opens a blocking IPv4 connection, writes to it and gives it up. Connect builds the socket in a
 * local object and moves it into connection_ only on success, so that pointer alone says whether
 * the client is connected. WriteStream needs it set; Disconnect and HalfClose leave it null, ready
 * for another Connect.
 */
#include "TcpClient.h"

#include "PlatformErrors.h"
#include "TcpConnection.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <limits>
#include <string>
#include <system_error>

using asio::ip::tcp;

TcpClient::TcpClient() = default;

TcpClient::~TcpClient() = default;

void TcpClient::Connect() {
    // Checked before the address is cleared, so a refused second Connect leaves PeerAddress() of
    // the live connection intact.
    if (connection_)
        throw ESocketError("Already connected.");
    peerAddress_.clear();
    const std::string host = host_.toStdString();
    if (port_ < 1 || port_ > std::numeric_limits<std::uint16_t>::max())
        throw ESocketError("Could not connect to " + host + ": port " + std::to_string(port_) +
                           " is not a port number");
    std::unique_ptr<TcpConnection> connection;
    try {
        connection = std::make_unique<TcpConnection>();
    } catch (const std::system_error& failure) {
        // Out of descriptors: not even the event loop for the socket could be made.
        throw ESocketError("Could not connect to " + host + ": " + failure.what());
    }
    std::error_code error;
    tcp::resolver resolver(connection->io);
    const auto addresses = resolver.resolve(tcp::v4(), host, std::to_string(port_),
                                            tcp::resolver::numeric_service, error);
    // An empty result must become an error here, because the first entry is dereferenced below.
    if (!error && addresses.empty())
        error = asio::error::host_not_found;
    if (error)
        throw ESocketError("Could not resolve host '" + host + "': " + error.message());
    const tcp::endpoint endpoint = addresses.begin()->endpoint();
    connection->socket.connect(endpoint, error);
    if (error)
        throw ESocketError("Could not connect to " + host + " (" + endpoint.address().to_string() +
                           ":" + std::to_string(port_) + "): " + error.message());
    connection_ = std::move(connection);
    peerAddress_ = endpoint.address().to_string();
}

void TcpClient::WriteStream(std::span<const std::uint8_t> data) {
    if (!connection_)
        throw ESocketError("Not connected.");
    std::error_code error;
    // Asio sends with MSG_NOSIGNAL (or SO_NOSIGPIPE), so a broken connection is an error here.
    asio::write(connection_->socket, asio::buffer(data.data(), data.size()), error);
    // A failed write leaves connection_ set: Connected() stays true until Disconnect or HalfClose.
    if (error)
        throw ESocketError("Could not write to " + host_.toStdString() + ": " + error.message());
}

void TcpClient::Disconnect() {
    // The returned pointer is discarded, and destroying it closes the socket.
    HalfClose();
}

std::unique_ptr<TcpConnection> TcpClient::HalfClose() {
    if (connection_) {
        std::error_code ignored;
        connection_->socket.shutdown(tcp::socket::shutdown_send, ignored);
    }
    // The move leaves connection_ null, so a second call skips the shutdown and returns null.
    return std::move(connection_);
}
