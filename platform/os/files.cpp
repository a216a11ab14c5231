#include "platform/os/files.h"

#include "platform/os/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// Following more links than this is taken for a loop, as the kernel does.
constexpr int MaxLinkHops = 40;

FileStepHook StepHook = nullptr;

// False, with errno set, when the test hook fails the step.
bool Step(FileStep step) {
    if (!StepHook) return true;
    const int error = StepHook(step);
    if (error == 0) return true;
    errno = error;
    return false;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

std::string DescribeMode(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a named pipe (FIFO)";
    if (S_ISCHR(mode)) return "it is a character device";
    if (S_ISBLK(mode)) return "it is a block device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a regular file";
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with its existing folders resolved the Windows way, also for a
// file that does not exist yet.
std::string ResolveForWriting(const std::string& path) {
    const std::string resolved = ResolvePath(path);
    struct stat st;
    if (::lstat(resolved.c_str(), &st) == 0) return resolved;
    const std::string folder = ExtractFilePath(path);
    if (folder.empty()) return resolved;
    std::string name = ExtractFileName(path);
    return ResolvePath(folder) + name;
}

// The file that path finally names once symbolic links are followed (it may
// not exist yet); false on a loop.
bool FollowLinks(std::string path, std::string& target) {
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        std::string link(4096, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) {
            target = path;
            return true;
        }
        link.resize(static_cast<size_t>(length));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    return false;
}

// One file of a set on its way: where it goes and its written temporary.
struct PendingFile {
    std::string Target;
    std::string Temporary;
};

void RemoveTemporaries(const std::vector<PendingFile>& pending) {
    for (const PendingFile& file : pending)
        if (!file.Temporary.empty()) ::unlink(file.Temporary.c_str());
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        if (!Step(FileStep::Write)) return false;
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Writes bytes to a new temporary file beside target, with the mode (and,
// where allowed, the owner) of the file it replaces, and flushes it to the
// disk. False with a reason; nothing is left behind then.
bool WriteTemporary(const std::string& target, std::string_view bytes, std::string& temporary,
                    std::string& error) {
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) {
        error = "cannot replace " + target + ": " + DescribeMode(old.st_mode);
        return false;
    }
    const std::string folder = FolderOf(target);
    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device random;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        temporary = folder + "/." + name + "." + suffix + ".tmp";
        // 0666 less the umask: the mode a new file gets.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error =
            "cannot create a temporary file in " + folder + " to write " + target + ": " + ErrorText(errno);
        temporary.clear();
        return false;
    }
    if (replacing) {
        // The owner first: changing it may clear the set-id bits that the mode then restores.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)!::fchmod(fd, old.st_mode & 07777);
    }
    const bool written = WriteAll(fd, bytes) && Step(FileStep::SyncFile) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = "cannot write " + target + ": " + ErrorText(written ? errno : writeError);
        ::unlink(temporary.c_str());
        temporary.clear();
        return false;
    }
    return true;
}

// DescribeNonRegularFile of a path already resolved.
std::string DescribeResolved(const std::string& resolved) {
    struct stat st;
    if (::stat(resolved.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ELOOP) return "a loop of symbolic links";
        struct stat link;
        if (error == ENOENT && ::lstat(resolved.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return "a symbolic link to a missing file";
        if (error == ENOENT || error == ENOTDIR) return "no such file";
        return ErrorText(error);
    }
    return S_ISREG(st.st_mode) ? std::string() : DescribeMode(st.st_mode);
}

} // namespace

std::string FormatByteCount(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // Whole numbers without a decimal: "64 MB", not "64.0 MB".
    if (value == static_cast<double>(static_cast<uint64_t>(value)) || value >= 100)
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string& reason,
                   bool* notAFile) {
    const std::string resolved = ResolvePath(path);
    struct stat st;
    if (resolved.empty() || ::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = resolved.empty() ? "no file name" : DescribeResolved(resolved);
        if (reason.empty()) reason = "it cannot be read";
        if (notAFile) *notAFile = true;
        return false;
    }
    const auto tooLarge = [&](uint64_t size) {
        reason = "it is " + FormatByteCount(size) + ", more than the " + FormatByteCount(maxBytes) +
                 " such a file may have";
        return false;
    };
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > maxBytes) return tooLarge(size);
    // Not blocking: should the path have become a pipe since the look, the
    // open must not wait for a writer.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = ErrorText(errno);
        return false;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        reason = DescribeMode(opened.st_mode);
        ::close(fd);
        return false;
    }
    std::string text;
    bool ok = true;
    try {
        // The size the file has now, then whatever it grew by (files of
        // /proc say 0), up to one byte past the limit to see that it passed.
        // Room for the first look past the end is reserved with the file, so
        // that look does not move (and for a moment double) the whole text.
        text.reserve(static_cast<size_t>(size + std::min<uint64_t>(65536, maxBytes + 1 - size)));
        text.resize(static_cast<size_t>(size));
        size_t done = 0;
        for (;;) {
            if (done == text.size()) {
                if (text.size() > maxBytes) break;
                text.resize(text.size() + std::min<uint64_t>(65536, maxBytes + 1 - text.size()));
            }
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                reason = ErrorText(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        text.resize(done);
    } catch (const std::bad_alloc&) {
        reason = "there is not enough memory to read its " + FormatByteCount(size);
        ok = false;
    }
    ::close(fd);
    if (!ok) return false;
    if (text.size() > maxBytes) return tooLarge(text.size());
    bytes = std::move(text);
    return true;
}

bool WriteFilesAtomically(const std::vector<FileToWrite>& files, std::string& error) {
    std::vector<PendingFile> pending;
    pending.reserve(files.size());
    for (const FileToWrite& file : files) {
        PendingFile next;
        if (!FinalWritePath(file.Path, next.Target, error) ||
            !WriteTemporary(next.Target, file.Bytes, next.Temporary, error)) {
            RemoveTemporaries(pending);
            return false;
        }
        pending.push_back(std::move(next));
    }
    std::set<std::string> folders;
    std::string replaced;
    for (size_t i = 0; i < pending.size(); ++i) {
        PendingFile& file = pending[i];
        if (!Step(FileStep::Rename) || ::rename(file.Temporary.c_str(), file.Target.c_str()) != 0) {
            error = "cannot replace " + file.Target + ": " + ErrorText(errno);
            if (!replaced.empty()) error += " (already replaced: " + replaced + ")";
            RemoveTemporaries(
                std::vector<PendingFile>(pending.begin() + static_cast<std::ptrdiff_t>(i), pending.end()));
            std::string ignored;
            for (const std::string& folder : folders) SyncFolder(folder, ignored);
            return false;
        }
        replaced += (replaced.empty() ? "" : ", ") + file.Target;
        folders.insert(FolderOf(file.Target));
    }
    for (const std::string& folder : folders)
        if (!SyncFolder(folder, error)) {
            error = "replaced " + replaced + ", but " + error + ": the new content may not survive a crash";
            return false;
        }
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
    return WriteFilesAtomically({FileToWrite{path, bytes}}, error);
}

bool FinalWritePath(const std::string& path, std::string& target, std::string& error) {
    if (FollowLinks(ResolveForWriting(path), target)) return true;
    error = "cannot write " + path + ": a loop of symbolic links";
    return false;
}

bool WriteTemporaryFile(const std::string& target, std::string_view bytes, std::string& temporary,
                        std::string& error) {
    return WriteTemporary(target, bytes, temporary, error);
}

bool RenameFile(const std::string& from, const std::string& to, std::string& error) {
    if (Step(FileStep::Rename) && ::rename(from.c_str(), to.c_str()) == 0) return true;
    error = "cannot rename " + from + " to " + to + ": " + ErrorText(errno);
    return false;
}

bool SyncFolder(const std::string& folder, std::string& error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = fd >= 0 && Step(FileStep::SyncFolder) && (::fsync(fd) == 0 || errno == EINVAL);
    const int syncError = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) error = "cannot flush the folder " + folder + " to the disk: " + ErrorText(syncError);
    return synced;
}

void SetFileStepHookForTesting(FileStepHook hook) {
    StepHook = hook;
}

std::string DescribeNonRegularFile(const std::string& path) {
    return DescribeResolved(ResolvePath(path));
}

} // namespace os
