// What the log says of a UPnP IGD that answers as miniupnpd in the network lab cannot: a
// connected one with a public internet address, and one that refuses a forward or breaks off;
// and what a hostile one (or another host posing as one) can do: nothing beyond the question's
// bounds. Scripted IGDs on loopback, their XML read by the real miniupnpc.
#include "ProgramRun.h"
#include "RouterDiagnosis.h"
#include "RouterQuestions.h"
#include "ScriptedIgd.h"
#include "UpnpIgd.h"

#include <miniupnpc/upnpdev.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t Port = 5060;
// The gateway the scripted IGDs stand for, and another host on the LAN.
const std::string Gateway = "127.0.0.1";
const std::string OtherHost = "127.0.0.2";
// A question ends by its deadline; this much later, it is taken as stuck.
constexpr auto Slack = 1s;
const QString Refused = QStringLiteral("The router did not forward UDP 5060: ");

struct FreeDevice {
    void operator()(UPNPDev* device) const { std::free(device); }
};

// The device discovery would have found at `url`, as miniupnpc lists it.
std::unique_ptr<UPNPDev, FreeDevice> deviceAt(const std::string& url) {
    static constexpr char Type[] = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    auto* device =
        static_cast<UPNPDev*>(std::calloc(1, sizeof(UPNPDev) + url.size() + 1 + sizeof Type));
    char* text = device->buffer;
    device->descURL = std::strcpy(text, url.c_str());
    device->st = std::strcpy(text + url.size() + 1, Type);
    device->usn = device->st;
    return std::unique_ptr<UPNPDev, FreeDevice>(device);
}

// The question askAmong() asks of the devices, on a thread of its own, so a question that never
// ends fails the test instead of holding it; nothing when it did not end by its deadline.
std::optional<std::optional<RouterAnswer>> askWithin(std::vector<std::string> urls,
                                                     const std::vector<std::uint16_t>& ports) {
    auto answer = std::make_shared<std::promise<std::optional<RouterAnswer>>>();
    auto told = answer->get_future();
    std::thread([answer, urls = std::move(urls), ports] {
        UPNPDev* list = nullptr;
        std::vector<std::unique_ptr<UPNPDev, FreeDevice>> kept;
        for (const std::string& url : urls) {
            kept.push_back(deviceAt(url));
            kept.back()->pNext = list;
            list = kept.back().get();
        }
        answer->set_value(UpnpIgd::askAmong(list, {"127.0.0.1", Gateway, false}, ports,
                                            Deadline(UpnpIgd::QuestionLimit, {})));
    }).detach();
    if (told.wait_for(UpnpIgd::QuestionLimit + Slack) != std::future_status::ready)
        return std::nullopt;
    return told.get();
}

ScriptedIgd::Options deliveredAs(ScriptedIgd::Delivery delivery) {
    ScriptedIgd::Options options;
    options.delivery = delivery;
    return options;
}

ScriptedIgd::Options describedAs(std::string reply) {
    ScriptedIgd::Options options;
    options.description = std::move(reply);
    return options;
}

std::map<std::string, std::string> connectedIgd(const std::string& address,
                                                const std::string& internalPort = "5060",
                                                const std::string& enabled = "1") {
    return {{"GetExternalIPAddress",
             ScriptedIgd::answer("GetExternalIPAddress",
                                 "<NewExternalIPAddress>" + address + "</NewExternalIPAddress>")},
            {"GetSpecificPortMappingEntry",
             ScriptedIgd::answer("GetSpecificPortMappingEntry",
                                 "<NewInternalPort>" + internalPort +
                                     "</NewInternalPort><NewInternalClient>127.0.0.1"
                                     "</NewInternalClient><NewEnabled>" +
                                     enabled + "</NewEnabled>")}};
}

