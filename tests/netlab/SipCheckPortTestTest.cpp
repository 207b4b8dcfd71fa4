// port-test on pc behind the home router, for each router of the SIP check's table: a run of
// the SIP port, then `--sip --json`, whose report names every path's rewritten lines (the call's
// SDP too), its exit code the check's verdict, and its lines what the desktop tool logs.
#include "PortTestProgram.h"
#include "SipCheckTold.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace {

using Json = nlohmann::json;
using PathKey = std::pair<std::string, int>;

// The port must be the one startSipCheckScene() starts the server on.
const std::string Server = std::string(HomeNetwork::Server.address) + ":8585";

// The words the JSON report uses, as docs/port-test.md lists them.
const std::map<SipCheckVerdict, std::string> OutcomeWords{
    {SipCheckVerdict::Clean, "clean"},
    {SipCheckVerdict::Lossy, "lossy"},
    {SipCheckVerdict::Rewritten, "rewritten"},
    {SipCheckVerdict::CouldNotRun, "could-not-run"},
};
// Looked up with at(), which throws for an outcome not listed, so a row expecting a new one needs
// its word here.
const std::map<SipCheckReport::Outcome, std::string> CouldNotRunWords{
    {SipCheckReport::Outcome::Unreachable, "unreachable"},
    {SipCheckReport::Outcome::TooOld, "too-old"},
    {SipCheckReport::Outcome::Refused, "refused"},
};

// Gives the table's paths the same key form as keyOf() gives the report's: {Udp, EchoPort} becomes
// {"udp", 5060}. As sets, the two compare whatever order the paths come in.
std::set<PathKey> keysOf(const std::vector<SipPathName>& paths) {
    std::set<PathKey> keys;
    for (const SipPathName& path : paths)
        keys.insert({path.transport == SipTransport::Udp ? "udp" : "tcp", path.echoPort});
    return keys;
}

PathKey keyOf(const Json& path) {
    return {path["transport"].get<std::string>(), path["echoPort"].get<int>()};
}

// A request that was not echoed never counts, as nothing came back to compare. A wrong
// Content-Length counts even when no line is listed as changed.
bool rewritten(const Json& request) {
    return request["outcome"] == "echoed" &&
           (!request["changes"].empty() || request["contentLengthMismatch"] == true);
}

// Whether a change of the request turned a line starting with `start` into one that carries the
// router's address (or, for m=, another port).
bool changedLine(const Json& request, const std::string& start) {
    for (const Json& change : request["changes"]) {
        // A side that is not a string, such as null, becomes empty text, so the prefix test below
        // fails and the change is passed over.
        const std::string sent =
            change["sent"].is_string() ? change["sent"].get<std::string>() : "";
        const std::string arrived =
            change["arrived"].is_string() ? change["arrived"].get<std::string>() : "";
        if (change["kind"] == "changed" && sent.starts_with(start) && arrived.starts_with(start) &&
            (start == "m=" || arrived.find(HomeNetwork::Router.address) != std::string::npos))
            return true;
    }
    return false;
}

// Each rewritten path shows the lines a SIP ALG rewrites: the registration's Via and Contact,
// the call's SDP.
void expectTheLines(const Json& path) {
    // Requests that were lost or came back unaltered are passed over, so a path whose large
    // request is dropped can still satisfy this.
    for (const Json& request : path["requests"]) {
        if (request["request"] == "register" && rewritten(request)) {
            EXPECT_TRUE(changedLine(request, "Via: ")) << request.dump(1);
            EXPECT_TRUE(changedLine(request, "Contact: ")) << request.dump(1);
        }
        if (request["request"] == "invite" && rewritten(request)) {
            for (const char* sdp : {"o=", "c=", "m="}) {
                EXPECT_TRUE(changedLine(request, sdp)) << sdp << "\n" << request.dump(1);
            }
        }
    }
}

class SipCheckPortTest : public testing::TestWithParam<SipCheckCase> {
protected:
    void SetUp() override {
        // TearDown() runs even after a skip; both pointers are null then, and resetting them does
        // nothing.
        if (const auto reason = Lab::unavailableReason())
            GTEST_SKIP() << *reason;
        scene = std::make_unique<LabScene>();
        sip = startSipCheckScene(*scene, GetParam());
    }

