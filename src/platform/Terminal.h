// Standard error as the program uses it: whether it is a terminal (progress lines are drawn
// only for a person), and kept quiet while a library that prints its own complaints runs.
#pragma once

namespace tilvorn::platform {

/// True when standard error goes to a terminal rather than a file or a pipe.
bool StandardErrorIsTerminal();

/// While it lives, what is written to the standard error file (by a decoding library's own
/// messages, say) goes nowhere; the error that reaches the user says what went wrong. Not for
/// threads that report on standard error meanwhile.
class TQuietStandardError {
public:
    TQuietStandardError();
    ~TQuietStandardError();
    TQuietStandardError(const TQuietStandardError&) = delete;
    TQuietStandardError& operator=(const TQuietStandardError&) = delete;

private:
    int saved_ = -1;
};

}  // namespace tilvorn::platform
