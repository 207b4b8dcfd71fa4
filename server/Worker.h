#pragma once

#include "AcceptLoop.h"
#include "DatagramSender.h"
#include "ReadDeadlines.h"

#include <asio/io_context.hpp>

#include <memory>
#include <vector>

class Connection;

// One thread's share of the server: an event loop of its own, a listening socket of its own on
// every address, and the sockets its pings leave from. A connection stays on the worker that
// accepted it from its first byte to its last datagram, so nothing is handed between threads
// on the way and its handlers need no strand.
struct Worker {
    // Run by one thread only, which lets Asio leave out some of its locking.
    asio::io_context context{1};
    DatagramSender sender{context};
    ReadDeadlines<Connection> deadlines{context};
    // Last: they use the context.
    std::vector<std::unique_ptr<AcceptLoop>> acceptLoops;
};
