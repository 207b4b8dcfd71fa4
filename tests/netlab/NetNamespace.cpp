/*
 * Makes, uses and removes a namespace by running the `ip` program, with `nft` run inside through
 * exec(). Failures come as exceptions from RunLabCommand(), except in remove(), which reports
 * false so that the destructor can call it.
 */
#include "NetNamespace.h"

#include "LabCommand.h"

#include <signal.h>

#include <sstream>

NetNamespace::NetNamespace(std::string name)
    : name_(std::move(name)) {
    RunLabCommand({"ip", "netns", "add", name_});
    try {
        ip({"link", "set", "lo", "up"});
    } catch (...) {
        // No destructor runs after a throwing constructor, so the namespace just added would stay
        // behind.
        remove(name_);
        throw;
    }
}

NetNamespace::~NetNamespace() {
    remove(name_);
}

std::string NetNamespace::path() const {
    return "/run/netns/" + name_;
}

void NetNamespace::ip(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"ip", "-n", name_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunLabCommand(command);
}

std::string NetNamespace::exec(const std::vector<std::string>& command,
                               const std::string& input) const {
    std::vector<std::string> inside{"ip", "netns", "exec", name_};
    inside.insert(inside.end(), command.begin(), command.end());
    return RunLabCommand(inside, input);
}

std::string NetNamespace::nft(const std::string& script) const {
    // The script goes in through standard input ("-"); the echo with handles is what NftRule reads
    // its handle from.
    return exec({"nft", "--echo", "--handle", "-f", "-"}, script);
}

bool NetNamespace::remove(const std::string& name) {
    // Processes left inside (a server whose test was killed) would keep the namespace alive.
    std::string pids;
    // Listing fails when there is no such namespace, and then there is nothing to kill or delete.
    try {
        pids = RunLabCommand({"ip", "netns", "pids", name});
    } catch (const std::exception&) {
        return false;
    }
    std::istringstream list(pids);
    for (pid_t pid = 0; list >> pid;)
        ::kill(pid, SIGKILL);
    // Gives false as well when another process deleted it since the listing.
    return TryLabCommand({"ip", "netns", "delete", name});
}
