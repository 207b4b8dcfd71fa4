/*
 * Waits with poll for datagrams, in short slices so that a cancel is noticed in between. It reads
 * nothing and does not say why it returned, so callers try their sockets and look at the clock
 * themselves.
 */
#include "Waiting.h"

#include "NatCheckFailure.h"

#include <algorithm>
#include <poll.h>
#include <vector>

namespace {

// How soon a cancel is seen: well under the second the user may wait.
constexpr std::chrono::milliseconds CancelGlance{50};

} // namespace

void waitForDatagrams(std::span<const int> descriptors, SteadyTime until,
                      const std::atomic<bool>& cancel) {
    std::vector<pollfd> watched;
    for (const int descriptor : descriptors) {
        watched.push_back({descriptor, POLLIN, 0});
    }
    for (;;) {
        // Looked at before the clock and the sockets, so a cancel wins over both.
        if (cancel.load()) {
            throw NatCheckCancelled();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        const auto slice = std::min<std::chrono::steady_clock::duration>(until - now, CancelGlance);
        // Rounded up: a rest below 1 ms would become 0 and make the loop spin until the deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
        if (::poll(watched.data(), watched.size(), static_cast<int>(ms)) > 0) {
            return;
        }
    }
}
