/*
 * Tallies refusals under one mutex and hands them out as finished log lines, starting again from
 * empty. Once the map is full, a new pair of source and reason is counted by reason alone, while
 * pairs already in it go on counting.
 */
#include "RefusalTally.h"

namespace {

std::string line(std::size_t count, const std::string& from, CloseReason reason) {
    // "refused: too many connections" reads "refused 3 connections from ...: too many connections".
    std::string_view why = describe(reason);
    // Drops the first word of the description; one without a space stays whole, as npos + 1 is 0.
    why.remove_prefix(why.find(' ') + 1);
    return "refused " + std::to_string(count) + (count == 1 ? " connection" : " connections") +
           " from " + from + ": " + std::string(why);
}

} // namespace

void RefusalTally::count(const SourcePrefix& source, CloseReason reason) {
    const std::lock_guard lock(mutex);
    const auto key = std::make_pair(source, reason);
    if (const auto entry = counts.find(key); entry != counts.end()) {
        ++entry->second;
    } else if (counts.size() < MaxSources) {
        counts.emplace(key, 1);
    } else {
        ++beyondMaxSources[reason];
    }
}

std::vector<std::string> RefusalTally::takeLines() {
    const std::lock_guard lock(mutex);
    std::vector<std::string> lines;
    for (const auto& [key, count] : counts) {
        lines.push_back(line(count, describe(key.first), key.second));
    }
    for (const auto& [reason, count] : beyondMaxSources) {
        lines.push_back(line(count, "further sources", reason));
    }
    counts.clear();
    beyondMaxSources.clear();
    return lines;
}
