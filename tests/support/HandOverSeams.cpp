#include "HandOverSeams.h"

#include "GuiHandover.h"
#include "UdpReceiver.h"

#include <chrono>
#include <thread>

namespace {

constexpr auto WaitLimit = std::chrono::seconds(5);
constexpr auto PollInterval = std::chrono::milliseconds(1);

bool pollUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}

} // namespace

bool WaitForPendingHandOvers(std::size_t count) {
    return pollUntil([count] { return GuiHandover::callsPending() >= count; });
}

HoldStoppedReceiver::HoldStoppedReceiver(std::uint16_t port, std::function<void()> meanwhile) {
    UdpReceiver::whenStopped = [port, meanwhile = std::move(meanwhile)](std::uint16_t stopped) {
        if (stopped != port)
            return;
        const std::uint64_t before = GuiHandover::callsHandedOver();
        meanwhile();
        pollUntil([before] { return GuiHandover::callsHandedOver() > before; });
    };
}

HoldStoppedReceiver::~HoldStoppedReceiver() {
    UdpReceiver::whenStopped = nullptr;
}
