#include "editor/core/tracksave.h"

#include "platform/os/asciitext.h"
#include "platform/os/paths.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view JournalHeading = "trackedit save journal 1";
constexpr size_t MaxJournalBytes = 16 * 1024;
constexpr size_t MaxJournalEntries = 64;
constexpr size_t HexDigits = 8;

std::string Reason(int error) {
    return std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsHex(std::string_view text) {
    if (text.size() != HexDigits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A file name the journal may hold: one name in the folder, nothing that
// leads out of it.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// "XXXXXXXX" of a temporary ".NAME.XXXXXXXX.tmp" beside target.
std::string SuffixOf(const std::string& temporary, const std::string& target) {
    return NameOf(temporary).substr(NameOf(target).size() + 2, HexDigits); // after "." NAME "."
}

std::string TemporaryOf(const std::string& target, std::string_view suffix) {
    return FolderOf(target) + "/." + NameOf(target) + "." + std::string(suffix) + ".tmp";
}

// A temporary of the writer for a text file or a journal, left in a folder by
// a save that never finished: ".NAME.txt.XXXXXXXX.tmp" or the journal's.
bool IsLeftover(std::string_view name) {
    constexpr std::string_view tail = ".tmp";
    if (name.size() < 1 + 1 + HexDigits + tail.size() || name[0] != '.' ||
        name.substr(name.size() - tail.size()) != tail)
        return false;
    const std::string_view inner = name.substr(1, name.size() - 1 - tail.size()); // NAME.XXXXXXXX
    const size_t dot = inner.size() - HexDigits - 1;
    if (inner[dot] != '.' || !IsHex(inner.substr(dot + 1))) return false;
    const std::string_view stem = inner.substr(0, dot);
    return stem == SaveJournalName ||
           (stem.size() > 4 && os::SameTextAscii(stem.substr(stem.size() - 4), ".txt"));
}

// The folder's lock for one save or finish, held while the object lives.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& folder) {
        Fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0) {
            Error = "cannot open the folder " + folder + ": " + Reason(errno);
            return;
        }
        while (::flock(Fd, LOCK_EX) != 0)
            if (errno != EINTR) {
                Error = "cannot lock the folder " + folder + ": " + Reason(errno);
                return;
            }
    }
    ~TFolderLock() {
        if (Fd >= 0) ::close(Fd);
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    std::string Error; // empty once locked

private:
    int Fd = -1;
};

struct TEntry {
    std::string Name;   // in the folder
    std::string Suffix; // of its temporary
};

// The file a name in folder stands for when saving.
bool TargetOf(const std::string& folder, const std::string& name, TLinks links, std::string& target,
              std::string& error) {
    const std::string path = os::JoinPath(folder, name);
    if (links == TLinks::WriteThrough) return os::FinalWritePath(path, target, error);
    // The name as it is spelled in the folder, the link itself if it is one.
    target = os::JoinPath(folder, NameOf(os::ResolvePath(path)));
    return true;
}

std::string FormatJournal(const std::vector<TEntry>& entries) {
    std::string text = std::string(JournalHeading) + "\n";
    for (const TEntry& entry : entries) text += entry.Suffix + " " + entry.Name + "\n";
    return text + "end\n";
}

// The journal's entries; false for text that is not a whole journal (a
// journal is only ever put in place whole, so such a file is not one).
bool ParseJournal(std::string_view text, std::vector<TEntry>& entries) {
    entries.clear();
    bool first = true, ended = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos || ended) return false;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != JournalHeading) return false;
            first = false;
        } else if (line == "end") {
            ended = true;
        } else {
            if (line.size() < HexDigits + 2 || line[HexDigits] != ' ' || !IsHex(line.substr(0, HexDigits)) ||
                entries.size() == MaxJournalEntries)
                return false;
            const std::string_view name = line.substr(HexDigits + 1);
            if (!IsPlainName(name)) return false;
            entries.push_back({std::string(name), std::string(line.substr(0, HexDigits))});
        }
    }
    return ended;
}

enum class TJournalState { None, Read, Foreign };

// Reads the journal of folder, not following a link in its place.
TJournalState ReadJournal(const std::string& journal, std::vector<TEntry>& entries, std::string& error) {
    struct stat st;
    if (::lstat(journal.c_str(), &st) != 0) {
        if (errno == ENOENT) return TJournalState::None;
        error = "cannot look at " + journal + ": " + Reason(errno);
        return TJournalState::Foreign;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(MaxJournalBytes))
        return TJournalState::Foreign;
    const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + journal + ": " + Reason(errno);
        return TJournalState::Foreign;
    }
    std::string text(MaxJournalBytes + 1, '\0');
    size_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        if (done == text.size()) break;
    }
    ::close(fd);
    text.resize(done);
    return ParseJournal(text, entries) ? TJournalState::Read : TJournalState::Foreign;
}

// Removes the temporaries of saves that never reached their journal.
void RemoveLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir))
        if (IsLeftover(entry->d_name)) leftovers.push_back(os::JoinPath(folder, entry->d_name));
    ::closedir(dir);
    bool removed = false;
    for (const std::string& path : leftovers) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            removed |= ::unlink(path.c_str()) == 0;
    }
    std::string ignored; // what stays is removed next time
    if (removed) os::SyncFolder(folder, ignored);
}

