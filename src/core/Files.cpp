#include "core/Files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/PartFile.h"

namespace tilvorn {

namespace {

constexpr const char* kPartSuffix = ".part";
constexpr const char* kShortPrefix = "tilvorn-";
constexpr size_t kHashDigits = 16;

// The folder part of a path with its slash ("" for a bare name) and the name after it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// FNV-1a: the same name gives the same short name in every run, so a leftover is taken over.
std::string NameHash(const std::string& name) {
    uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
    char text[kHashDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

size_t LongestName(const std::string& folder) {
    const long most = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return most > 0 ? size_t(most) : 255;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "tilvorn-" and sixteen hexadecimal digits, then ".part".
bool IsShortPartName(const std::string& name) {
    const size_t prefix = std::strlen(kShortPrefix);
    if (name.size() != prefix + kHashDigits + std::strlen(kPartSuffix) || name.compare(0, prefix, kShortPrefix) != 0)
        return false;
    for (size_t i = prefix; i < prefix + kHashDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return EndsWith(name, kPartSuffix);
}

// Opens path and takes its lock without waiting: -1 when it cannot be opened, or another
// writer holds it (errno EWOULDBLOCK).
int OpenLocked(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Whether fd is still the file under path (a cleaner may have removed it in between).
bool StillNamed(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file) throw EFOpenError(Format("Cannot open file \"%s\".", fileName));
    // A file of known size in one read; a pipe or the like byte by byte to its end.
    const std::streamoff size = file.tellg();
    if (size > 0 && file.seekg(0)) {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        file.read(reinterpret_cast<char*>(bytes.data()), size);
        if (file.bad()) throw EReadError(Format("Cannot read file \"%s\".", fileName));
        bytes.resize(static_cast<size_t>(file.gcount()));
        return bytes;
    }
    file.clear();
    file.seekg(0);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
        first.st_ino == second.st_ino;
}

std::string PartFileName(const std::string& fileName) {
    const auto [folder, name] = SplitPath(fileName);
    if (name.size() + std::strlen(kPartSuffix) <= LongestName(folder)) return fileName + kPartSuffix;
    return folder + kShortPrefix + NameHash(name) + kPartSuffix;
}

int RemoveLeftoverPartFiles(const std::string& base) {
    const auto [folder, prefix] = SplitPath(base);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const bool ours =
            (name.compare(0, prefix.size(), prefix) == 0 && EndsWith(name, kPartSuffix)) || IsShortPartName(name);
        if (!ours) continue;
        const std::string path = folder + name;
        const int fd = OpenLocked(path, O_RDONLY);
        if (fd < 0) continue;  // gone, or a running writer holds it
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && StillNamed(fd, path) && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

TAtomicFile::TAtomicFile(const std::string& fileName) : fileName_(fileName), temporary_(PartFileName(fileName)) {
    int fd = -1;
    // Registered before it exists: an interrupt from the moment it is made removes it.
    RegisterPartFile(temporary_);
    // A leftover under the same name is taken over; one removed by a cleaner between opening
    // and locking is opened again.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = OpenLocked(temporary_, O_WRONLY | O_CREAT);
        if (fd < 0) {
            const int error = errno;
            RegisterPartFile({});  // another run's file, or none: not ours to remove
            if (error == EWOULDBLOCK)
                throw EFCreateError(
                    Format("Cannot create file \"%s\". Another run is writing it at this moment.", fileName));
            throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, std::strerror(error)));
        }
        if (!StillNamed(fd, temporary_)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        RegisterPartFile({});
        throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, std::strerror(ENOENT)));
    }
    if (::ftruncate(fd, 0) != 0 || !(file_ = ::fdopen(fd, "wb"))) {
        const int error = errno;
        ::close(fd);
        Discard();
        throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, std::strerror(error)));
    }
}

TAtomicFile::~TAtomicFile() {
    if (file_) Discard();
}

void TAtomicFile::Write(const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, file_) != size) {
        const int error = errno ? errno : EIO;
        Discard();
        throw EWriteError(Format("Cannot write file \"%s\". %s", fileName_, std::strerror(error)));
    }
}

void TAtomicFile::Commit() {
    int error = error_;
    if (!error && std::fflush(file_) != 0) error = errno ? errno : EIO;
    if (error) {
        Discard();
        throw EWriteError(Format("Cannot write file \"%s\". %s", fileName_, std::strerror(error)));
    }
    // Renamed while still locked, so no cleaner takes it in between.
    if (std::rename(temporary_.c_str(), fileName_.c_str()) != 0) {
        error = errno;
        Discard();
        throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName_, std::strerror(error)));
    }
    RegisterPartFile({});
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) throw EWriteError(Format("Cannot write file \"%s\". %s", fileName_, std::strerror(errno)));
}

void TAtomicFile::Discard() noexcept {
    // The name goes first, while the lock still holds it.
    ::unlink(temporary_.c_str());
    RegisterPartFile({});
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void WriteFileAtomically(const std::string& fileName, const void* data, size_t size) {
    TAtomicFile file(fileName);
    file.Write(data, size);
    file.Commit();
}

}  // namespace tilvorn
