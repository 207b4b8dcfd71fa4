// pt-load: the load generator of the benchmarks. It drives a server on loopback and prints its
// figures as one line of key=value pairs.
//
//   pt-load runs --target 127.0.0.1:PORT --connections 64 --seconds 3 --pid PID
//   pt-load refused --target 127.0.0.1:PORT --connections 64 --seconds 3 --pid PID
//   pt-load http --target 127.0.0.1:PORT --connections 64 --seconds 3 --pid PID --pid PID
//   pt-load idle --target 127.0.0.1:PORT --connections 10000 --pid PID
#include "IdleConnections.h"
#include "LoadThread.h"
#include "ProcessStats.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

namespace {

// One object serves all subcommands; idle uses only the target, the connections and the pids.
struct Options {
    std::string target;
    unsigned connections = 64;
    unsigned threads = 2;
    double seconds = 3;
    double warmupSeconds = 0.5;
    std::vector<pid_t> pids;
};

sockaddr_in parseTarget(const std::string& text) {
    const auto colon = text.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (colon == std::string::npos ||
        ::inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        throw CLI::ValidationError("--target", "needs an IPv4 ADDR:PORT, not " + text);
    }
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1))));
    return address;
}

// Thousands of sockets: as many descriptors as the hard limit allows.
void raiseFileLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Raising the soft limit up to the hard one needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::uint32_t percentile(std::vector<std::uint32_t>& values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank),
                     values.end());
    return values[rank];
}

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Runs the load through warmup, the measured window and stop, then prints the sums over all
// threads.
int runLoad(LoadMode mode, const Options& options) {
    const sockaddr_in target = parseTarget(options.target);
    // No more threads than connections, so each has at least one. The clamp needs connections to
    // be 1 or more, which the option's range check ensures.
    const unsigned threadCount = std::clamp(options.threads, 1u, options.connections);
    std::atomic<LoadPhase> phase{LoadPhase::Warmup};
    std::vector<std::unique_ptr<LoadThread>> loads;
    for (unsigned n = 0; n < threadCount; ++n) {
        // The first threads take the remainder: 10 connections on 4 threads become 3, 3, 2 and 2.
        const unsigned share =
            options.connections / threadCount + (n < options.connections % threadCount ? 1 : 0);
        // Spreads the threads' starting points over the source addresses: of 4000, four threads
        // start at 0, 1000, 2000 and 3000.
        loads.push_back(std::make_unique<LoadThread>(
            mode, target, share, n * SourceAddresses::Count / threadCount, phase));
    }
    std::vector<std::jthread> threads;
    std::atomic<bool> broken{false};
    for (auto& load : loads) {
        threads.emplace_back([&load, &broken] {
            // An exception that left the thread function would end the whole process. Here it is
            // reported, the other threads go on, and the exit code shows it.
            try {
                load->run();
            } catch (const std::exception& error) {
                std::cerr << "pt-load: " << error.what() << '\n';
                broken = true;
            }
        });
    }

    sleepSeconds(options.warmupSeconds);
    // The CPU time is read just outside the measured window on both sides, so the work for the
    // counted exchanges falls between the two readings.
    const std::uint64_t cpuBefore = ProcessStats::cpuMicroseconds(options.pids);
    const auto begin = LoadThread::Clock::now();
    phase = LoadPhase::Measure;
    sleepSeconds(options.seconds);
    phase = LoadPhase::Stop;
    const auto end = LoadThread::Clock::now();
    const std::uint64_t cpuAfter = ProcessStats::cpuMicroseconds(options.pids);
    // Joins the threads. This must come before the results are read, because the latency vectors
    // have no lock and belong to their threads until then.
    threads.clear();

    std::uint64_t completed = 0;
    std::uint64_t failed = 0;
    std::vector<std::uint32_t> latencies;
    for (const auto& load : loads) {
        completed += load->completed();
        failed += load->failed();
        latencies.insert(latencies.end(), load->latencies().begin(), load->latencies().end());
    }
    // Uses the time that really passed, since a sleep can last longer than asked.
    const double elapsed = std::chrono::duration<double>(end - begin).count();
    std::printf("completed=%llu failed=%llu seconds=%.3f rate=%.1f",
                static_cast<unsigned long long>(completed), static_cast<unsigned long long>(failed),
                elapsed, static_cast<double>(completed) / elapsed);
    // Without a process there is no CPU time to show, and without a completed exchange the
    // division would be by zero.
    if (!options.pids.empty() && completed > 0) {
        std::printf(" cpu_us_per_conn=%.2f",
                    static_cast<double>(cpuAfter - cpuBefore) / static_cast<double>(completed));
    }
    if (mode == LoadMode::Runs) {
        const std::uint32_t p50 = percentile(latencies, 0.50);
        const std::uint32_t p99 = percentile(latencies, 0.99);
        std::printf(" p50_us=%u p99_us=%u", p50, p99);
    }
    std::printf("\n");
    // Success needs at least one completed exchange, no failure and no thread that broke off.
    return completed > 0 && failed == 0 && !broken ? 0 : 1;
}

