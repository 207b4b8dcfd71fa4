// The lab itself: it stays inside its networks, leaves nothing behind, and refuses to start where
// it could collide with the host's own network.
#include "ChildProcess.h"
#include "HomeNetwork.h"
#include "LabCommand.h"
#include "LabNames.h"
#include "NamespaceScope.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>

#include <fstream>
#include <set>
#include <sstream>

namespace {

using testing::HasSubstr;

std::set<std::string> namespaceNames() {
    std::istringstream list(RunLabCommand({"ip", "netns", "list"}));
    std::set<std::string> names;
    for (std::string line; std::getline(list, line);)
        names.insert(line.substr(0, line.find(' ')));
    return names;
}

std::string interfacesOfThisNamespace() {
    return RunLabCommand({"ip", "-o", "link", "show"});
}

// A process id that no process has any more.
pid_t endedProcess() {
    ChildProcess child({"true"}, {});
    const pid_t pid = child.pid();
    child.wait();
    return pid;
}

std::string commandOf(qint64 pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    comm >> command;
    return command;
}

class LabTest : public testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = Lab::unavailableReason())
            GTEST_SKIP() << *reason;
    }
};

} // namespace

TEST_F(LabTest, RoutesNothingOutOfItsNetworks) {
    const HomeNetwork home;
    const std::vector<Ipv4Prefix> own{Ipv4Prefix("198.51.100.0/24"), Ipv4Prefix("203.0.113.0/24"),
                                      Ipv4Prefix("100.64.0.0/24"), Ipv4Prefix("198.18.0.0/24"),
                                      Ipv4Prefix("127.0.0.0/8")};
    for (const auto& host :
         {HomeNetwork::Pc, HomeNetwork::Lan2, HomeNetwork::Router, HomeNetwork::Server,
          HomeNetwork::ServerB, HomeNetwork::Balancer, HomeNetwork::CarrierNat,
          HomeNetwork::CgnRouter, HomeNetwork::PcBehindCgn}) {
        std::istringstream routes(
            home.host(host).exec({"ip", "-4", "route", "show", "table", "all"}));
        for (std::string line; std::getline(routes, line);) {
            EXPECT_FALSE(line.starts_with("default")) << host.name << ": " << line;
            std::istringstream words(line);
            std::string destination;
            words >> destination;
            if (destination == "local" || destination == "broadcast")
                words >> destination;
            const Ipv4Prefix routed(destination == "default" ? "0.0.0.0/0" : destination);
            EXPECT_TRUE(
                std::any_of(own.begin(), own.end(),
                            [&](const Ipv4Prefix& network) { return network.contains(routed); }))
                << host.name << ": " << line;
        }
    }
}

TEST_F(LabTest, RemovesEverythingItMadeWhenItGoes) {
    // Other test processes may make and remove labs meanwhile: only this process's count.
    const std::string ownLabs = "ptlab-" + std::to_string(::getpid()) + "-";
    const auto ownNamespaces = [&] {
        std::set<std::string> own;
        for (const std::string& name : namespaceNames())
            if (name.starts_with(ownLabs))
                own.insert(name);
        return own;
    };
    const std::string interfaces = interfacesOfThisNamespace();
    {
        const HomeNetwork home;
        EXPECT_TRUE(ownNamespaces().contains(home.host(HomeNetwork::Pc).name()));
        // A program left running on a host does not keep the host.
        home.host(HomeNetwork::Server).exec({"sh", "-c", "sleep 60 >/dev/null 2>&1 &"});
    }
    EXPECT_EQ(ownNamespaces(), std::set<std::string>());
    EXPECT_EQ(interfacesOfThisNamespace(), interfaces);
}

TEST_F(LabTest, SweepsTheLabsOfEndedProcessesOnly) {
    const std::string live = NewLabPrefix() + "pc";
    const NetNamespace running(live);
    // What a killed test leaves: a lab namespace with a program still running inside. Named only
    // once the program is in it, as other test processes may sweep at any moment.
    std::optional<ChildProcess> leftRunning;
    ASSERT_NO_THROW(leftRunning.emplace(std::vector<std::string>{"unshare", "--net", "sleep", "60"},
                                        ChildProcess::Start{}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandOf(leftRunning->pid()) == "sleep"; }));
    const std::string stale = "ptlab-" + std::to_string(endedProcess()) + "-0-pc";
    RunLabCommand({"ip", "netns", "attach", stale, std::to_string(leftRunning->pid())});

    SweepStaleLabs();

    EXPECT_TRUE(leftRunning->waitFor(std::chrono::milliseconds(5000)));
    const std::set<std::string> names = namespaceNames();
    EXPECT_FALSE(names.contains(stale));
    EXPECT_TRUE(names.contains(live));
}

TEST_F(LabTest, RefusesNetworksOutsideItsRangesOrRoutedOnTheHost) {
    const HomeNetwork home;
    // Seen from pc, the home LAN is routed: a lab started there must not use it.
    const NamespaceScope onPc(home.host(HomeNetwork::Pc));
    try {
        Lab lab({Ipv4Prefix("198.18.0.0/24"), Ipv4Prefix("198.51.100.128/25")});
        ADD_FAILURE() << "a lab started on a routed network";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("198.51.100.128/25, which the host already routes"));
    }
    EXPECT_THROW(Lab({Ipv4Prefix("10.0.0.0/24")}), std::runtime_error);
    EXPECT_THROW(Lab({Ipv4Prefix("100.0.0.0/8")}), std::runtime_error);
    Lab unrouted({Ipv4Prefix("198.18.0.0/24")});
    unrouted.addHost("a");
    EXPECT_THROW(unrouted.link({"a", "eth0", "198.18.0.1/24"}, {"a", "eth1", "203.0.113.99/24"}),
                 std::logic_error);
}
