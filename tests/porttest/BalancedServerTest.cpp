// The tool against the real servers behind Debian's haproxy, as a vendor runs them: the tool
// talks to the balancer's address, and the ping its run asks for still reaches it.
#include "BalancedServers.h"
#include "TestRunFixture.h"
#include "UdpSink.h"

#include <string>
#include <system_error>

namespace {

constexpr std::uint16_t DefaultPort = 5060;

bool udpPortIsFree(std::uint16_t port) {
    try {
        const UdpSink probe("0.0.0.0", port);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

class BalancedServer : public TestRunFixture {
protected:
    BalancedServer() { shortenTimeout(); }

    BalancedServers servers{HaproxyProcess::SendProxy::Version2, {}};
};

} // namespace

TEST_F(BalancedServer, TheToolPassesItsDefaultPortThroughTheBalancer) {
    // The default port when nothing else holds it, else a free one in its place.
    const char* const port = udpPortIsFree(DefaultPort) ? "5060" : "{A}";
    const std::string sent = std::string("Sent request for PING on port ") + port + " to server";
    const std::string received =
        std::string("Received a PING message on port ") + port + " from server.";
    mainWindow.TCP.setHost(QString::fromLatin1(BalancedServers::Frontend));
    mainWindow.TCP.setPort(servers.frontendPort());
    setPortTexts(expandSlots({port, "", "", ""}));

    runToTimeout();

    EXPECT_EQ(warnings(), QStringList());
    expectOutcome({"Connecting to server...", "Connected to Server.", sent.c_str()},
                  {received.c_str()}, {"[PASSED]", "", "", ""});
    EXPECT_TRUE(servers.stopBackends());
    std::string logs;
    for (const auto& log : servers.backendLogs()) {
        logs += log;
    }
    // The run went through the balancer, which named the tool's own address (the loopback
    // interface's, as the tool connects from no address in particular) as the peer.
    const auto line = logs.find(" via " + std::string(BalancedServers::BalancerSide) + ":");
    ASSERT_NE(line, std::string::npos) << logs;
    EXPECT_NE(logs.find("requests=1 invalid=0 datagrams=1 send-errors=0", line), std::string::npos)
        << logs;
}
