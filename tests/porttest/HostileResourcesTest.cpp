// A test run in a process that has no file descriptor left, as when something else in it leaks
// them: every socket the run needs fails, and the run must still warn and end.
#include "Descriptor.h"
#include "TestRunFixture.h"

#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace {

const char* const Failed = "[FAILED]";

// Takes every file descriptor the process may still open, and gives them back when destroyed. The
// soft limit is lowered first, so only a few are needed. Under ASan+UBSan, SanitizerPipe.cpp still
// lets the sanitizer's own pipes through.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = std::min(saved_.rlim_cur, highestOpen() + Headroom);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (Descriptor fd; (fd = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)));)
            held_.push_back(std::move(fd));
    }
    ~NoFreeDescriptors() {
        held_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

    bool exhausted() const { return errno == EMFILE && !held_.empty(); }

private:
    static constexpr rlim_t Headroom = 64;

    static rlim_t highestOpen() {
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        return static_cast<rlim_t>(highest);
    }

    rlimit saved_{};
    std::vector<Descriptor> held_;
};

class HostileResources : public TestRunFixture {
protected:
    HostileResources() { shortenTimeout(); }
};

TEST_F(HostileResources, WithoutFreeDescriptorsTheRunWarnsAndStillEnds) {
    // No server is needed: without a descriptor, no connection can even be tried.
    pointAt(8585);
    setPortTexts({expand("{A}"), "", "", ""});
    {
        const NoFreeDescriptors taken;
        ASSERT_TRUE(taken.exhausted());
        mainWindow.GoClick();
    }
    EXPECT_TRUE(mainWindow.TCPTimeout->isActive()) << "the run never reached its timeout";
    ASSERT_TRUE(waitForTimeout());

    EXPECT_EQ(warnings(),
              expandAll({"Failed to bind port {A}. Another application probably has control.",
                         "Failed to connect to TCP server at Olvarix"}));
    expectOutcome({"Connecting to server..."}, {}, {Failed, "", "", ""});
}

} // namespace
