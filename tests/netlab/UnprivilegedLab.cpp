// Without root, the lab's tests run as root of a user namespace of their own: before main, the
// test program starts itself again under `unshare --user --net --mount --map-root-user`, where it
// may make network namespaces, nested inside that one. Its own mount namespace gets an empty
// /run/netns, so its labs are seen by no one else and go with it. Where the kernel allows no user
// namespace, it runs on as it is and the lab's tests are skipped with the reason.
#include "ProgramRun.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* NestedMark = "PT_NETLAB_USER_NAMESPACE";
const std::vector<std::string> Unshare{"unshare",         "--user",        "--net",  "--mount",
                                       "--map-root-user", "--propagation", "private"};

std::vector<std::string> ownCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
}

bool userNamespacesWork() {
    std::vector<std::string> probe = Unshare;
    probe.push_back("true");
    try {
        return ProgramRun::run(probe).exitCode == 0;
    } catch (const std::exception&) {
        return false;
    }
}

void startAgainInAUserNamespace() {
    std::vector<std::string> command = Unshare;
    command.push_back("--");
    command.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    const std::vector<std::string> own = ownCommandLine();
    command.insert(command.end(), own.begin() + (own.empty() ? 0 : 1), own.end());
    std::vector<char*> argv;
    for (auto& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::setenv(NestedMark, "1", 1);
    ::execvp(argv[0], argv.data());
    std::perror("cannot start the lab's tests in a user namespace");
    ::unsetenv(NestedMark);
}

// The initial user namespace maps every user id to itself; a namespace of our own maps one.
bool inAUserNamespaceOfOurOwn() {
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 0, outside = 0, count = 0;
    return map >> inside >> outside >> count && count != 4294967295UL;
}

// `ip netns` keeps its names in /run/netns; here, one of this process's own.
void mountOwnNetnsDirectory() {
    const bool exists = std::filesystem::is_directory("/run/netns");
    const char* target = exists ? "/run/netns" : "/run";
    if (::mount("none", target, "tmpfs", 0, "mode=0755") != 0)
        return std::perror("cannot mount a namespace directory of its own");
    if (!exists)
        std::filesystem::create_directory("/run/netns");
}

[[maybe_unused]] const bool entered = [] {
    // The mark alone is not enough: the host's own /run/netns must never be covered.
    if (std::getenv(NestedMark) != nullptr && inAUserNamespaceOfOurOwn()) {
        mountOwnNetnsDirectory();
        return true;
    }
    if (::geteuid() != 0 && userNamespacesWork())
        startAgainInAUserNamespace();
    return false;
}();

} // namespace
