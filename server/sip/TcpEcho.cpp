/*
 * Hands each accepted TCP connection to a new SipEchoConnection; listening, starting and stopping
 * are passed on to the accept loop.
 */
#include "TcpEcho.h"

#include "SipEchoConnection.h"

TcpEcho::TcpEcho(asio::io_context& context, const SipEchoServices& services)
    : services(services)
    , acceptLoop(
          context,
          [this](StreamSocket socket, const asio::ip::tcp::endpoint& peer) {
              // Nothing here holds the connection after this line, so it lives on only through
              // references taken during start().
              std::make_shared<SipEchoConnection>(std::move(socket), peer, this->services)->start();
          },
          // The accept loop pauses and tries again; the runs' listeners log such trouble.
          [](const std::error_code&) {}) {}

std::error_code TcpEcho::listen(const asio::ip::tcp::endpoint& endpoint) {
    return acceptLoop.listen(endpoint, AcceptLoop::Sharing::Alone);
}

asio::ip::tcp::endpoint TcpEcho::localEndpoint() const {
    return acceptLoop.localEndpoint();
}

void TcpEcho::start() {
    acceptLoop.start();
}

void TcpEcho::stop() {
    acceptLoop.stop();
}
