/*
 * Renders one NAT run as JSON for scripts or as a status line for monitoring, with an exit code
 * for each. The two codes differ on purpose: natExitCode() tells whether the checks ran, and
 * natNagiosExitCode() also judges what they found. Findings are optional throughout: a missing one
 * becomes null in the JSON and is left out of the status line.
 */
#include "NatReports.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr int CouldNotRun = 3;
constexpr std::chrono::seconds RecommendedLifetime{120};

json seconds(const std::optional<std::chrono::milliseconds>& time) {
    // Milliseconds become fractional seconds, so 1500 gives 1.5.
    return time ? json(static_cast<double>(time->count()) / 1000) : json(nullptr);
}

json lifetime(const std::optional<NatLifetimeRange>& range) {
    if (!range) {
        return nullptr;
    }
    return {
        {"aliveAfterSeconds", seconds(range->aliveAfter)},
        {"goneAfterSeconds", seconds(range->goneAfter)},
        {"keepAliveSeconds", range->keepAlive ? json(range->keepAlive->count()) : json(nullptr)}};
}

// `convert` is called only when there is a value, so it need not handle a missing one.
template <typename T, typename Convert>
json optional(const std::optional<T>& value, Convert convert) {
    return value ? json(convert(*value)) : json(nullptr);
}

bool forgetsSoon(const NatReport& report) {
    const auto& range = report.lifetimeOneExchange;
    // Judged by the time at which the mapping was found gone: 90 s is too soon, exactly 120 s is
    // not. When it was never found gone there is nothing to hold against the router.
    return range && range->goneAfter && *range->goneAfter < RecommendedLifetime;
}

bool symmetric(const NatReport& report) {
    return report.mapping && *report.mapping != NatBehaviour::EndpointIndependent;
}

// Gives "under 5 s", "30-35 s" or "at least 300 s", depending on which ends of the range are
// known. At least one must be set: without aliveAfter, goneAfter is read unchecked. Fractions of a
// second are cut off.
std::string lifetimeText(const NatLifetimeRange& range) {
    const auto whole = [](std::chrono::milliseconds time) {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count());
    };
    if (!range.aliveAfter) {
        return "under " + whole(*range.goneAfter) + " s";
    }
    return range.goneAfter ? whole(*range.aliveAfter) + "-" + whole(*range.goneAfter) + " s"
                           : "at least " + whole(*range.aliveAfter) + " s";
}

} // namespace

int natExitCode(const NatRunReport& run) {
    if (run.interruptedBy) {
        // The shell's convention for a process ended by a signal: SIGINT, number 2, gives 130.
        return 128 + *run.interruptedBy;
    }
    return run.report.couldNotRun.empty() && !run.report.cancelled ? 0 : CouldNotRun;
}

std::string natJsonReport(const NatRunReport& run) {
    const NatReport& report = run.report;
    const auto same = [](auto value) { return value; };
    json failures = json::array();
    for (const auto& failure : report.couldNotRun) {
        failures.push_back({{"check", failure.check}, {"why", failure.why}});
    }
    // nlohmann::json sorts its keys, so the output is in alphabetical order, not in the order
    // written here.
    const json object{
        {"stun", run.stun},
        {"localPort", report.localPort},
        {"mappedAddress",
         report.mappedAddress.empty() ? json(nullptr) : json(report.mappedAddress)},
        {"mappedPort", report.mappedPort == 0 ? json(nullptr) : json(report.mappedPort)},
        {"portPreserved", optional(report.portPreserved, same)},
        {"mapping", optional(report.mapping, natBehaviourName)},
        {"filtering", optional(report.filtering, natBehaviourName)},
        {"hairpinning", optional(report.hairpinning, same)},
        {"secondNat", optional(report.secondNat, same)},
        {"lifetime",
         {{"oneExchange", lifetime(report.lifetimeOneExchange)},
          {"stream", lifetime(report.lifetimeStream)}}},
        {"couldNotRun", failures},
        {"cancelled", report.cancelled},
        {"lines", natReportLines(report)},
        {"exitCode", natExitCode(run)},
    };
    return object.dump(2) + "\n";
}

int natNagiosExitCode(const NatRunReport& run) {
    // Comes before the findings are judged: an incomplete run is UNKNOWN even if what it did
    // measure would be a WARNING.
    if (run.interruptedBy || run.report.cancelled || !run.report.couldNotRun.empty()) {
        return CouldNotRun;
    }
    return symmetric(run.report) || forgetsSoon(run.report) ? 1 : 0;
}

std::string natNagiosLine(const NatRunReport& run) {
    const NatReport& report = run.report;
    // Indexed by natNagiosExitCode(), which returns 0, 1 or 3. CRITICAL is not reached but keeps
    // UNKNOWN at index 3.
    static const char* const States[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    std::string findings;
    const auto add = [&findings](const std::string& finding) {
        findings += (findings.empty() ? "" : "; ") + finding;
    };
    if (report.mapping) {
        add("mapping " + natBehaviourName(*report.mapping));
    }
    if (report.filtering) {
        add("filtering " + natBehaviourName(*report.filtering));
    }
    if (report.lifetimeOneExchange) {
        add("idle mapping lives " + lifetimeText(*report.lifetimeOneExchange));
    }
    if (run.interruptedBy || report.cancelled) {
        add("interrupted");
    }
    for (const auto& failure : report.couldNotRun) {
        add(failure.check + " could not run: " + failure.why);
    }
    std::string performance;
    const auto perf = [&performance](const char* name, const std::optional<NatLifetimeRange>& r) {
        // An entry reads "lifetime=90s;120:;;0;". The range "120:" asks for a warning below 120,
        // and without a lower end of the lifetime there is no value to give.
        if (r && r->aliveAfter) {
            performance +=
                std::string(performance.empty() ? "" : " ") + name + "=" +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(*r->aliveAfter).count()) +
                "s;" + std::to_string(RecommendedLifetime.count()) + ":;;0;";
        }
    };
    perf("lifetime", report.lifetimeOneExchange);
    perf("stream_lifetime", report.lifetimeStream);
    std::string line = std::string("PORT-TEST NAT ") + States[natNagiosExitCode(run)] + " - " +
                       (findings.empty() ? "nothing measured" : findings);
    if (!performance.empty()) {
        line += " | " + performance;
    }
    return line + "\n";
}
