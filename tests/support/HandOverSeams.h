#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Waits, without serving the GUI thread, until `count` handed-over calls wait for it; false when
// that did not happen within five seconds.
bool WaitForPendingHandOvers(std::size_t count);

// While it lives, the receiving thread of `port`, once it has stopped receiving, runs `meanwhile`
// and then stays until one more call has been handed over (at most five seconds), so the listener's
// destruction is still waiting for it when that call arrives. Create it while no listener is bound,
// and let it go only when none is.
class HoldStoppedReceiver {
public:
    HoldStoppedReceiver(std::uint16_t port, std::function<void()> meanwhile);
    ~HoldStoppedReceiver();
    HoldStoppedReceiver(const HoldStoppedReceiver&) = delete;
    HoldStoppedReceiver& operator=(const HoldStoppedReceiver&) = delete;
};
