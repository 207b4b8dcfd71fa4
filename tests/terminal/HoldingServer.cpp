#include "HoldingServer.h"

#include <poll.h>
#include <unistd.h>

namespace {

// A client writes its requests and its end at once; one that does not is not waited for longer.
constexpr int RequestsMs = 5000;

// Reads until the client's end of the stream, or for RequestsMs.
void readToTheEnd(int connection) {
    char chunk[64];
    pollfd waitFor{connection, POLLIN, 0};
    while (::poll(&waitFor, 1, RequestsMs) > 0 && ::read(connection, chunk, sizeof chunk) > 0) {
    }
}

} // namespace

HoldingServer::HoldingServer()
    : peer_(
          [this](ScriptedTcpPeer::Connection& connection) {
              readToTheEnd(connection.fd());
              if (++served_ > 1)
                  connection.hold();
          },
          {.backlog = 64}) {}
