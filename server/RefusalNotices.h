#pragma once

#include "CloseReason.h"

#include "RefusalNotice.h"

#include <chrono>

// The notice a connection refused for `reason` is told; the rate limit's carries the whole
// seconds until the source may run again, rounded up.
EncodedRefusalNotice refusalNoticeFor(CloseReason reason, std::chrono::nanoseconds retryAfter);
