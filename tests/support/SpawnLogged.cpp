/*
 * Starts a child process with its input empty and its output and errors collected in one log file,
 * and copies this process's environment for callers to pass on or change first.
 */
#include "SpawnLogged.h"

#include "Descriptor.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace {

Descriptor openOrThrow(const std::string& path, int flags) {
    // The mode counts only when the call creates the file, which is then its owner's alone.
    Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    return fd;
}

} // namespace

ChildProcess spawnLogged(const std::vector<std::string>& command,
                         std::vector<std::string> environment, const std::string& logPath) {
    const Descriptor nothing = openOrThrow("/dev/null", O_RDONLY);
    const Descriptor log = openOrThrow(logPath, O_WRONLY | O_CREAT | O_TRUNC);
    // One descriptor serves both streams, so they share a file position and do not overwrite each
    // other.
    return ChildProcess(command, {.input = nothing.get(),
                                  .output = log.get(),
                                  .errors = log.get(),
                                  .environment = std::move(environment)});
}

std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> environment;
    // `environ` ends with a null pointer.
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back(*variable);
    return environment;
}
