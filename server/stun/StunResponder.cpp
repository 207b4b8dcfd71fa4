/*
 * Receives datagrams on up to four UDP sockets and sends at most one answer to each, all in
 * handlers on one thread. `places` and `listeners` share an index, so the place answerStun() names
 * picks the socket that sends. listen() fills both and has to come before start(), as the handlers
 * read them without a lock; stop() ends the thread.
 */
#include "StunResponder.h"

#include "StunAnswer.h"

#include <sstream>
#include <system_error>

StunResponder::StunResponder(const StunOptions& options, const Clock& clock,
                             unsigned sourcePrefixV4, unsigned sourcePrefixV6)
    : options(options)
    , admission(clock, options, sourcePrefixV4, sourcePrefixV6) {}

StunResponder::~StunResponder() {
    // Destroying a std::thread that is still joinable ends the program, so it is joined first.
    stop();
}

std::optional<std::string> StunResponder::listen() {
    // The order matters: places 0 and 1 are bound before 2 and 3, which reuse their ports. Place 3
    // takes the port of place 3 & 1 = 1, and both are skipped when there is no alternate port.
    for (std::size_t place = 0; place < places.at.size(); ++place) {
        const bool second = (place & StunPlaces::SecondAddress) != 0;
        const bool alternate = (place & StunPlaces::AlternatePort) != 0;
        if ((second && !options.secondAddress) || (alternate && options.alternatePort == 0)) {
            continue;
        }
        // The second address uses the ports the first one got, which the system chose when
        // asked for port 0.
        const std::uint16_t port = second ? places.at[place & StunPlaces::AlternatePort]->port()
                                   : alternate ? options.alternatePort
                                               : options.port;
        const auto& address = second ? *options.secondAddress : *options.address;
        if (auto failure = bind(place, {address, port})) {
            return failure;
        }
    }
    return std::nullopt;
}

std::optional<std::string> StunResponder::bind(std::size_t place,
                                               const asio::ip::udp::endpoint& endpoint) {
    auto listener = std::make_unique<Listener>(context);
    std::error_code error;
    listener->socket.open(endpoint.protocol(), error);
    if (!error) {
        listener->socket.bind(endpoint, error);
    }
    if (!error) {
        listener->socket.non_blocking(true, error);
    }
    if (error) {
        std::ostringstream message;
        message << "cannot answer STUN on " << endpoint << ": " << error.message();
        return message.str();
    }
    // Read back from the socket, since with port 0 the endpoint asked for is not the one bound.
    places.at[place] = listener->socket.local_endpoint();
    listeners[place] = std::move(listener);
    return std::nullopt;
}

void StunResponder::printPlaces(std::ostream& out) const {
    for (const auto& place : places.at) {
        if (place) {
            out << "stun on " << *place << std::endl;
        }
    }
}

void StunResponder::start() {
    for (std::size_t place = 0; place < listeners.size(); ++place) {
        if (listeners[place]) {
            receive(place);
        }
    }
    // run() returns once nothing is pending, so the receives are queued before the thread starts.
    thread = std::thread([this] { context.run(); });
}

void StunResponder::stop() {
    context.stop();
    if (thread.joinable()) {
        thread.join();
    }
}

void StunResponder::receive(std::size_t place) {
    Listener& listener = *listeners[place];
    listener.socket.async_receive_from(
        asio::buffer(listener.buffer), listener.sender,
        [this, place](const std::error_code& error, std::size_t size) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (!error) {
                serve(place, size);
            }
            // Only now may the buffer and sender be overwritten, as serve() is done with them.
            receive(place);
        });
}

void StunResponder::serve(std::size_t place, std::size_t size) {
    Listener& listener = *listeners[place];
    // Each datagram is counted here and then once more by its fate: silent, limited, failed or
    // answered.
    counts.received(size);
    // A datagram that filled the whole buffer may have been cut short; no STUN request the
    // checks send comes near that size.
    if (size == listener.buffer.size()) {
        // With the 2048-byte buffer, 2047 bytes is the longest datagram that goes on; a full one
        // leaves before admission and uses up no rate.
        counts.silent(StunSilence::NotStun);
        return;
    }
    if (!admission.admit(listener.sender.address())) {
        counts.limited();
        return;
    }
    const StunOutcome outcome =
        answerStun({listener.buffer.data(), size}, place, listener.sender, places);
    if (!outcome.answer) {
        counts.silent(outcome.silence);
        return;
    }
    std::error_code error;
    // answerStun() names only places that are bound, so this listener exists.
    listeners[outcome.answer->from]->socket.send_to(asio::buffer(outcome.answer->bytes),
                                                    outcome.answer->to, 0, error);
    if (error) {
        counts.sendFailed();
    } else {
        counts.answered(outcome.answer->bytes.size());
    }
}
