#include "RefusalNotice.h"
#include "RefusalMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = RefusalVerdict::Kind;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string textOf(const EncodedRefusalNotice& notice) {
    return {reinterpret_cast<const char*>(notice.bytes.data()), notice.size};
}

RefusalVerdict notice(RefusalReason reason, std::optional<std::chrono::seconds> retryAfter = {}) {
    return {Kind::Notice, {reason, retryAfter}};
}

const RefusalVerdict NotANotice{Kind::NotANotice, {}};
const RefusalVerdict NeedMoreBytes{Kind::NeedMoreBytes, {}};

struct ReadCase {
    std::string received;
    RefusalVerdict verdict;
};

TEST(RefusalNotice, ReadsWhatTheBytesSoFarAre) {
    const std::string longest = "PT-REFUSED rate-limit 40 " + std::string(38, 'x') + "\n";
    ASSERT_EQ(longest.size(), MaxRefusalNoticeSize);
    const ReadCase cases[] = {
        // Every reason the server sends, with and without the seconds.
        {"PT-REFUSED total-limit\n", notice(RefusalReason::TotalLimit)},
        {"PT-REFUSED source-limit\n", notice(RefusalReason::SourceLimit)},
        {"PT-REFUSED share-while-busy\n", notice(RefusalReason::ShareWhileBusy)},
        {"PT-REFUSED rate-limit 40\n", notice(RefusalReason::RateLimit, 40s)},
        {"PT-REFUSED rate-limit 0\n", notice(RefusalReason::RateLimit, 0s)},
        {"PT-REFUSED rate-limit 99999\n", notice(RefusalReason::RateLimit, 99999s)},
        {"PT-REFUSED rate-limit 007\n", notice(RefusalReason::RateLimit, 7s)},
        {"PT-REFUSED rate-limit\n", notice(RefusalReason::RateLimit)},
        // A later server's reasons and fields are still a refusal.
        {"PT-REFUSED maintenance\n", notice(RefusalReason::Unknown)},
        {"PT-REFUSED maintenance-2 600\n", notice(RefusalReason::Unknown, 600s)},
        {"PT-REFUSED rate-limit 40 region=eu\n", notice(RefusalReason::RateLimit, 40s)},
        {"PT-REFUSED rate-limit soon 40\n", notice(RefusalReason::RateLimit)},
        {"PT-REFUSED rate-limit 40 note=~\n", notice(RefusalReason::RateLimit, 40s)},
        {"PT-REFUSED zone-closed\n", notice(RefusalReason::Unknown)},
        {"PT-REFUSED " + std::string(24, 'a') + "\n", notice(RefusalReason::Unknown)},
        {longest, notice(RefusalReason::RateLimit, 40s)},
        // What follows a complete line changes nothing: the server closes right after it.
        {"PT-REFUSED total-limit\n\xff\x00 garbage", notice(RefusalReason::TotalLimit)},
        // Not yet complete.
        {"", NeedMoreBytes},
        {"P", NeedMoreBytes},
        {"PT-REFUSED", NeedMoreBytes},
        {"PT-REFUSED ", NeedMoreBytes},
        {"PT-REFUSED rate-limit 4", NeedMoreBytes},
        {longest.substr(0, MaxRefusalNoticeSize - 1), NeedMoreBytes},
        // Anything else.
        {std::string("\xC4\x13\x00\x00", 4), NotANotice},
        {"HTTP/1.1 400 Bad Request\r\n", NotANotice},
        {"pt-refused rate-limit 40\n", NotANotice},
        {"PT-REFUSEDrate-limit\n", NotANotice},
        {"PT-REFUSED \n", NotANotice},
        {"PT-REFUSED  rate-limit\n", NotANotice},
        {"PT-REFUSED rate-limit \n", NotANotice},
        {"PT-REFUSED rate-limit  40\n", NotANotice},
        {"PT-REFUSED Rate-Limit\n", NotANotice},
        {"PT-REFUSED rate_limit\n", NotANotice},
        {"PT-REFUSED rate-limit 40\r\n", NotANotice},
        {"PT-REFUSED rate-limit 40 \x7f\n", NotANotice},
        {"PT-REFUSED rate-limit 100000\n", NotANotice},
        {"PT-REFUSED " + std::string(25, 'a') + "\n", NotANotice},
        {std::string("PT-REFUSED rate\x00", 16), NotANotice},
        {"PT-REFUSED caf\xC3\xA9", NotANotice},
        {longest.substr(0, MaxRefusalNoticeSize - 1) + "x", NotANotice},
        {longest.substr(0, MaxRefusalNoticeSize - 1) + "x\n", NotANotice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.received));
        EXPECT_EQ(readRefusalNotice(bytesOf(c.received)), c.verdict);
    }
}

