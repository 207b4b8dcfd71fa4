// The tool against the real servers behind Debian's haproxy, as a vendor runs them: the tool
// talks to the balancer's address, and the ping its run asks for still reaches it.
#include "HaproxyProcess.h"
#include "LoopbackAddress.h"
#include "ServerProcess.h"
#include "TestRunFixture.h"
#include "UdpSink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <system_error>

namespace {

const QString Frontend = QStringLiteral("127.0.0.2");
// haproxy reaches its backends on 127.0.0.3 and .4 from the loopback interface's own address.
const std::string BalancerSide = "127.0.0.1";
constexpr std::uint16_t DefaultPort = 5060;

std::uint16_t freeTcpPortOn(const std::string& address) {
    const LoopbackAddress at(address, 0);
    const int fd = ::socket(at.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, at.get(), at.size()) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot bind " + address);
    }
    const std::uint16_t port = LoopbackAddress::portOf(fd);
    ::close(fd);
    return port;
}

std::uint16_t portOf(const std::string& address) {
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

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
    BalancedServer() {
        shortenTimeout();
        HaproxyProcess::Config config;
        config.frontendAddress = Frontend.toStdString();
        config.frontendPort = freeTcpPortOn(config.frontendAddress);
        for (const std::string address : {"127.0.0.3", "127.0.0.4"}) {
            backends.push_back(std::make_unique<ServerProcess>(std::vector<std::string>{
                "--listen", address + ":0", "--proxy-from", BalancerSide + "/32"}));
            config.backends.push_back(
                {address, portOf(backends.back()->listeningAddresses().at(1))});
        }
        haproxy = std::make_unique<HaproxyProcess>(config);
        frontendPort = config.frontendPort;
    }

    std::vector<std::unique_ptr<ServerProcess>> backends;
    std::unique_ptr<HaproxyProcess> haproxy;
    std::uint16_t frontendPort = 0;
};

TEST_F(BalancedServer, TheToolPassesItsDefaultPortThroughTheBalancer) {
    // The default port when nothing else holds it, else a free one in its place.
    const char* const port = udpPortIsFree(DefaultPort) ? "5060" : "{A}";
    const std::string sent = std::string("Sent request for PING on port ") + port + " to server";
    const std::string received =
        std::string("Received a PING message on port ") + port + " from server.";
    mainWindow.TCP.setHost(Frontend);
    mainWindow.TCP.setPort(frontendPort);
    setPortTexts(expandSlots({port, "", "", ""}));

    runToTimeout();

    EXPECT_EQ(warnings(), QStringList());
    expectOutcome({"Connecting to server...", "Connected to Server.", sent.c_str()},
                  {received.c_str()}, {"[PASSED]", "", "", ""});
    std::string logs;
    for (const auto& backend : backends) {
        EXPECT_EQ(backend->stop(), 0);
        logs += backend->log();
    }
    // The run went through the balancer, which named the tool's own address as the peer.
    EXPECT_NE(logs.find("127.0.0.1:"), std::string::npos) << logs;
    EXPECT_NE(logs.find(" via " + BalancerSide + ":"), std::string::npos) << logs;
    EXPECT_NE(logs.find("requests=1 invalid=0 datagrams=1 send-errors=0"), std::string::npos)
        << logs;
}

} // namespace
