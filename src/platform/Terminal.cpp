/*
 * Tells whether descriptor 2 is a terminal; on POSIX a TQuietStandardError points it at /dev/null
 * until destroyed, then restores a saved copy.
 */
#include "platform/Terminal.h"

#ifdef _WIN32
#include <io.h>
#define TILVORN_ISATTY _isatty
#else
#include <fcntl.h>
#include <unistd.h>
#define TILVORN_ISATTY isatty
#endif

#include <cstdio>

namespace tilvorn::platform {

bool StandardErrorIsTerminal() { return TILVORN_ISATTY(2) == 1; }

#ifdef _WIN32
TQuietStandardError::TQuietStandardError() {}
TQuietStandardError::~TQuietStandardError() {}
#else
TQuietStandardError::TQuietStandardError() {
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    // Taking the copy at 3 or above keeps it off descriptors 0 to 2.
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0) ::dup2(nowhere, 2);
    ::close(nowhere);
}

TQuietStandardError::~TQuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
}
#endif

}  // namespace tilvorn::platform
