// Whole files in and out. A file we write appears under its name only when it is complete:
// it is written under a temporary name beside the final one ("NAME.part"), held under an
// exclusive lock while it is written, and renamed at the end. An interrupted run removes it
// (see PartFile.h); one killed outright leaves it unlocked, and the next run that writes the
// same name, or clears the leftovers of its base, takes it away.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tilvorn {

/// A file's bytes, read in one piece (a pipe or the like to its end). EFOpenError when it
/// cannot be opened, EReadError when reading fails.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);

/// True when both names lead to one file: the same path, a hard link, or a symbolic link to
/// it. False when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

/// The temporary name a file is written under: "NAME.part" beside it, or, where that would
/// pass the longest name the folder allows, a short name of the same folder made from the
/// final name ("tilvorn-0123456789abcdef.part"), so every legal final name can be written.
std::string PartFileName(const std::string& fileName);

/// Removes the leftovers of runs that were killed while writing files whose names start with
/// base's file name (in base's folder): temporary files of that prefix and the short ones,
/// that no running writer holds locked. Answers how many were removed.
int RemoveLeftoverPartFiles(const std::string& base);

/// One file being written: created (or a leftover taken over) under PartFileName, locked,
/// registered for removal on interruption; Commit renames it to the final name. Destroyed
/// without Commit, it removes the temporary file and the final name is untouched.
class TAtomicFile {
public:
    /// EFCreateError naming fileName when the temporary file cannot be made, or when another
    /// run is writing the same file right now.
    explicit TAtomicFile(const std::string& fileName);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    /// The open temporary file, for writers that take a stdio stream.
    FILE* Stream() { return file_; }
    /// Notes an error of a writer that writes through Stream (its errno); Commit raises it.
    void Fail(int error) {
        if (!error_) error_ = error;
    }
    /// Appends bytes; EWriteError naming the final file when they cannot be written.
    void Write(const void* data, size_t size);
    /// Flushes, closes and renames the file to its final name: EWriteError or EFCreateError
    /// (the temporary file removed) when any of it fails.
    void Commit();
    /// Removes the temporary file now; the final name is untouched.
    void Discard() noexcept;

    const std::string& FileName() const { return fileName_; }
    const std::string& TemporaryName() const { return temporary_; }

private:
    std::string fileName_, temporary_;
    FILE* file_ = nullptr;
    int error_ = 0;
};

/// Writes size bytes as fileName through a TAtomicFile.
void WriteFileAtomically(const std::string& fileName, const void* data, size_t size);

}  // namespace tilvorn
