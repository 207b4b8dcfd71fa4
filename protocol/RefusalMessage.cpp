/*
 * Turns a refusal notice into text for the user. Both describe functions join a fixed opening, the
 * reason and the time to retry, and differ only in whether some ports had already passed. Nothing
 * is kept between calls.
 */
#include "RefusalMessage.h"

#include <string_view>

namespace {

// Each text brings its own punctuation because it is joined straight onto the word "test"; an
// unknown reason yields just the full stop.
std::string_view why(RefusalReason reason) {
    switch (reason) {
    case RefusalReason::TotalLimit:
        return ": it is busy with too many tests at once.";
    case RefusalReason::SourceLimit:
        return ": too many tests from your address are still open.";
    case RefusalReason::ShareWhileBusy:
        return ": it is nearly full, and your address already has its share of the tests.";
    case RefusalReason::RateLimit:
        return ": it is busy with too many tests from your address.";
    case RefusalReason::Unknown:
        break;
    }
    return ".";
}

// Connections end within the server's read deadline, a few seconds, so a slot frees soon; a
// reason this tool does not know gives no such hint.
std::string retryWhen(const RefusalNotice& notice) {
    // A wait sent by the server wins over the guess by reason: 0 gives "now.", 1 gives "in 1
    // second." and 30 gives "in 30 seconds."
    if (notice.retryAfter) {
        const auto seconds = notice.retryAfter->count();
        if (seconds == 0) {
            return "now.";
        }
        return "in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
    }
    switch (notice.reason) {
    case RefusalReason::TotalLimit:
    case RefusalReason::SourceLimit:
    case RefusalReason::ShareWhileBusy:
        return "in a few seconds.";
    case RefusalReason::RateLimit:
    case RefusalReason::Unknown:
        break;
    }
    return "later.";
}

} // namespace

std::string describeRefusal(const RefusalNotice& notice) {
    return "The test server did not run the test" + std::string(why(notice.reason)) +
           " Try again " + retryWhen(notice);
}

std::string describeRefusalAfterPasses(const RefusalNotice& notice) {
    return "The test server did not finish the test" + std::string(why(notice.reason)) +
           " The ports that passed can be reached; try the others again " + retryWhen(notice);
}
