// What an interrupted run (Ctrl-C, SIGTERM, SIGHUP) leaves in order on its way out: the one
// file being written under a temporary name is removed, so no half-written sheet or PDF stays
// beside the finished ones; a helper program we started (LibreOffice) is ended with all its
// children, and its scratch folder removed, so nothing of ours outlives us.
#pragma once
#include <string>

namespace tilvorn {

/// Makes path the file being written; an empty path clears it. Paths beyond the room kept for
/// a signal handler (4095 bytes) are not registered.
void RegisterPartFile(const std::string& path);

/// Removes the registered file, if any, and clears it. Async-signal-safe: only unlink(2) on a
/// fixed buffer, so a signal handler may call it.
void RemovePartFile() noexcept;

/// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the registered file, end the
/// registered child group and remove the registered scratch folder, and then end the process by
/// the same signal, as the default action would.
void RemovePartFileOnInterrupt();

/// Makes groupId the process group (of a child started in a session of its own) that an
/// interrupt ends with SIGKILL; 0 clears it.
void RegisterChildGroup(int groupId);
/// Makes path the folder an interrupt removes with all it holds; "" clears it. Paths beyond
/// 4095 bytes are not registered.
void RegisterScratchFolder(const std::string& path);
/// What the handlers do besides removing the file: ends the registered group, then removes the
/// registered folder (through rm, started and waited for with async-signal-safe calls only).
void EndChildrenAndScratch() noexcept;

/// Registers a child process group for as long as it lives.
class TChildGroupScope {
public:
    explicit TChildGroupScope(int groupId) { RegisterChildGroup(groupId); }
    ~TChildGroupScope() { RegisterChildGroup(0); }
    TChildGroupScope(const TChildGroupScope&) = delete;
    TChildGroupScope& operator=(const TChildGroupScope&) = delete;
};

/// Registers a scratch folder for as long as it lives.
class TScratchFolderScope {
public:
    explicit TScratchFolderScope(const std::string& path) { RegisterScratchFolder(path); }
    ~TScratchFolderScope() { RegisterScratchFolder({}); }
    TScratchFolderScope(const TScratchFolderScope&) = delete;
    TScratchFolderScope& operator=(const TScratchFolderScope&) = delete;
};

/// Registers a file for as long as it lives.
class TPartFileScope {
public:
    explicit TPartFileScope(const std::string& path) { RegisterPartFile(path); }
    ~TPartFileScope() { RegisterPartFile({}); }
    TPartFileScope(const TPartFileScope&) = delete;
    TPartFileScope& operator=(const TPartFileScope&) = delete;
};

}  // namespace tilvorn
