// Linked into tests that take every file descriptor under ASan+UBSan. UBSan checks the type of an
// object it has not met before by copying the vtable's start through a pipe; without a free
// descriptor that fails, and it reports the object as a fault. This definition of pipe() comes
// before the C library's for every caller in the process: it gives the sanitizer's own pipes two
// descriptors above the limit, which nothing else can take, and leaves every other caller as is.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int realPipe(int fds[2]) {
    return static_cast<int>(::syscall(SYS_pipe2, fds, 0));
}

bool calledFromSanitizer(const void* returnAddress) {
    Dl_info caller{};
    return ::dladdr(returnAddress, &caller) != 0 && caller.dli_fname != nullptr &&
           (std::strstr(caller.dli_fname, "libubsan") != nullptr ||
            std::strstr(caller.dli_fname, "libasan") != nullptr);
}

// Raises the soft limit by the pipe's two descriptors for the one call, then lowers it again;
// the descriptors stay usable above the lowered limit until the sanitizer closes them.
int pipeAboveTheLimit(int fds[2]) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur + 2 > limit.rlim_max) {
        errno = EMFILE;
        return -1;
    }
    rlimit raised = limit;
    raised.rlim_cur += 2;
    ::setrlimit(RLIMIT_NOFILE, &raised);
    const int result = realPipe(fds);
    const int error = errno;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    errno = error;
    return result;
}

} // namespace

extern "C" int pipe(int fds[2]) {
    const int result = realPipe(fds);
    if (result == 0 || errno != EMFILE || !calledFromSanitizer(__builtin_return_address(0)))
        return result;
    return pipeAboveTheLimit(fds);
}
