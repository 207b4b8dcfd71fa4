#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>

// A blocking TCP client over IPv4 that only writes. Nagle's algorithm stays on.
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
    // Closes the sending side, then releases the socket; reads nothing.
    void Disconnect();

private:
    struct Connection;

    QString host_;
    std::int32_t port_ = 0;
    std::unique_ptr<Connection> connection_;
};
