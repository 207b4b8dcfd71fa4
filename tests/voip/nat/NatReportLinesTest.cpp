/*
 * Checks the sentences that natReportLines makes of a report, without any network. Each row fills
 * in only the fields it is about, the lines are joined into one text, and that text is searched
 * for phrases that must be there and phrases that must not. The phrases to be absent matter as
 * much, since they catch advice given for the wrong finding.
 */
#include "NatCheck.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace std::chrono_literals;

// Ends every line with a newline, so an expected phrase that ends in one also proves that the
// sentence stops there.
std::string joined(const NatReport& report) {
    std::string text;
    for (const auto& line : natReportLines(report)) {
        text += line + "\n";
    }
    return text;
}

struct Case {
    const char* name;
    std::function<void(NatReport&)> fill;
    std::vector<std::string> says;
    // The default lets a row leave this out when it has nothing to rule out.
    std::vector<std::string> doesNotSay = {};
};

// An empty gone means the mapping outlived the search, an empty alive that the shortest wait
// already lost it, and an empty keepAlive that there is no interval to advise.
NatLifetimeRange range(std::optional<std::chrono::milliseconds> alive,
                       std::optional<std::chrono::milliseconds> gone,
                       std::optional<std::chrono::seconds> keepAlive) {
    return {alive, gone, keepAlive};
}

TEST(NatReportLinesTest, EachFindingInPlainWordsWithWhatToDo) {
    const Case cases[] = {
        {"where the port went",
         [](NatReport& r) {
             r.localPort = 5060;
             r.mappedAddress = "198.51.100.1";
             r.mappedPort = 5060;
             r.portPreserved = true;
         },
         {"The STUN service saw UDP port 5060 of this computer as 198.51.100.1 port 5060.\n",
          "Port 5060 keeps its number outside.\n"}},
        {"a port not kept",
         [](NatReport& r) {
             r.localPort = 5060;
             r.mappedAddress = "198.51.100.1";
             r.mappedPort = 40123;
             r.portPreserved = false;
         },
         {"Port 5060 becomes port 40123 outside: the router does not keep port numbers."}},
        {"the lab's short timeouts",
         [](NatReport& r) {
             // Both upper ends, 6 and 14 seconds, lie below two minutes, so the RFC's
             // recommendation is quoted. The row from 100 to 120 seconds must not quote it,
             // although its lower end is below 120: reaching two minutes exactly is enough.
             r.lifetimeOneExchange = range(5s, 6s, 2s);
             r.lifetimeStream = range(12s, 14s, 6s);
         },
         {"An idle UDP mapping after a single exchange lives between 5 and 6 seconds.\n",
          "to 2 seconds or less.\n",
          "An idle UDP mapping that carried traffic both ways for a while lives between 12 and 14 "
          "seconds.\n",
          "to 6 seconds or less.\n", "at least 2 minutes (RFC 4787)"}},
        {"longer than the search",
         [](NatReport& r) { r.lifetimeOneExchange = range(300s, std::nullopt, 150s); },
         {"lives at least 300 seconds (the longest the search waited).\n",
          "to 150 seconds or less.\n"},
         {"RFC 4787"}},
        {"a lifetime of two minutes exactly",
         [](NatReport& r) { r.lifetimeOneExchange = range(100s, 120s, 50s); },
         {"lives between 100 and 120 seconds.\n"},
         {"RFC 4787"}},
        {"a lifetime within the recommendation",
         [](NatReport& r) { r.lifetimeOneExchange = range(160s, 200s, 80s); },
         {"lives between 160 and 200 seconds.\n"},
         {"RFC 4787"}},
        {"fractions of a second",
         [](NatReport& r) { r.lifetimeOneExchange = range(1500ms, 2000ms, std::nullopt); },
         {"lives between 1.5 and 2 seconds.\n"},
         {"keep-alive (NAT"}},
        {"gone at once",
         [](NatReport& r) { r.lifetimeOneExchange = range(std::nullopt, 1s, std::nullopt); },
         {"was gone already after 1 second."}},
        {"symmetric",
         [](NatReport& r) {
             // The word symmetric is expected for this mapping, and the row of the open case rules
             // it out.
             r.mapping = NatBehaviour::AddressAndPortDependent;
             r.filtering = NatBehaviour::AddressAndPortDependent;
         },
         {"Mapping: address-and-port-dependent.\n", "\"symmetric\"",
          "Filtering: address-and-port-dependent.\n"}},
        {"open",
         [](NatReport& r) {
             r.mapping = NatBehaviour::EndpointIndependent;
             r.filtering = NatBehaviour::EndpointIndependent;
             r.hairpinning = true;
         },
         {"Mapping: endpoint-independent.\n", "Filtering: endpoint-independent.\n",
          "Hairpinning works", "one outside port for every destination",
          "lets in packets from anywhere"},
         {"symmetric", "from where the phone has sent to first"}},
        {"address-dependent",
         [](NatReport& r) {
             // The middle case shares its filtering advice with neither end of the open row: it
             // must speak of where the phone has sent first, and not of packets from anywhere.
             r.mapping = NatBehaviour::AddressDependent;
             r.filtering = NatBehaviour::AddressDependent;
             r.hairpinning = false;
         },
         {"Mapping: address-dependent.\n", "Filtering: address-dependent.\n", "No hairpinning",
          "from where the phone has sent to first"},
         {"from anywhere", "one outside port for every destination"}},
        {"a second NAT",
         [](NatReport& r) {
             // This finding has three states: true is reported, while false and never set, in the
             // two rows after this one, both leave the text silent about it.
             r.mappedAddress = "203.0.113.5";
             r.secondNat = true;
         },
         {"a second NAT"}},
        {"no second NAT",
         [](NatReport& r) {
             r.mappedAddress = "203.0.113.5";
             r.secondNat = false;
         },
         {},
         {"second NAT"}},
        {"the router's own address unknown",
         [](NatReport& r) { r.mappedAddress = "203.0.113.5"; },
         {},
         {"second NAT"}},
        {"could not run",
         [](NatReport& r) {
             // The reason is given without a full stop; the sentence made from it adds the name of
             // the check in front and the stop at the end.
             r.couldNotRun.push_back({"mapping", "the STUN service has no second address"});
         },
         {"The mapping check could not run: the STUN service has no second address.\n"}},
        {"cancelled", [](NatReport& r) { r.cancelled = true; }, {"The NAT check was cancelled.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new report for each row, so that nothing set by one row can show up in the text of the
        // next.
        NatReport report;
        c.fill(report);
        const std::string text = joined(report);
        for (const auto& said : c.says) {
            // On failure the message shows the whole text, since a missing phrase often means a
            // slightly different wording.
            EXPECT_NE(text.find(said), std::string::npos) << said << "\nin:\n" << text;
        }
        for (const auto& unsaid : c.doesNotSay) {
            EXPECT_EQ(text.find(unsaid), std::string::npos) << unsaid << "\nin:\n" << text;
        }
    }
}

} // namespace