    void TearDown() override {
        // The ALG router goes first, since it uses the network that the scene owns.
        sip.alg.reset();
        scene.reset();
    }

    PortTestRun onPc(std::vector<std::string> arguments) const {
        // Put in front of the caller's arguments, so port 5060 comes first in both uses:
        // onPc({"--sip"}) ends in "5060 --sip", and the run's call in "5060 40001 40002 40003".
        arguments.insert(arguments.begin(),
                         {"--json", "--timeout", "1.5", "--server", Server, "5060"});
        // A child process inherits the namespace of the thread that starts it, so this scope must
        // be open while the program is launched.
        const NamespaceScope on(scene->network.host(HomeNetwork::Pc));
        return PortTestRun::run(arguments);
    }

    std::unique_ptr<LabScene> scene;
    SipCheckScene sip;
};

} // namespace

TEST_P(SipCheckPortTest, ReportsWhatTheCheckFound) {
    const SipCheckCase& row = GetParam();
    // These ports and 5060 are the ones forwarded to pc, so the run must pass in every row. With
    // the Refusing server it also uses up the one start allowed, which is what gets the check
    // refused.
    const PortTestRun run = onPc({"40001", "40002", "40003"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    afterTheRun(*scene, row);

    const PortTestRun ran = onPc({"--sip"});
    // The verdict's numeric value is the exit code, so renumbering SipCheckVerdict changes what
    // port-test must return.
    EXPECT_EQ(ran.exitCode, static_cast<int>(row.verdict)) << ran.output << ran.errors;
    EXPECT_EQ(ran.errors, "");
    // With exceptions turned off, malformed output yields a discarded value, and the assertion can
    // then show the output itself.
    const Json report = Json::parse(ran.output, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << ran.output;
    EXPECT_EQ(report["check"], "sip");
    EXPECT_EQ(report["outcome"], OutcomeWords.at(row.verdict)) << ran.output;
    EXPECT_EQ(report["exitCode"], static_cast<int>(row.verdict));
    QStringList lines;
    for (const Json& line : report["lines"])
        lines << QString::fromStdString(line.get<std::string>());
    expectTold(lines, row);
    // A check that could not run has no paths to compare, so the test ends here for such rows.
    if (row.couldNotRun) {
        EXPECT_EQ(report["couldNotRun"], CouldNotRunWords.at(*row.couldNotRun)) << ran.output;
        return;
    }
    EXPECT_EQ(report["localAddress"], HomeNetwork::Pc.address);
    std::set<PathKey> rewrittenPaths;
    std::set<PathKey> largeLost;
    bool lengthMismatch = false;
    // Two transports times two echo ports. Like the count of three requests below, it is asserted
    // so that the fixed indexes further down are valid.
    ASSERT_EQ(report["paths"].size(), 4u) << ran.output;
    for (const Json& path : report["paths"]) {
        const Json& requests = path["requests"];
        ASSERT_EQ(requests.size(), 3u) << path.dump(1);
        if (std::any_of(requests.begin(), requests.end(), rewritten)) {
            rewrittenPaths.insert(keyOf(path));
            expectTheLines(path);
        }
        // The third request is the large one. The path counts only if the two before it came back:
        // echoed, echoed, lost is a size limit, while losing all three is not.
        if (requests[2]["outcome"] == "lost" && requests[0]["outcome"] == "echoed" &&
            requests[1]["outcome"] == "echoed")
            largeLost.insert(keyOf(path));
        for (const Json& request : requests)
            lengthMismatch = lengthMismatch || request["contentLengthMismatch"] == true;
    }
    // Comparing whole sets also catches paths reported beyond those the row names; for NoAlg both
    // sets must be empty.
    EXPECT_EQ(rewrittenPaths, keysOf(row.rewritten)) << ran.output;
    EXPECT_EQ(largeLost, keysOf(row.largeLost)) << ran.output;
    EXPECT_EQ(lengthMismatch, row.lengthMismatch) << ran.output;
}

// Makes one test of each row, so a new row in the table is run here without further changes.
INSTANTIATE_TEST_SUITE_P(Routers, SipCheckPortTest, testing::ValuesIn(sipCheckCases()),
                         sipCaseName);
