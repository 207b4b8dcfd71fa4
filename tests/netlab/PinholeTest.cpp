// The pinhole client against the real miniupnpd over IPv6: UPnP IGD's WANIPv6FirewallControl and
// PCP MAP, each pinhole proved by a datagram from the internet that gets in, or does not.
#include "PinholeLab.h"

#include "Ipv6Firewall.h"
#include "Lab.h"
#include "NamespaceScope.h"
#include "PcpClient.h"
#include "UpnpIgd.h"
#include "UpnpPinhole.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace {

using Kind = PinholeOutcome::Kind;
using Protocol = FirewallAnswer::Protocol;

constexpr std::uint32_t LeaseSeconds = 2 * 60 * 60;
// A datagram that a pinhole lets in arrives in milliseconds; this is slack for a loaded machine.
constexpr std::chrono::milliseconds Arrives{5000};
// A datagram the firewall drops never arrives; the wait only has to outlast one that would.
constexpr std::chrono::milliseconds DoesNotArrive{300};

class Pinholes : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = Lab::unavailableReason())
            GTEST_SKIP() << *reason;
    }

    void startLab(RouterDaemons::Options options) {
        lab = std::make_unique<PinholeLab>(options);
        seat.emplace(lab->pc());
    }

    void TearDown() override {
        seat.reset();
        lab.reset();
    }

    std::unique_ptr<PinholeLab> lab;
    std::optional<NamespaceScope> seat;
};

TEST_F(Pinholes, OverUpnpOpenRenewAndCloseAndEachIsSeenInTheTraffic) {
    startLab({});
    const FirewallAnswer answer = askIpv6Firewall(PinholeLab::PcAddress);
    ASSERT_EQ(answer.protocol, Protocol::UpnpIgd);
    EXPECT_EQ(answer.firewallEnabled, true);
    EXPECT_EQ(answer.inboundPinholeAllowed, true);
    EXPECT_TRUE(answer.router.starts_with("http://[2001:db8:6e::1]:")) << answer.router;
    EXPECT_FALSE(lab->arrivesFromTheInternet(5060, DoesNotArrive));

    const PinholeOutcome opened = openPinhole(answer, 5060, LeaseSeconds);
    ASSERT_EQ(opened.kind, Kind::Opened) << opened.code << " " << opened.detail;
    EXPECT_EQ(opened.leaseSeconds, LeaseSeconds);
    EXPECT_EQ(opened.port, 5060);
    EXPECT_FALSE(opened.pinhole.uniqueId.empty());
    EXPECT_TRUE(lab->arrivesFromTheInternet(5060, Arrives)) << lab->pinholeRules();
    EXPECT_FALSE(lab->arrivesFromTheInternet(5062, DoesNotArrive));

    const PinholeOutcome renewed = renewPinhole(answer, opened, 120);
    EXPECT_EQ(renewed.kind, Kind::Opened) << renewed.code;
    EXPECT_EQ(renewed.leaseSeconds, 120u);
    EXPECT_TRUE(lab->arrivesFromTheInternet(5060, Arrives));

    EXPECT_EQ(closePinhole(answer, opened).kind, Kind::Closed);
    EXPECT_FALSE(lab->arrivesFromTheInternet(5060, DoesNotArrive)) << lab->pinholeRules();
    // miniupnpd says "Invalid Args" for a pinhole it no longer holds.
    const PinholeOutcome again = closePinhole(answer, opened);
    EXPECT_EQ(again.kind, Kind::Failed);
    EXPECT_EQ(again.code, 402) << again.detail;
}

// A router opens a pinhole only for the address the request comes from: for another host, or
// asked for from another address of this computer's (a temporary one), it refuses.
TEST_F(Pinholes, OverUpnpTheRouterRefusesAPinholeForAnotherAddressThanTheSource) {
    startLab({});
    const FirewallAnswer answer = askIpv6Firewall(PinholeLab::PcAddress);
    ASSERT_EQ(answer.protocol, Protocol::UpnpIgd);
    struct Case {
        const char* source;
        const char* internalClient;
    };
    for (const Case& c : {Case{PinholeLab::PcAddress, "2001:db8:6e::99"},
                          Case{PinholeLab::PcOtherAddress, PinholeLab::PcAddress}}) {
        SCOPED_TRACE(std::string(c.source) + " for " + c.internalClient);
        const PinholeOutcome refused =
            UpnpPinhole::open(answer, c.source, c.internalClient, 5060, LeaseSeconds,
                              Deadline(UpnpIgd::QuestionLimit, {}));
        EXPECT_EQ(refused.kind, Kind::NotAuthorized) << refused.code << " " << refused.detail;
        EXPECT_EQ(refused.code, 606);
    }
    EXPECT_FALSE(lab->arrivesFromTheInternet(5060, DoesNotArrive)) << lab->pinholeRules();
}

