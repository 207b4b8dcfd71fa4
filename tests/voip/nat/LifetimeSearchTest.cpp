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
#include <map>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the line's NAT keeps an idle mapping: one that saw one exchange, and a stream (one
// that saw a second), as Linux counts them.
struct Lifetimes {
    milliseconds oneExchange;
    milliseconds stream;
};
constexpr milliseconds Forever = std::chrono::hours(1);
constexpr Lifetimes KeptForever{Forever, Forever};
constexpr Lifetimes ForgottenAtOnce{0ms, 0ms};

// What the line does to the control answer, the one to the asking socket itself.
enum class Control { SameAddress, OtherAddress, Lost };

asio::ip::udp::endpoint endpointOf(const sa& address) {
    return {asio::ip::address_v4(ntohl(address.u.in.sin_addr.s_addr)), sa_port(&address)};
}

sa libreAddressOf(const asio::ip::udp::endpoint& endpoint) {
    sa address{};
    sa_set_str(&address, endpoint.address().to_string().c_str(), endpoint.port());
    return address;
}

// A STUN responder on 127.0.0.1 behind a NAT of the test's making: it answers every trial
// socket's own requests, a probe only while the mapping it asks for is still kept, and the
// control as told. The trial sockets are the first `trialSockets` sources: the search sends each
// one's first request before the asking socket sends anything.
class Line {
public:
    Line(std::size_t trialSockets, Lifetimes lifetimes, Control control)
        : trialSockets(trialSockets)
        , lifetimes(lifetimes)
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
    struct Mapping {
        std::set<std::vector<std::uint8_t>> transactions;
        Clock::time_point lastAnswer;
    };

    void serve() {
        const int descriptors[] = {socket.descriptor()};
        try {
            for (;;) {
                waitForDatagrams(descriptors, Clock::now() + 1s, stop);
                while (const auto datagram = socket.receive()) {
                    answer(*datagram);
                }
            }
        } catch (const NatCheckCancelled&) {
        }
    }

    bool kept(std::uint16_t port) const {
        const auto mapping = mappings.find(port);
        if (mapping == mappings.end()) {
            return false;
        }
        const bool stream = mapping->second.transactions.size() > 1;
        return Clock::now() - mapping->second.lastAnswer <
               (stream ? lifetimes.stream : lifetimes.oneExchange);
    }

    void answer(const UdpSocket::Datagram& datagram) {
        const auto source = endpointOf(datagram.from);
        const DecodedStun decoded = decodeStun(datagram.bytes);
        ASSERT_TRUE(decoded.message);
        if (mappings.size() < trialSockets) {
            mappings.try_emplace(source.port());
        }
        auto seenFrom = source;
        const auto trial = mappings.find(source.port());
        if (trial != mappings.end()) {
            const auto* id = stun_msg_tid(decoded.message.get());
            trial->second.transactions.emplace(id, id + STUN_TID_SIZE);
            trial->second.lastAnswer = Clock::now();
        } else if (const stun_attr* port =
                       stun_msg_attr(decoded.message.get(), STUN_ATTR_RESP_PORT)) {
            if (!kept(port->v.resp_port)) {
                return;
            }
        } else if (control == Control::Lost) {
            return;
        } else if (control == Control::OtherAddress) {
            seenFrom.address(asio::ip::make_address("127.0.0.9"));
        }
        const auto outcome = answerStun(datagram.bytes, 0, seenFrom, places);
        ASSERT_TRUE(outcome.answer);
        auto to = outcome.answer->to;
        to.address(source.address());
        socket.sendTo(libreAddressOf(to), outcome.answer->bytes);
    }

    const std::size_t trialSockets;
    const Lifetimes lifetimes;
    const Control control;
    UdpSocket socket;
    const StunPlaces places;
    // By the trial socket's port, which is the mapping's on loopback.
    std::map<std::uint16_t, Mapping> mappings;
    std::atomic<bool> stop{false};
    std::thread thread;
};

void expectRange(const std::optional<NatLifetimeRange>& told,
                 const std::optional<NatLifetimeRange>& expected) {
    ASSERT_EQ(told.has_value(), expected.has_value());
    if (told) {
        EXPECT_EQ(told->aliveAfter, expected->aliveAfter);
        EXPECT_EQ(told->goneAfter, expected->goneAfter);
        EXPECT_EQ(told->keepAlive, expected->keepAlive);
    }
}

// Each kind is told its own lifetime, measured from its last exchange. A probe's own answer
// shows the mapping alive; its silence shows it gone only when the control answer came, for the
// same outside address: lost, or for another address (a NAT that pools its outside addresses),
// it says nothing of the mapping, and a lossy line must not be told a lifetime shorter than the
// mapping's.
TEST(LifetimeSearch, EachKindIsToldItsLifetimeAndASilentProbeCountsOnlyWithItsControl) {
    struct Case {
        const char* name;
        Lifetimes lifetimes;
        Control control;
        std::optional<NatLifetimeRange> oneExchange;
        std::optional<NatLifetimeRange> stream;
    };
    // The ladder is 1, 2 and 3 seconds; lifetimes lie half a second from its rungs.
    const NatLifetimeRange aliveThroughout{3s, std::nullopt, 1s};
    const NatLifetimeRange goneAtOnce{std::nullopt, 1s, std::nullopt};
    const Case cases[] = {
        {"kept", KeptForever, Control::SameAddress, aliveThroughout, aliveThroughout},
        {"kept, its control lost", KeptForever, Control::Lost, aliveThroughout, aliveThroughout},
        {"forgotten", ForgottenAtOnce, Control::SameAddress, goneAtOnce, goneAtOnce},
        {"both lost", ForgottenAtOnce, Control::Lost, std::nullopt, std::nullopt},
        {"control for another address", ForgottenAtOnce, Control::OtherAddress, std::nullopt,
         std::nullopt},
        {"a stream kept longer",
         {1500ms, 2500ms},
         Control::SameAddress,
         NatLifetimeRange{1s, 2s, std::nullopt},
         NatLifetimeRange{2s, 3s, 1s}},
    };
    LifetimeSearchSettings settings{};
    sa_set_str(&settings.local, "127.0.0.1", 0);
    settings.step = 1s;
    settings.bound = 3s;
    settings.timeout = 1s;
    const std::size_t trialSockets = 2 * idleLadder(settings.step, settings.bound).size();
    // Each search waits seconds, mostly idle: the cases run side by side.
    std::vector<std::future<LifetimeSearchResult>> found;
    for (const Case& c : cases) {
        found.push_back(std::async(std::launch::async, [&settings, trialSockets, &c] {
            const Line line(trialSockets, c.lifetimes, c.control);
            LifetimeSearchSettings through = settings;
            through.server = line.address();
            const std::atomic<bool> cancel{false};
            return searchLifetimes(through, cancel, {});
        }));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const LifetimeSearchResult result = found[i].get();
        {
            SCOPED_TRACE("one exchange");
            expectRange(result.oneExchange, cases[i].oneExchange);
        }
        SCOPED_TRACE("stream");
        expectRange(result.stream, cases[i].stream);
    }
}

} // namespace
