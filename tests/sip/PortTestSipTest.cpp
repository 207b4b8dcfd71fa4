// port-test --sip, the real program against the real server: its three report forms and its
// exit codes.
#include "LoopbackPorts.h"
#include "PortTestProgram.h"
#include "SipEchoServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// Asks for a free UDP port for each run, so that successive runs need not share a local port. An
// empty form stands for the plain text report and adds no argument, since an empty string would
// still reach the program as one.
std::vector<std::string> sipCheckOf(const SipEchoServer& server, const std::string& form) {
    std::vector<std::string> arguments{"--sip", argumentOf(FreeUdpPort()), "--sip-echo",
                                       std::to_string(server.echoPort) + "," +
                                           std::to_string(server.otherEchoPort)};
    if (!form.empty())
        arguments.push_back(form);
    return arguments;
}

TEST(PortTestSip, EachFormTellsACleanPathAndExitsWithZero) {
    // Four checks from one address in a moment, more than the echo's default burst allows.
    const SipEchoServer server({"--sip-burst", "100"});
    const struct {
        std::string form;
        std::string told;
    } cases[] = {
        {"", "SIP check: nothing rewrote the SIP messages"},
        {"--nagios", "SIP OK - nothing rewritten over UDP and TCP | rewritten=0;;;0 lost=0;;;0\n"},
        {"--json", "\"outcome\": \"clean\""},
    };
    // The words are searched for within the output, so a form may print more around them; the
    // Nagios entry includes its newline and thus fixes how that line ends.
    for (const auto& c : cases) {
        const auto run = PortTestRun::against(server.process.tcpPort(), sipCheckOf(server, c.form));
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.output.find(c.told), std::string::npos) << run.output;
    }
    const auto json = nlohmann::json::parse(
        PortTestRun::against(server.process.tcpPort(), sipCheckOf(server, "--json")).output);
    // Without this count an empty list would let the loops below pass with nothing checked. The
    // four paths are UDP and TCP, each from two local ports.
    ASSERT_EQ(json["paths"].size(), 4u);
    for (const auto& path : json["paths"])
        for (const auto& request : path["requests"])
            EXPECT_EQ(request["outcome"], "echoed") << request.dump();
    EXPECT_EQ(json["exitCode"], 0);
}

// Exit code 3 is what Nagios reads as UNKNOWN, and the other forms share it. A check that could
// not run still writes its report to the output, while a bad command line is explained on the
// error stream.
TEST(PortTestSip, AServerWithoutTheEchoAndABadCommandLineExitWithThree) {
    const ServerProcess older({"--sip", "off"});
    const auto json = PortTestRun::against(older.tcpPort(), {"--sip", "--json"});
    EXPECT_EQ(json.exitCode, 3);
    const auto object = nlohmann::json::parse(json.output);
    EXPECT_EQ(object["couldNotRun"], "too-old");
    EXPECT_EQ(object["outcome"], "could-not-run");
    const auto nagios = PortTestRun::against(older.tcpPort(), {"--sip", "--nagios"});
    EXPECT_EQ(nagios.exitCode, 3);
    EXPECT_TRUE(nagios.output.starts_with(
        "SIP UNKNOWN - SIP check could not run: this server does not offer that check"))
        << nagios.output;
    const auto twoPorts = PortTestRun::against(older.tcpPort(), {"--sip", "5060", "5061"});
    EXPECT_EQ(twoPorts.exitCode, 3);
    EXPECT_NE(twoPorts.errors.find("the SIP check tests one port"), std::string::npos)
        << twoPorts.errors;
}

} // namespace