TEST(UpnpIgdAnswers, AConnectedIgdTellsItsPublicAddressAndEachForward) {
    const ScriptedIgd igd(
        {{"GetStatusInfo",
          ScriptedIgd::answer("GetStatusInfo",
                              "<NewConnectionStatus>Connected</NewConnectionStatus>"
                              "<NewLastConnectionError>ERROR_NONE</NewLastConnectionError>"
                              "<NewUptime>60</NewUptime>")},
         {"GetExternalIPAddress",
          ScriptedIgd::answer("GetExternalIPAddress",
                              "<NewExternalIPAddress>1.2.3.4</NewExternalIPAddress>")},
         {"GetSpecificPortMappingEntry", ScriptedIgd::fault(714, "NoSuchEntryInArray")}});
    const auto answer = askWithin({igd.descriptionUrl()}, {Port});
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->router, igd.descriptionUrl());
    EXPECT_EQ(describeRouterAnswer(**answer, {Port}),
              (QStringList{"The router answered over UPnP IGD: its internet address is 1.2.3.4.",
                           "No forward for UDP 5060.",
                           "To have the router forward a failed port to this computer, "
                           "right-click its slot or this log."}));
}

struct RefusalCase {
    const char* name;
    std::map<std::string, std::string> answers;
    QString reason;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
    *out << row.name;
}

class UpnpForwardRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(UpnpForwardRefused, TellsWhyInPlainWords) {
    const ScriptedIgd igd(GetParam().answers);
    RouterAnswer answer;
    answer.protocol = RouterAnswer::Protocol::UpnpIgd;
    answer.localAddress = "127.0.0.1";
    answer.router = igd.descriptionUrl();
    const ForwardOutcome outcome = forwardToThisComputer(answer, Port, 7200, "Port Tester");
    EXPECT_EQ(describeForward(outcome, Port, QStringLiteral("127.0.0.1"), QStringLiteral("later"),
                              std::nullopt)
                  .toStdString(),
              (Refused + GetParam().reason).toStdString());
}