struct EncodeCase {
    RefusalReason reason;
    std::optional<std::chrono::seconds> retryAfter;
    std::string wire;
    std::optional<std::chrono::seconds> readBack;
};

TEST(RefusalNotice, EncodesEachReasonAsOneLineThatReadsBackTheSame) {
    const EncodeCase cases[] = {
        {RefusalReason::TotalLimit, {}, "PT-REFUSED total-limit\n", {}},
        {RefusalReason::SourceLimit, {}, "PT-REFUSED source-limit\n", {}},
        {RefusalReason::ShareWhileBusy, {}, "PT-REFUSED share-while-busy\n", {}},
        {RefusalReason::RateLimit, 40s, "PT-REFUSED rate-limit 40\n", 40s},
        {RefusalReason::RateLimit, 0s, "PT-REFUSED rate-limit 0\n", 0s},
        {RefusalReason::RateLimit, -3s, "PT-REFUSED rate-limit 0\n", 0s},
        {RefusalReason::RateLimit, 100000s, "PT-REFUSED rate-limit 99999\n", 99999s},
        {RefusalReason::Unknown, 5s, "PT-REFUSED unknown 5\n", 5s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const auto encoded = encodeRefusalNotice(c.reason, c.retryAfter);
        EXPECT_EQ(textOf(encoded), c.wire);
        EXPECT_EQ(readRefusalNotice(encoded.view()), notice(c.reason, c.readBack));
    }
}

TEST(RefusalNotice, EveryShorterPartOfANoticeNeedsMoreBytes) {
    const auto encoded = encodeRefusalNotice(RefusalReason::RateLimit, 40s);
    for (std::size_t size = 0; size < encoded.size; ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(readRefusalNotice(encoded.view().first(size)), NeedMoreBytes);
    }
}

struct MessageCase {
    RefusalNotice notice;
    std::string message;
};

TEST(RefusalMessage, SaysTheTestDidNotRunWhyAndWhenToTryAgain) {
    const MessageCase cases[] = {
        {{RefusalReason::RateLimit, 40s},
         "The test server did not run the test: it is busy with too many tests from your "
         "address. Try again in 40 seconds."},
        {{RefusalReason::RateLimit, 1s},
         "The test server did not run the test: it is busy with too many tests from your "
         "address. Try again in 1 second."},
        {{RefusalReason::RateLimit, 0s},
         "The test server did not run the test: it is busy with too many tests from your "
         "address. Try again now."},
        {{RefusalReason::RateLimit, {}},
         "The test server did not run the test: it is busy with too many tests from your "
         "address. Try again later."},
        {{RefusalReason::TotalLimit, {}},
         "The test server did not run the test: it is busy with too many tests at once. Try "
         "again in a few seconds."},
        {{RefusalReason::SourceLimit, {}},
         "The test server did not run the test: too many tests from your address are still "
         "open. Try again in a few seconds."},
        {{RefusalReason::ShareWhileBusy, {}},
         "The test server did not run the test: it is nearly full, and your address already "
         "has its share of the tests. Try again in a few seconds."},
        {{RefusalReason::Unknown, {}}, "The test server did not run the test. Try again later."},
        {{RefusalReason::Unknown, 600s},
         "The test server did not run the test. Try again in 600 seconds."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describeRefusal(c.notice), c.message);
    }
}

// Some ports passed before the refusal came: the test ran in part, and those passes stand.
TEST(RefusalMessage, AfterPassesSaysTheTestDidNotFinishAndWhenToTestTheOthers) {
    const MessageCase cases[] = {
        {{RefusalReason::RateLimit, 40s},
         "The test server did not finish the test: it is busy with too many tests from your "
         "address. The ports that passed can be reached; try the others again in 40 seconds."},
        {{RefusalReason::TotalLimit, {}},
         "The test server did not finish the test: it is busy with too many tests at once. The "
         "ports that passed can be reached; try the others again in a few seconds."},
        {{RefusalReason::Unknown, {}},
         "The test server did not finish the test. The ports that passed can be reached; try the "
         "others again later."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describeRefusalAfterPasses(c.notice), c.message);
    }
}

} // namespace
