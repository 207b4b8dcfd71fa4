#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct TcpConnection;

// A blocking TCP client over IPv4 that writes. Nagle's algorithm stays on. What the server writes
// back is read, if at all, by whoever takes the connection with HalfClose().
class TcpClient {
public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    QString Host() const { return host_; }
    void setHost(const QString& host) { host_ = host; }
    std::int32_t Port() const { return port_; }
    void setPort(std::int32_t port) { port_ = port; }

    // Looks Host up (IPv4), connects to its first address and blocks until that succeeds or fails,
    // with no time limit of its own. Throws ESocketError, at once when already connected.
    void Connect();
    // Sends the whole buffer. Throws ESocketError when not connected or the connection is broken;
    // never raises SIGPIPE.
    void WriteStream(std::span<const std::uint8_t> data);
    bool Connected() const { return connection_ != nullptr; }
    // The server's address (dotted IPv4) of the last Connect that succeeded; empty from the start
    // of a Connect until it succeeds.
    const std::string& PeerAddress() const { return peerAddress_; }
    // Closes the sending side, then releases the socket; reads nothing.
    void Disconnect();
    // Closes the sending side and gives the connection away, so that what the server writes back
    // can still be read; null when not connected. Afterwards this client is not connected.
    std::unique_ptr<TcpConnection> HalfClose();

private:
    QString host_;
    std::int32_t port_ = 0;
    std::unique_ptr<TcpConnection> connection_;
    std::string peerAddress_;
};
