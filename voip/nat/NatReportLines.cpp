/*
 * Turns a NatReport into the sentences the user reads. natReportLines walks the report in a fixed
 * order and hands the longer topics to helpers, which append to the same vector, so the order of
 * the calls is the order of the lines. An optional without a value adds nothing on its topic, and
 * that lets a report filled only in part, as after a cancel, take the same path as a full one.
 */
#include "NatCheck.h"

#include <cstdio>

namespace {

// "5", "1.5": seconds, to a tenth where they are not whole.
std::string number(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0) {
        return std::to_string(time.count() / 1000);
    }
    // The text is rounded, so 1960 ms reads "2.0". snprintf cuts what does not fit instead of
    // writing past the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(time.count()) / 1000);
    return text;
}

std::string seconds(std::chrono::milliseconds time) {
    return number(time) + (time == std::chrono::seconds(1) ? " second" : " seconds");
}

// RFC 4787 asks routers to keep an idle mapping at least this long.
constexpr std::chrono::milliseconds RecommendedLifetime{120000};

// Words one lifetime search; `which` is the subject of the first sentence, so it must read well
// before "was gone" and "lives". At least one of aliveAfter and goneAfter must be set, because
// goneAfter is read unchecked when aliveAfter is empty.
void lifetimeLines(std::vector<std::string>& lines, const std::string& which,
                   const NatLifetimeRange& range) {
    // No wait was survived, so there is no range to give. The early return also leaves out the RFC
    // 4787 line, as the advice here is already stronger.
    if (!range.aliveAfter) {
        lines.push_back(which + " was gone already after " + seconds(*range.goneAfter) +
                        ". Set the phone's keep-alive as short as it allows (a few seconds), or "
                        "forward the phone's ports on the router.");
        return;
    }
    // Both ends known: alive after 15 s and gone after 30 s reads "lives between 15 and 30
    // seconds", with the unit given once, by the upper end. Without goneAfter the search never saw
    // the mapping die, so aliveAfter is just a lower bound.
    if (range.goneAfter) {
        lines.push_back(which + " lives between " + number(*range.aliveAfter) + " and " +
                        seconds(*range.goneAfter) + ".");
    } else {
        lines.push_back(which + " lives at least " + seconds(*range.aliveAfter) +
                        " (the longest the search waited).");
    }
    if (range.keepAlive) {
        lines.push_back("Set the phone's keep-alive (NAT keep-alive, or the registration interval "
                        "if it has none) to " +
                        seconds(*range.keepAlive) + " or less.");
    }
    // Judged by goneAfter, since that alone proves a mapping too short. Alive after 60 s and gone
    // after 180 s may still mean 2 minutes or more, so nothing is said; gone after 90 s is surely
    // too soon.
    if (range.goneAfter && *range.goneAfter < RecommendedLifetime) {
        lines.push_back("Routers should keep an idle mapping at least 2 minutes (RFC 4787); this "
                        "one forgets it sooner, so calls may stop reaching the phone after it has "
                        "been idle for a while.");
    }
}

std::string behaviourLine(const std::string& what, NatBehaviour behaviour) {
    return what + ": " + natBehaviourName(behaviour) + ".";
}

// Both dependent kinds share the second text: for calls it matters only that the outside port
// changes with the destination, not whether address or port causes it.
void mappingLines(std::vector<std::string>& lines, NatBehaviour mapping) {
    lines.push_back(behaviourLine("Mapping", mapping));
    if (mapping == NatBehaviour::EndpointIndependent) {
        lines.push_back("The router keeps one outside port for every destination, as calls need.");
    } else {
        lines.push_back("The router gives each destination another outside port (a \"symmetric\" "
                        "NAT): audio may go one way or not at all. Choose a router mode with "
                        "endpoint-independent mapping (often called full cone or open NAT), or "
                        "use a SIP provider with a media relay.");
    }
}

// Here too the two dependent kinds get one text, as with either the phone must have sent first;
// the line with the name still tells them apart.
void filteringLines(std::vector<std::string>& lines, NatBehaviour filtering) {
    lines.push_back(behaviourLine("Filtering", filtering));
    if (filtering == NatBehaviour::EndpointIndependent) {
        lines.push_back("The router lets in packets from anywhere to a port the phone has used.");
    } else {
        lines.push_back("The router lets in only packets from where the phone has sent to first: "
                        "incoming calls need the phone's keep-alive to hold the mapping open, and "
                        "forwarding the phone's ports helps if they still fail.");
    }
}

} // namespace

// Without a default label, compilers can warn when a new NatBehaviour is not named here. The
// return after the switch serves values outside the enumerators.
std::string natBehaviourName(NatBehaviour behaviour) {
    switch (behaviour) {
    case NatBehaviour::EndpointIndependent:
        return "endpoint-independent";
    case NatBehaviour::AddressDependent:
        return "address-dependent";
    case NatBehaviour::AddressAndPortDependent:
        return "address-and-port-dependent";
    }
    return "unknown";
}

std::vector<std::string> natReportLines(const NatReport& report) {
    std::vector<std::string> lines;
    // No return here: whatever was found before the cancel is still reported below.
    if (report.cancelled) {
        lines.push_back("The NAT check was cancelled.");
    }
    if (!report.mappedAddress.empty()) {
        lines.push_back("The STUN service saw UDP port " + std::to_string(report.localPort) +
                        " of this computer as " + report.mappedAddress + " port " +
                        std::to_string(report.mappedPort) + ".");
    }
    // Not known and known to be false are treated alike: neither adds a line.
    if (report.secondNat.value_or(false)) {
        lines.push_back("That outside address is not the router's own: a second NAT (the "
                        "provider's carrier-grade NAT?) is on the way, and these results are those "
                        "of the whole path. Ask the provider for a public address if calls fail.");
    }
    // The outer test asks whether the check has a result, the dereference what it was. With local
    // port 5060 seen outside as 40000, the line says that port 5060 becomes port 40000.
    if (report.portPreserved) {
        const std::string port = std::to_string(report.localPort);
        lines.push_back(*report.portPreserved
                            ? "Port " + port + " keeps its number outside."
                            : "Port " + port + " becomes port " +
                                  std::to_string(report.mappedPort) +
                                  " outside: the router does not keep port numbers. Phones "
                                  "then need a SIP provider that uses the address and port it "
                                  "sees (rport), or a forward of port " +
                                  port + ".");
    }
    if (report.mapping) {
        mappingLines(lines, *report.mapping);
    }
    if (report.filtering) {
        filteringLines(lines, *report.filtering);
    }
    if (report.hairpinning) {
        lines.push_back(*report.hairpinning
                            ? "Hairpinning works: devices behind this router reach each other "
                              "through its outside address."
                            : "No hairpinning: devices behind this router cannot reach each other "
                              "through its outside address, so calls between phones on this "
                              "network need their SIP provider to relay them.");
    }
    // The two lifetimes are worded separately because a router may keep a mapping longer once
    // traffic has gone both ways.
    if (report.lifetimeOneExchange) {
        lifetimeLines(lines, "An idle UDP mapping after a single exchange",
                      *report.lifetimeOneExchange);
    }
    if (report.lifetimeStream) {
        lifetimeLines(lines, "An idle UDP mapping that carried traffic both ways for a while",
                      *report.lifetimeStream);
    }
    // The sentence is closed here, so `why` has to come without a final period, as the
    // NatCheckFailure texts of UdpSocket do.
    for (const auto& failure : report.couldNotRun) {
        lines.push_back("The " + failure.check + " check could not run: " + failure.why + ".");
    }
    return lines;
}
