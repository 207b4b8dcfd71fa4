// What the log says of a NAT-PMP gateway's answers that the lab's miniupnpd does not give in time:
// each refusal of a forward, in its plain words. A scripted gateway on loopback, asked through the
// real libnatpmp.
#include "NatPmp.h"
#include "RouterDiagnosis.h"
#include "RouterQuestions.h"
#include "ScriptedNatPmpGateway.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

constexpr std::uint16_t Port = 5060;

struct GatewayCase {
    const char* name;
    std::uint16_t resultCode;
    std::string line;
};

void PrintTo(const GatewayCase& row, std::ostream* out) {
    *out << row.name;
}

class NatPmpForward : public testing::TestWithParam<GatewayCase> {};

TEST_P(NatPmpForward, TellsWhatTheGatewayAnsweredInPlainWords) {
    const ScriptedNatPmpGateway gateway(GetParam().resultCode);
    RouterAnswer answer;
    answer.protocol = RouterAnswer::Protocol::NatPmp;
    answer.localAddress = "127.0.0.1";
    answer.router = gateway.address();

    const ForwardOutcome outcome = forwardToThisComputer(answer, Port, 7200, "Port Tester");

    EXPECT_EQ(describeForward(outcome, Port, QStringLiteral("127.0.0.1"), QStringLiteral("later"),
                              std::nullopt)
                  .toStdString(),
              GetParam().line);
    if (GetParam().resultCode == 0) {
        EXPECT_EQ(outcome.leaseSeconds, ScriptedNatPmpGateway::GrantedSeconds);
    }
}

// The numbers after "error" are libnatpmp's own codes for the gateway's result.
INSTANTIATE_TEST_SUITE_P(
    Answers, NatPmpForward,
    testing::Values(
        GatewayCase{"Granted", 0,
                    "UDP 5060 is now forwarded to this computer (127.0.0.1) until later. Press Go "
                    "to test it again."},
        GatewayCase{"NotAuthorized", 2,
                    "The router did not forward UDP 5060: it does not let this computer make "
                    "forwards."},
        GatewayCase{"NetworkFailure", 3,
                    "The router did not forward UDP 5060: it has no internet address of its own."},
        GatewayCase{"OutOfResources", 4,
                    "The router did not forward UDP 5060: it refused (error -53: out of "
                    "resources)."},
        GatewayCase{"UnsupportedOpcode", 5,
                    "The router did not forward UDP 5060: it refused (error -15: NAT-PMP result "
                    "-15)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NatPmpAsked, TellsTheGatewaysAddressOrThatItHasNone) {
    const struct {
        std::uint16_t resultCode;
        std::optional<std::string> externalAddress;
    } cases[] = {{0, "203.0.113.7"}, {3, "0.0.0.0"}, {2, std::nullopt}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.resultCode);
        const ScriptedNatPmpGateway gateway(row.resultCode);
        const auto answer =
            NatPmp::ask({"127.0.0.1", gateway.address(), false}, Deadline(NatPmp::AnswerLimit, {}));
        ASSERT_EQ(answer.has_value(), row.externalAddress.has_value());
        if (!answer)
            continue;
        EXPECT_EQ(answer->externalAddress, *row.externalAddress);
        EXPECT_EQ(answer->router, gateway.address());
        EXPECT_EQ(answer->protocol, RouterAnswer::Protocol::NatPmp);
    }
}

// libnatpmp reads whatever its buffer held for the bytes an answer lacks: a short datagram, or one
// that answers another request, ahead of the real answer, is dropped, and the real one read.
TEST(NatPmpAsked, AnAnswerTooShortOrForAnotherRequestIsDroppedUnread) {
    const std::vector<std::vector<std::uint8_t>> aheads[] = {
        {{0x00, 0x80, 0x00}},
        {{0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3c, 0x0a, 0x00}},
        {{0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3c, 0x0a, 0x00, 0x00, 0x01}}};
    for (const auto& ahead : aheads) {
        SCOPED_TRACE(ahead.front().size());
        ScriptedNatPmpGateway::Script script;
        script.ahead = ahead;
        const ScriptedNatPmpGateway gateway(0, script);
        const auto answer =
            NatPmp::ask({"127.0.0.1", gateway.address(), false}, Deadline(NatPmp::AnswerLimit, {}));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->externalAddress, "203.0.113.7");
    }
}

// A lifetime of 0 is no forward; one beyond any lease is a forward without end, not a date.
TEST(NatPmpForwardLifetime, IsToldForWhatItMeans) {
    const struct {
        std::uint32_t lifetime;
        const char* line;
    } cases[] = {
        {0, "The router did not forward UDP 5060: it said yes, but to a forward that ends at "
            "once."},
        {0xFFFFFFFF, "UDP 5060 is now forwarded to this computer (127.0.0.1) with no end. Press "
                     "Go to test it again."},
        {7200, "UDP 5060 is now forwarded to this computer (127.0.0.1) until later. Press Go to "
               "test it again."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.lifetime);
        ScriptedNatPmpGateway::Script script;
        script.grantedSeconds = row.lifetime;
        const ScriptedNatPmpGateway gateway(0, script);
        RouterAnswer answer;
        answer.protocol = RouterAnswer::Protocol::NatPmp;
        answer.localAddress = "127.0.0.1";
        answer.router = gateway.address();
        const ForwardOutcome outcome = forwardToThisComputer(answer, Port, 7200, "Port Tester");
        EXPECT_EQ(describeForward(outcome, Port, QStringLiteral("127.0.0.1"),
                                  QStringLiteral("later"), std::nullopt)
                      .toStdString(),
                  row.line);
    }
}

} // namespace
