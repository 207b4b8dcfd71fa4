/*
 * Turns the reason a connection was refused into the encoded notice for its client, with a retry
 * time for the rate limit alone.
 */
#include "RefusalNotices.h"

namespace {

RefusalReason noticeReason(CloseReason reason) {
    switch (reason) {
    case CloseReason::RefusedTotalLimit:
        return RefusalReason::TotalLimit;
    case CloseReason::RefusedSourceLimit:
        return RefusalReason::SourceLimit;
    case CloseReason::RefusedShareWhileBusy:
        return RefusalReason::ShareWhileBusy;
    case CloseReason::RefusedRateLimit:
        return RefusalReason::RateLimit;
    default:
        break;
    }
    return RefusalReason::Unknown;
}

} // namespace

EncodedRefusalNotice refusalNoticeFor(CloseReason reason, std::chrono::nanoseconds retryAfter) {
    if (reason != CloseReason::RefusedRateLimit) {
        return encodeRefusalNotice(noticeReason(reason), std::nullopt);
    }
    // Rounded up so that a client who waits as told is not early: 1.2 s becomes 2, where a plain
    // cast would give 1.
    return encodeRefusalNotice(RefusalReason::RateLimit,
                               std::chrono::ceil<std::chrono::seconds>(retryAfter));
}
