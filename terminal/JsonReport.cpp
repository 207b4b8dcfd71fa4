#include "JsonReport.h"

#include "TextReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// The people's words as single words, as scripts compare them: "busy-here".
std::string verdictName(PortVerdict verdict) {
    // The names derive from the wording of verdictText(), so rewording a verdict there also
    // changes what scripts compare.
    std::string name = verdictText(verdict);
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

const char* outcomeName(TestOutcome outcome) {
    switch (outcome) {
    case TestOutcome::Passed:
        return "passed";
    case TestOutcome::BusyHere:
        return "busy-here";
    case TestOutcome::Failed:
        return "failed";
    case TestOutcome::Interrupted:
        return "interrupted";
    case TestOutcome::CouldNotTest:
        break;
    }
    return "could-not-test";
}

Json portObject(const PortResult& port) {
    Json object{{"port", port.port}, {"protocol", "udp"}, {"verdict", verdictName(port.verdict)}};
    // The count is divided as a floating-point number to keep the fraction: 1500 becomes 1.5. A
    // missing time or an empty reason becomes null, so the keys are there for every port.
    object["timeMs"] =
        port.time ? Json(static_cast<double>(port.time->count()) / 1000.0) : Json(nullptr);
    object["reason"] = port.reason.empty() ? Json(nullptr) : Json(port.reason);
    return object;
}

// The test over IPv6 beside IPv4: its ports, or why there was none.
Json ipv6Object(const TestReport& report) {
    Json ports = Json::array();
    for (const auto& port : report.ipv6Ports) {
        ports.push_back(portObject(port));
    }
    return {{"tested", !report.ipv6Ports.empty()},
            {"reason", report.noIpv6 ? Json(*report.noIpv6) : Json(nullptr)},
            {"ports", ports}};
}

} // namespace

std::string jsonReport(const TestReport& report) {
    const TestOutcome outcome = outcomeOf(report);
    Json ports = Json::array();
    for (const auto& port : report.ports) {
        ports.push_back(portObject(port));
    }
    const Json object{
        {"server", report.server},
        {"family", report.overIpv6 ? "ipv6" : "ipv4"},
        {"timeoutMs", report.timeout.count()},
        {"outcome", outcomeName(outcome)},
        {"exitCode", exitCodeOf(report)},
        {"passed", countOf(report, PortVerdict::Passed)},
        {"failed", countOf(report, PortVerdict::Failed)},
        {"busyHere", countOf(report, PortVerdict::BusyHere)},
        {"notTested", countOf(report, PortVerdict::NotTested)},
        {"ports", ports},
        {"reasons", report.reasons},
        {"ipv6", ipv6Object(report)},
    };
    // Text a peer or the system supplied may hold any bytes: replace what is not UTF-8 rather
    // than fail the report.
    return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
