// Real SIP programs, sipsak and sipp, get valid answers from the echo, over UDP with a token and
// over TCP.
#include "ProgramRun.h"
#include "SipEchoServer.h"
#include "SipRequests.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The request's file, removed with it.
class TemporaryFile {
public:
    // The process id in the name keeps test programs that run at once from sharing a file; two
    // objects of one name in one process would share it.
    TemporaryFile(const std::string& name, const std::string& content)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        // The unnamed stream closes at the end of this statement, so the content is written out
        // before a tool opens the file.
        std::ofstream(path) << content;
    }
    ~TemporaryFile() { std::filesystem::remove(path); }
    std::string name() const { return path.string(); }

private:
    std::filesystem::path path;
};

// sipsak writes a 5-digit port of the URI wrongly, so the port goes with -r instead.
ProgramRun sipsak(const SipEchoServer& server, const std::string& transport,
                  const std::vector<std::string>& more) {
    // A T1 of 100 ms, against SIP's usual 500 ms, makes sipsak repeat and give up sooner, which
    // shortens the run that gets no answer.
    std::vector<std::string> command{"sipsak",
                                     "-s",
                                     "sip:echo@127.0.0.1",
                                     "-r",
                                     std::to_string(server.echoPort),
                                     "--transport=" + transport,
                                     "--timer-t1=100"};
    command.insert(command.end(), more.begin(), more.end());
    return ProgramRun::run(command);
}

TEST(SipPeers, SipsakGetsTheEchoOverUdpWithATokenAndOverTcp) {
    const SipEchoServer server;
    // The token is asked of the running server, so the request can be written only after it
    // starts. The file must outlive the sipsak runs that read it.
    const TemporaryFile request("pt-sipsak.sip",
                                sipRequest({SipRequestKind::Register, SipTransport::Udp,
                                            "127.0.0.1", 5060, server.token(), 1, "sipsak"}));
    // Over UDP sipsak sends the prepared request, and --no-via keeps it from adding a Via of its
    // own. Over TCP it sends a request it makes itself, with no token. With --search, an answer
    // that lacks the echo's type fails the run too.
    const struct {
        std::string transport;
        std::vector<std::string> more;
    } cases[] = {
        {"udp", {"-f", request.name(), "--no-via", "--search", "x-pt-sip-echo"}},
        {"tcp", {"--search", "x-pt-sip-echo"}},
    };
    for (const auto& c : cases) {
        const auto run = sipsak(server, c.transport, c.more);
        EXPECT_EQ(run.exitCode, 0) << c.transport << ": " << run.output << run.errors;
    }
    // Without a token the UDP echo says nothing, which sipsak tells as no answer.
    const auto unproven = sipsak(server, "udp", {"--search", "x-pt-sip-echo"});
    // The code is compared exactly, since a mistyped option also ends non-zero and would say
    // nothing about the echo's silence.
    EXPECT_EQ(unproven.exitCode, 3) << unproven.output << unproven.errors;
}

// sipp fills in the bracketed fields; [token] and [padding] come from the -key arguments of the
// test below. The call succeeds only if a 200 comes within 5000 ms with the echo's type in
// Content-Type. The Reference line is there because sipp refuses a variable that is assigned but
// not used again. The text starts right after the opening parenthesis, as nothing may stand before
// an XML declaration.
constexpr const char* SippScenario = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="register to the echo">
  <send retrans="500">
    <![CDATA[
      REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
      From: <sip:sipp@[local_ip]>;tag=[pid]SIPpTag00[call_number]
      To: <sip:sipp@[local_ip]>
      Call-ID: [call_id]
      CSeq: 1 REGISTER
      Contact: <sip:sipp@[local_ip]:[local_port];transport=[transport]>
      Max-Forwards: 70
      X-PT-Token: [token]
      X-PT-Padding: [padding]
      Content-Length: 0

    ]]>
  </send>
  <recv response="200" timeout="5000">
    <action>
      <ereg regexp="x-pt-sip-echo" search_in="hdr" header="Content-Type:" check_it="true"
            assign_to="1"/>
    </action>
  </recv>
  <Reference variables="1"/>
</scenario>
)";

TEST(SipPeers, SippGetsTheEchoOverUdpWithATokenAndOverTcp) {
    const SipEchoServer server;
    const TemporaryFile scenario("pt-sipp.xml", SippScenario);
    const std::string token = server.token();
    for (const std::string transport : {"u1", "t1"}) {
        // One call over a single UDP socket (u1), then one over a single TCP socket (t1). With
        // -timeout_error, a run still going after 20 s counts as a failure instead of a quiet
        // stop.
        const auto run = ProgramRun::run({"sipp",
                                          "127.0.0.1:" + std::to_string(server.echoPort),
                                          "-sf",
                                          scenario.name(),
                                          "-m",
                                          "1",
                                          "-t",
                                          transport,
                                          "-i",
                                          "127.0.0.1",
                                          "-p",
                                          "0",
                                          "-timeout",
                                          "20s",
                                          "-timeout_error",
                                          "-nostdin",
                                          "-key",
                                          "token",
                                          token,
                                          "-key",
                                          "padding",
                                          std::string(600, 'x')});
        EXPECT_EQ(run.exitCode, 0) << transport << ": " << run.errors;
    }
}

} // namespace
