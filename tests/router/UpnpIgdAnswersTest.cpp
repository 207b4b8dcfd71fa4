// What the log says of a UPnP IGD that answers as miniupnpd in the network lab cannot: a
// connected one with a public internet address, and one that refuses a forward or breaks off. A
// scripted IGD on loopback, asked through the real miniupnpc.
#include "RouterDiagnosis.h"
#include "RouterQuestions.h"
#include "ScriptedIgd.h"
#include "UpnpIgd.h"

#include <miniupnpc/upnpdev.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

namespace {

constexpr std::uint16_t Port = 5060;
// The port is spelled out here as well, so this text has to change together with `Port`.
const QString Refused = QStringLiteral("The router did not forward UDP 5060: ");

// Releases with `free` because `deviceAt` allocates with `calloc`; the default deleter would call
// `delete` on that block.
struct FreeDevice {
    void operator()(UPNPDev* device) const { std::free(device); }
};

// The device discovery would have found at `url`, as miniupnpc lists it.
std::unique_ptr<UPNPDev, FreeDevice> deviceAt(const std::string& url) {
    static constexpr char Type[] = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    // One block holds the struct and both strings, so a single `free` releases everything. The
    // zeroed memory leaves the link to a next device null, which makes this a list of one.
    auto* device =
        static_cast<UPNPDev*>(std::calloc(1, sizeof(UPNPDev) + url.size() + 1 + sizeof Type));
    char* text = device->buffer;
    device->descURL = std::strcpy(text, url.c_str());
    // The type follows the URL's terminating null: a URL of 30 characters fills offsets 0 to 29,
    // its null is at 30, and the type starts at 31.
    device->st = std::strcpy(text + url.size() + 1, Type);
    device->usn = device->st;
    return std::unique_ptr<UPNPDev, FreeDevice>(device);
}

TEST(UpnpIgdAnswers, AConnectedIgdTellsItsPublicAddressAndEachForward) {
    // Fault 714 on the mapping query is what should lead to the "No forward for UDP 5060." line
    // below, not to a failed answer.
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
    const auto device = deviceAt(igd.descriptionUrl());
    const auto answer = UpnpIgd::askAmong(device.get(), {Port});
    // Stops the test here when there is no answer, since the next statement dereferences it.
    ASSERT_TRUE(answer);
    EXPECT_EQ(describeRouterAnswer(*answer, {Port}),
              (QStringList{"The router answered over UPnP IGD: its internet address is 1.2.3.4.",
                           "No forward for UDP 5060.",
                           "To have the router forward a failed port to this computer, "
                           "right-click its slot or this log."}));
}

struct RefusalCase {
    const char* name;
    // Keyed by the action's name; an empty map scripts no answer to any action.
    std::map<std::string, std::string> answers;
    QString reason;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name when it
// prints a parameter.
void PrintTo(const RefusalCase& row, std::ostream* out) {
    *out << row.name;
}

class UpnpForwardRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(UpnpForwardRefused, TellsWhyInPlainWords) {
    const ScriptedIgd igd(GetParam().answers);
    // Filled in by hand, so the forward is requested without a discovery or a query before it.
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

// `code` and `words` go into the scripted fault, while `reason` is only the expected ending of the
// message. Codes 606 and 729 share one sentence; 501 is expected to be quoted with its words.
RefusalCase refusal(const char* name, int code, const char* words, const char* reason) {
    return {name, {{"AddPortMapping", ScriptedIgd::fault(code, words)}}, reason};
}

// The last row is built directly because `refusal` always scripts a fault for AddPortMapping. Each
// name becomes part of a test's name, so it must be unique and hold only letters, digits or
// underscores.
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

} // namespace