// Compares the server's memory before and after the connections are opened. Both baselines must be
// taken before open(), and the connections object must live until the second reading, as its
// destructor closes them.
int measureIdle(const Options& options) {
    const sockaddr_in target = parseTarget(options.target);
    const std::uint64_t filesBefore = ProcessStats::openFiles(options.pids);
    const std::uint64_t residentBefore = ProcessStats::residentBytes(options.pids);
    IdleConnections connections;
    const std::size_t opened = connections.open(target, options.connections);
    const std::uint64_t accepted = waitForAccepted(options.pids, filesBefore, opened);
    // Lets the server finish whatever it does right after an accept.
    sleepSeconds(0.3);
    const std::uint64_t residentAfter = ProcessStats::residentBytes(options.pids);
    // Converted before subtracting because memory can also shrink, and an unsigned difference
    // would wrap.
    const auto growth = static_cast<double>(residentAfter) - static_cast<double>(residentBefore);
    std::printf("opened=%zu accepted=%llu rss_growth_bytes=%.0f bytes_per_conn=%.1f\n", opened,
                static_cast<unsigned long long>(accepted), growth,
                accepted > 0 ? growth / static_cast<double>(accepted) : 0.0);
    // Fails if the server took fewer connections than were opened, as the growth would then be
    // spread over the wrong number.
    return opened == options.connections && accepted >= opened ? 0 : 1;
}

void addCommonOptions(CLI::App& command, Options& options, const char* connectionsHelp) {
    command.add_option("--target", options.target, "server address, IPv4 ADDR:PORT")->required();
    command.add_option("--connections", options.connections, connectionsHelp)
        ->check(CLI::Range(1u, 100000u));
    command.add_option("--pid", options.pids, "a server process to measure; repeatable");
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Load generator for the benchmarks; every connection goes to loopback."};
    // Exactly one subcommand must be given; the choice of mode below relies on it.
    app.require_subcommand(1);
    Options options;
    CLI::App* runs = app.add_subcommand("runs", "test runs: four pings each, half-close, wait");
    CLI::App* refused =
        app.add_subcommand("refused", "test runs the server refuses: read the notice until closed");
    CLI::App* http = app.add_subcommand("http", "HTTP/1.0 GET, read until closed");
    CLI::App* idle = app.add_subcommand("idle", "open connections, hold them, measure RSS");
    // The three load commands write to the same Options, which is no conflict as only one of them
    // is parsed.
    for (CLI::App* load : {runs, refused, http}) {
        addCommonOptions(*load, options, "exchanges kept in flight");
        load->add_option("--threads", options.threads, "generator threads")
            ->check(CLI::Range(1u, 64u));
        load->add_option("--seconds", options.seconds, "length of the measured window")
            ->check(CLI::Range(0.1, 60.0));
        load->add_option("--warmup-seconds", options.warmupSeconds, "load before measuring")
            ->check(CLI::Range(0.0, 10.0));
    }
    addCommonOptions(*idle, options, "connections to hold");
    CLI11_PARSE(app, argc, argv);

    // Comes before any socket is opened, since idle may need up to 100000 descriptors.
    raiseFileLimit();
    try {
        if (idle->parsed()) {
            return measureIdle(options);
        }
        // Http needs no test of its own: with idle handled above, it is the only one left.
        const LoadMode mode = runs->parsed()      ? LoadMode::Runs
                              : refused->parsed() ? LoadMode::Refused
                                                  : LoadMode::Http;
        return runLoad(mode, options);
    } catch (const std::exception& error) {
        std::cerr << "pt-load: " << error.what() << '\n';
        // Sets a run that could not be carried out apart from one that finished with bad results,
        // which returns 1.
        return 2;
    }
}