RefusalCase refusal(const char* name, int code, const char* words, const char* reason) {
    return {name, {{"AddPortMapping", ScriptedIgd::fault(code, words)}}, reason};
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpnpForwardRefused,
    testing::Values(
        refusal("OnlyPermanentLeases", 725, "OnlyPermanentLeasesSupported",
                "it makes only forwards that never end, and this program asks for one that "
                "does."),
        refusal("ActionNotAuthorized", 606, "Action not authorized",
                "it does not let this computer make forwards."),
        refusal("ConflictWithOtherMechanisms", 729, "ConflictWithOtherMechanisms",
                "it does not let this computer make forwards."),
        refusal("ActionFailed", 501, "Action Failed", "it refused (error 501: Action Failed)."),
        RefusalCase{"ClosedWithoutAnswer", {}, "it did not answer."}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer cut off right after an attribute's "=": miniupnpc 2.2.4's parser reads past the end
// of such a document.
std::string cutAfterAnAttribute(const std::string& answer) {
    const std::string xml = answer.substr(answer.find("<?xml"));
    return ScriptedIgd::httpAnswer("200 OK", xml.substr(0, xml.find("xmlns") + 6));
}

std::string truncatedDescription() {
    return cutAfterAnAttribute(ScriptedIgd::description());
}

struct HostileCase {
    const char* name;
    ScriptedIgd::Options options;
};

void PrintTo(const HostileCase& row, std::ostream* out) {
    *out << row.name;
}

class HostileDescription : public testing::TestWithParam<HostileCase> {};

// Each gives no IGD, within the question's time, however the description misbehaves.
TEST_P(HostileDescription, EndsTheQuestionWithinItsBoundsAndTakesNoIgd) {
    const ScriptedIgd igd(connectedIgd("203.0.113.9"), GetParam().options);
    const auto answer = askWithin({igd.descriptionUrl()}, {Port});
    ASSERT_TRUE(answer) << "the question did not end by its deadline";
    EXPECT_FALSE(*answer);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileDescription,
    testing::Values(
        HostileCase{"EndlessBody", deliveredAs(ScriptedIgd::Delivery::EndlessBody)},
        HostileCase{"EndlessHead", deliveredAs(ScriptedIgd::Delivery::EndlessHead)},
        HostileCase{"Trickled", deliveredAs(ScriptedIgd::Delivery::Trickle)},
        HostileCase{"TruncatedXml", describedAs(truncatedDescription())},
        HostileCase{"NotXml", describedAs(ScriptedIgd::httpAnswer("200 OK", "<root><device>"))},
        HostileCase{"WithADtd",
                    describedAs(ScriptedIgd::httpAnswer(
                        "200 OK", "<!DOCTYPE root [<!ENTITY a \"aaaa\">]><root>&a;</root>"))}),
    [](const auto& info) { return std::string(info.param.name); });

// Every field read whole: a value with anything after it is no value; a forward that is off is
// none.
TEST(UpnpIgdAnswers, FieldsWithTrailingJunkAreNotTakenForWhatTheyStartWith) {
    const struct {
        const char* name;
        std::map<std::string, std::string> answers;
        QStringList lines;
    } cases[] = {
        {"InternalPort",
         connectedIgd("203.0.113.9", "5060junk"),
         {"The router answered over UPnP IGD: its internet address is 203.0.113.9.",
          "The router did not say whether UDP 5060 is forwarded."}},
        {"ExternalAddress",
         connectedIgd("203.0.113.9junk"),
         {"The router answered over UPnP IGD but did not tell its internet address.",
          "UDP 5060 is forwarded here, so something between the router and this program drops "
          "it (this computer's firewall, or the router's own filter)."}},
        {"Enabled",
         connectedIgd("203.0.113.9", "5060", "1junk"),
         {"The router answered over UPnP IGD: its internet address is 203.0.113.9.",
          "The router did not say whether UDP 5060 is forwarded."}},
        {"SwitchedOff",
         connectedIgd("203.0.113.9", "5060", "0"),
         {"The router answered over UPnP IGD: its internet address is 203.0.113.9.",
          "No forward for UDP 5060."}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const ScriptedIgd igd(row.answers);
        const auto answer = askWithin({igd.descriptionUrl()}, {Port});
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ(describeRouterAnswer(**answer, {Port}).mid(0, 2), row.lines);
    }
}

// A host on the LAN that answers discovery too (later than the router, so miniupnpc would try it
// first), or a description on the gateway whose control is elsewhere (here: this computer's own
// loopback address): nothing is ever sent there.
TEST(UpnpIgdAnswers, OnlyADeviceWhollyOnTheGatewayIsAsked) {
    ScriptedIgd::Options onAnotherHost;
    onAnotherHost.address = OtherHost;
    ScriptedIgd other(connectedIgd("198.51.100.66"), onAnotherHost);
    {
        const ScriptedIgd router(connectedIgd("203.0.113.9"));
        const auto answer = askWithin({router.descriptionUrl(), other.descriptionUrl()}, {Port});
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ((*answer)->externalAddress, "203.0.113.9");
        EXPECT_EQ((*answer)->router, router.descriptionUrl());
    }
    {
        const std::string elsewhere =
            "http://" + OtherHost + ":" + std::to_string(other.port()) + "/";
        const ScriptedIgd router(connectedIgd("203.0.113.9"),
                                 describedAs(ScriptedIgd::description(elsewhere)));
        const auto answer = askWithin({router.descriptionUrl()}, {Port});
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
    }
    EXPECT_EQ(other.connections(), 0);
}

// Debian's miniupnpc is not built with AddressSanitizer, so an over-read inside it shows only
// under Valgrind: this case runs itself again there, and Valgrind's report fails it. Truncated
// XML as the description and as a control answer must never reach the library's parser.
TEST(UpnpIgdAnswers, TruncatedXmlNeverReachesMiniupnpcsParser) {
    if (std::getenv("PT_INSIDE_VALGRIND")) {
        const ScriptedIgd cut({}, describedAs(truncatedDescription()));
        const auto none = askWithin({cut.descriptionUrl()}, {Port});
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
        const ScriptedIgd cutAnswer(
            {{"GetExternalIPAddress",
              cutAfterAnAttribute(ScriptedIgd::answer("GetExternalIPAddress", ""))}});
        const auto answer = askWithin({cutAnswer.descriptionUrl()}, {});
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ((*answer)->externalAddress, "");
        return;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Valgrind cannot run a sanitizer build";
#endif
    setenv("PT_INSIDE_VALGRIND", "1", 1);
    const ProgramRun run = ProgramRun::run(
        {"valgrind", "-q", "--error-exitcode=97", std::filesystem::read_symlink("/proc/self/exe"),
         "--gtest_filter=UpnpIgdAnswers.TruncatedXmlNeverReachesMiniupnpcsParser"},
        {}, std::chrono::seconds(120));
    unsetenv("PT_INSIDE_VALGRIND");
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
}

} // namespace