// Nothing is asked for an address no router opens its firewall for, or one this computer does
// not hold: the outcome says which.
TEST_F(Pinholes, NothingIsAskedForAnAddressThatIsNotThisComputersGlobalOne) {
    startLab({});
    struct Case {
        const char* address;
        Protocol protocol;
        Kind kind;
    };
    const Case cases[] = {
        {"fe80::10", Protocol::NotGlobal, Kind::NotGlobal},
        {"fd00::10", Protocol::NotGlobal, Kind::NotGlobal},
        {"::1", Protocol::NotGlobal, Kind::NotGlobal},
        {"198.51.100.10", Protocol::NotGlobal, Kind::NotGlobal},
        {"", Protocol::NotGlobal, Kind::NotGlobal},
        {"2001:db8:6e::99", Protocol::NotOnThisComputer, Kind::NotOnThisComputer},
    };
    const FirewallAnswer answer = askIpv6Firewall(PinholeLab::PcAddress);
    ASSERT_EQ(answer.protocol, Protocol::UpnpIgd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(askIpv6Firewall(c.address).protocol, c.protocol);
        FirewallAnswer forged = answer;
        forged.globalAddress = c.address;
        EXPECT_EQ(openPinhole(forged, 5060, LeaseSeconds).kind, c.kind);
    }
}

TEST_F(Pinholes, OverPcpOpenAndCloseOnlyWithTheMappingsNonce) {
    startLab({.upnp = false});
    const FirewallAnswer answer = askIpv6Firewall(PinholeLab::PcAddress);
    ASSERT_EQ(answer.protocol, Protocol::Pcp);
    EXPECT_EQ(answer.router, PinholeLab::RouterLanAddress);

    const PinholeOutcome opened = openPinhole(answer, 5064, LeaseSeconds);
    ASSERT_EQ(opened.kind, Kind::Opened) << opened.code << " " << opened.detail;
    EXPECT_GT(opened.leaseSeconds, 0u);
    EXPECT_LE(opened.leaseSeconds, LeaseSeconds);
    EXPECT_EQ(opened.port, 5064);
    EXPECT_TRUE(lab->arrivesFromTheInternet(5064, Arrives)) << lab->pinholeRules();

    PinholeOutcome stranger = opened;
    stranger.pinhole.nonce[0] ^= 0xff;
    const PinholeOutcome refused = closePinhole(answer, stranger);
    EXPECT_EQ(refused.kind, Kind::NotAuthorized) << refused.code;
    EXPECT_TRUE(lab->arrivesFromTheInternet(5064, Arrives));

    EXPECT_EQ(closePinhole(answer, opened).kind, Kind::Closed);
    EXPECT_FALSE(lab->arrivesFromTheInternet(5064, DoesNotArrive)) << lab->pinholeRules();

    // Renewed with its nonce, for the lifetime asked. (miniupnpd then refuses to delete it with
    // that nonce; the lab goes with it.)
    const PinholeOutcome reopened = openPinhole(answer, 5068, LeaseSeconds);
    ASSERT_EQ(reopened.kind, Kind::Opened) << reopened.code;
    const PinholeOutcome renewed = renewPinhole(answer, reopened, 600);
    EXPECT_EQ(renewed.kind, Kind::Opened) << renewed.code;
    EXPECT_EQ(renewed.leaseSeconds, 600u);
    EXPECT_EQ(renewed.pinhole.nonce, reopened.pinhole.nonce);
    EXPECT_TRUE(lab->arrivesFromTheInternet(5068, Arrives));
}

// A MAP request whose client address is not the one it came from is refused as such.
TEST_F(Pinholes, OverPcpARequestFromAnotherAddressIsRefusedAsAMismatch) {
    startLab({.upnp = false});
    Pcp::MapRequest request;
    inet_pton(AF_INET6, PinholeLab::PcAddress, request.client.data());
    request.nonce.fill(7);
    request.port = 5066;
    request.lifetime = LeaseSeconds;
    const auto told = Pcp::exchange(
        PinholeLab::RouterLanAddress, PinholeLab::PcOtherAddress, Pcp::mapRequest(request),
        [&request](std::span<const std::uint8_t> datagram) {
            return Pcp::readMapAnswer(datagram, request);
        },
        Deadline(Pcp::AnswerLimit, {}));
    ASSERT_TRUE(told);
    EXPECT_EQ(told->result, Pcp::AddressMismatch);
    EXPECT_FALSE(lab->arrivesFromTheInternet(5066, DoesNotArrive));
}

} // namespace
