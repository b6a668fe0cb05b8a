#include "core/PartFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tilvorn {

namespace {

// The handler reads the path only while `registered` is set; it is cleared before the buffer
// changes, so a signal in between sees no path instead of half of one.
char partPath[4096];
std::atomic<bool> registered{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is read in a signal handler");

std::atomic<int> childGroup{0};
char scratchPath[4096];
std::atomic<bool> scratchRegistered{false};

// A fork without the library's fork handlers, which a signal handler may not run.
pid_t ForkInHandler() noexcept {
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    return ::_Fork();
#else
    return ::fork();
#endif
}

// Runs rm -rf on the folder and waits for it; nothing here but async-signal-safe calls.
void RemoveFolderTree(const char* path) noexcept {
    const pid_t remover = ForkInHandler();
    if (remover == 0) {
        const char* const arguments[] = {"rm", "-rf", "--", path, nullptr};
        ::execv("/bin/rm", const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    if (remover > 0) {
        int status = 0;
        while (::waitpid(remover, &status, 0) < 0 && errno == EINTR) {}
    }
}

void OnInterrupt(int signalNumber) {
    RemovePartFile();
    EndChildrenAndScratch();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

void RegisterPartFile(const std::string& path) {
    registered.store(false);
    if (path.empty() || path.size() >= sizeof partPath) return;
    std::memcpy(partPath, path.c_str(), path.size() + 1);
    registered.store(true);
}

void RemovePartFile() noexcept {
    if (registered.exchange(false)) ::unlink(partPath);
}

void RegisterChildGroup(int groupId) { childGroup.store(groupId > 0 ? groupId : 0); }

void RegisterScratchFolder(const std::string& path) {
    scratchRegistered.store(false);
    if (path.empty() || path.size() >= sizeof scratchPath) return;
    std::memcpy(scratchPath, path.c_str(), path.size() + 1);
    scratchRegistered.store(true);
}

void EndChildrenAndScratch() noexcept {
    const int errorBefore = errno;
    if (const int group = childGroup.exchange(0)) ::kill(-pid_t(group), SIGKILL);
    if (scratchRegistered.exchange(false)) RemoveFolderTree(scratchPath);
    errno = errorBefore;
}

void RemovePartFileOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

}  // namespace tilvorn
