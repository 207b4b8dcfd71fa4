#pragma once

#include "Clock.h"
#include "StunAdmission.h"
#include "StunMetrics.h"
#include "StunOptions.h"
#include "StunPlaces.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The STUN the NAT checks need, answered on a thread of its own: Binding requests on up to four
// UDP sockets (the address and the second address, each on the port and the alternate port),
// each answered at once or never, from the socket CHANGE-REQUEST asks for, to the port
// RESPONSE-PORT asks for, never larger than the request. Nothing is ever sent later.
class StunResponder {
public:
    StunResponder(const StunOptions& options, const Clock& clock, unsigned sourcePrefixV4,
                  unsigned sourcePrefixV6);
    ~StunResponder();
    StunResponder(const StunResponder&) = delete;
    StunResponder& operator=(const StunResponder&) = delete;

    // Binds every socket; on failure, which address and why.
    std::optional<std::string> listen();
    // One line per bound socket.
    void printPlaces(std::ostream& out) const;
    void start();
    // Stops answering at once; safe to call more than once.
    void stop();

    const StunMetrics& metrics() const { return counts; }

private:
    struct Listener {
        explicit Listener(asio::io_context& context)
            : socket(context) {}
        asio::ip::udp::socket socket;
        std::array<std::uint8_t, 2048> buffer{};
        asio::ip::udp::endpoint sender;
    };

    std::optional<std::string> bind(std::size_t place, const asio::ip::udp::endpoint& endpoint);
    void receive(std::size_t place);
    void serve(std::size_t place, std::size_t size);

    StunOptions options;
    asio::io_context context;
    StunAdmission admission;
    StunMetrics counts;
    StunPlaces places;
    std::array<std::unique_ptr<Listener>, 4> listeners;
    std::thread thread;
};
