// The lifetime search against the server's own STUN answers on loopback, through a line that
// loses or alters what it is told to: what the search tells must follow from what came back.
#include "LifetimeSearch.h"
#include "LifetimeRange.h"
#include "NatCheckFailure.h"
#include "StunAnswer.h"
#include "StunMessage.h"
#include "UdpSocket.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <future>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What the line does to the asking socket's exchanges: its probes (answers sent to a trial's
// port) and its control (the answer to the asking socket itself).
enum class Probes { Answered, Lost };
enum class Control { SameAddress, OtherAddress, Lost };

asio::ip::udp::endpoint endpointOf(const sa& address) {
    return {asio::ip::address_v4(ntohl(address.u.in.sin_addr.s_addr)), sa_port(&address)};
}

sa libreAddressOf(const asio::ip::udp::endpoint& endpoint) {
    sa address{};
    sa_set_str(&address, endpoint.address().to_string().c_str(), endpoint.port());
    return address;
}

// A STUN responder on 127.0.0.1 that answers every trial socket's own requests and treats the
// asking socket as the line is told to. The trial sockets are the first `trialSockets` sources:
// the search sends each one's first request before the asking socket sends anything.
class Line {
public:
    Line(std::size_t trialSockets, Probes probes, Control control)
        : trialSockets(trialSockets)
        , probes(probes)
        , control(control)
        , socket(libreAddressOf({asio::ip::make_address("127.0.0.1"), 0}))
        , places{{endpointOf(socket.localAddress())}}
        , thread([this] { serve(); }) {}
    ~Line() {
        stop = true;
        thread.join();
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    sa address() const { return socket.localAddress(); }

private:
    void serve() {
        const int descriptors[] = {socket.descriptor()};
        try {
            for (;;) {
                waitForDatagrams(descriptors, std::chrono::steady_clock::now() + 1s, stop);
                while (const auto datagram = socket.receive()) {
                    answer(*datagram);
                }
            }
        } catch (const NatCheckCancelled&) {
        }
    }

    void answer(const UdpSocket::Datagram& datagram) {
        const auto source = endpointOf(datagram.from);
        if (trials.size() < trialSockets) {
            trials.insert(source.port());
        }
        auto seenFrom = source;
        if (!trials.contains(source.port())) {
            const DecodedStun decoded = decodeStun(datagram.bytes);
            const bool probe =
                decoded.message && stun_msg_attr(decoded.message.get(), STUN_ATTR_RESP_PORT);
            if (probe ? probes == Probes::Lost : control == Control::Lost) {
                return;
            }
            if (!probe && control == Control::OtherAddress) {
                seenFrom.address(asio::ip::make_address("127.0.0.9"));
            }
        }
        const auto outcome = answerStun(datagram.bytes, 0, seenFrom, places);
        ASSERT_TRUE(outcome.answer);
        auto to = outcome.answer->to;
        to.address(source.address());
        socket.sendTo(libreAddressOf(to), outcome.answer->bytes);
    }

    const std::size_t trialSockets;
    const Probes probes;
    const Control control;
    UdpSocket socket;
    const StunPlaces places;
    std::set<std::uint16_t> trials;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// A probe's own answer shows the mapping alive; its silence shows it gone only when the control
// answer came, for the same outside address: lost, or for another address (a NAT that pools
// its outside addresses), it says nothing of the mapping, and a lossy line must not be told a
// lifetime shorter than the mapping's.
TEST(LifetimeSearch, ASilentProbeIsAGoneMappingOnlyWhereTheControlShowsTheSameAddress) {
    struct Case {
        const char* name;
        Probes probes;
        Control control;
        std::optional<NatLifetimeRange> told;
    };
    const NatLifetimeRange aliveThroughout{200ms, std::nullopt, std::nullopt};
    const NatLifetimeRange goneAtOnce{std::nullopt, 100ms, std::nullopt};
    const Case cases[] = {
        {"alive", Probes::Answered, Control::SameAddress, aliveThroughout},
        {"alive, its control lost", Probes::Answered, Control::Lost, aliveThroughout},
        {"gone", Probes::Lost, Control::SameAddress, goneAtOnce},
        {"both lost", Probes::Lost, Control::Lost, std::nullopt},
        {"control for another address", Probes::Lost, Control::OtherAddress, std::nullopt},
    };
    LifetimeSearchSettings settings{};
    sa_set_str(&settings.local, "127.0.0.1", 0);
    settings.step = 100ms;
    settings.bound = 200ms;
    settings.timeout = 1000ms;
    const std::size_t trialSockets = 2 * idleLadder(settings.step, settings.bound).size();
    // Each search waits seconds, mostly idle: the cases run side by side.
    std::vector<std::future<LifetimeSearchResult>> found;
    for (const Case& c : cases) {
        found.push_back(std::async(std::launch::async, [&settings, trialSockets, &c] {
            const Line line(trialSockets, c.probes, c.control);
            LifetimeSearchSettings through = settings;
            through.server = line.address();
            const std::atomic<bool> cancel{false};
            return searchLifetimes(through, cancel, {});
        }));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const LifetimeSearchResult result = found[i].get();
        for (const auto& range : {result.oneExchange, result.stream}) {
            ASSERT_EQ(range.has_value(), cases[i].told.has_value());
            if (range) {
                EXPECT_EQ(range->aliveAfter, cases[i].told->aliveAfter);
                EXPECT_EQ(range->goneAfter, cases[i].told->goneAfter);
                EXPECT_EQ(range->keepAlive, cases[i].told->keepAlive);
            }
        }
    }
}

} // namespace