// FinishInterruptedSave with the folder's lock held.
bool FinishLocked(const std::string& folder, TLinks links, std::string& error) {
    const std::string journal = os::JoinPath(folder, SaveJournalName);
    std::vector<TEntry> entries;
    switch (ReadJournal(journal, entries, error)) {
    case TJournalState::None:
        break;
    case TJournalState::Foreign: {
        if (!error.empty()) return false;
        // Not a journal this editor wrote (a crash leaves none half written):
        // there is nothing to finish, and it goes like any leftover.
        struct stat st;
        if (::lstat(journal.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) &&
            ::unlink(journal.c_str()) != 0) {
            error = "cannot remove " + journal + ": " + Reason(errno);
            return false;
        }
        break;
    }
    case TJournalState::Read: {
        std::set<std::string> folders = {folder};
        for (const TEntry& entry : entries) {
            std::string target;
            if (!TargetOf(folder, entry.Name, links, target, error)) return false;
            const std::string temporary = TemporaryOf(target, entry.Suffix);
            struct stat st;
            // A temporary that is gone was renamed before the save stopped.
            if (::lstat(temporary.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (!os::RenameFile(temporary, target, error)) return false;
            folders.insert(FolderOf(target));
        }
        for (const std::string& changed : folders)
            if (!os::SyncFolder(changed, error)) return false;
        if (::unlink(journal.c_str()) != 0) {
            error = "cannot remove " + journal + ": " + Reason(errno);
            return false;
        }
        if (!os::SyncFolder(folder, error)) return false;
        break;
    }
    }
    RemoveLeftovers(folder);
    return true;
}

void RemoveFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) ::unlink(path.c_str());
}

} // namespace

bool FinishInterruptedSave(const std::string& folder, TLinks links, std::string& error) {
    const TFolderLock lock(folder);
    if (!lock.Error.empty()) {
        error = lock.Error;
        return false;
    }
    if (FinishLocked(folder, links, error)) return true;
    error = "an interrupted save of " + folder + " cannot be finished: " + error;
    return false;
}

bool SaveFileSet(const std::string& folder, const std::vector<os::FileToWrite>& files, TLinks links,
                 std::string& error) {
    const TFolderLock lock(folder);
    if (!lock.Error.empty()) {
        error = lock.Error;
        return false;
    }
    if (!FinishLocked(folder, links, error)) {
        error = "an earlier save that was interrupted cannot be finished: " + error;
        return false;
    }

    // 1. Every new file as a temporary beside the one it replaces.
    std::vector<std::string> targets, temporaries;
    std::vector<TEntry> entries;
    error.clear();
    for (const os::FileToWrite& file : files) {
        std::string target, temporary;
        if (!IsPlainName(file.Path)) error = "\"" + file.Path + "\" is no file name within the folder";
        if (!error.empty() || !TargetOf(folder, file.Path, links, target, error) ||
            !os::WriteTemporaryFile(target, file.Bytes, temporary, error)) {
            RemoveFiles(temporaries);
            return false;
        }
        targets.push_back(target);
        temporaries.push_back(temporary);
        entries.push_back({file.Path, SuffixOf(temporary, target)});
    }

    // 2. The journal: once it is in place and flushed, the new set is saved.
    const std::string journal = os::JoinPath(folder, SaveJournalName);
    std::string journalTemporary;
    const std::string journalText = FormatJournal(entries);
    if (!os::WriteTemporaryFile(journal, journalText, journalTemporary, error)) {
        RemoveFiles(temporaries);
        return false;
    }
    if (!os::RenameFile(journalTemporary, journal, error)) {
        temporaries.push_back(journalTemporary);
        RemoveFiles(temporaries);
        return false;
    }
    if (!os::SyncFolder(folder, error)) {
        // Nothing was replaced yet: the old set stays, without the journal.
        temporaries.push_back(journal);
        RemoveFiles(temporaries);
        std::string ignored;
        os::SyncFolder(folder, ignored);
        return false;
    }

    // 3. The files in place, the folders flushed, the journal removed.
    const std::string later = "; the new files are complete and are put in place when the folder is next "
                              "opened or saved";
    std::set<std::string> folders = {folder};
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!os::RenameFile(temporaries[i], targets[i], error)) {
            error += later;
            return false;
        }
        folders.insert(FolderOf(targets[i]));
    }
    for (const std::string& changed : folders)
        if (!os::SyncFolder(changed, error)) {
            error += "; the files are replaced but may not survive a crash";
            return false;
        }
    if (::unlink(journal.c_str()) != 0) {
        error = "cannot remove " + journal + ": " + Reason(errno) + "; the files are saved";
        return false;
    }
    if (!os::SyncFolder(folder, error)) {
        error += "; the files are saved";
        return false;
    }
    return true;
}

bool SaveTrackFile(const std::string& path, const std::string& text, std::string& error) {
    return SaveTrackFiles({os::FileToWrite{path, text}}, error);
}

bool SaveTrackFiles(const std::vector<os::FileToWrite>& files, std::string& error) {
    std::string names, reason;
    for (const os::FileToWrite& file : files) names += (names.empty() ? "\"" : ", \"") + file.Path + "\"";
    // Files of one folder are one set with a journal; a single file needs none.
    std::set<std::string> folders;
    std::vector<os::FileToWrite> inFolder;
    for (const os::FileToWrite& file : files) {
        std::string folder = os::ResolvePath(os::ExtractFilePath(os::ExpandFileName(file.Path)));
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        folders.insert(folder);
        inFolder.push_back({os::ExtractFileName(file.Path), file.Bytes});
    }
    const bool saved = files.size() > 1 && folders.size() == 1
                           ? SaveFileSet(*folders.begin(), inFolder, TLinks::WriteThrough, reason)
                           : os::WriteFilesAtomically(files, reason);
    if (!saved) error = "Cannot save " + names + ": " + reason;
    return saved;
}
