#include "platform/os/paths.h"

#include "platform/os/asciitext.h"
#include "platform/os/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace os {

namespace {

std::vector<std::string> SplitComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (IsPathSeparator(c)) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// An open folder, closed when it goes.
class TFolderHandle {
public:
    explicit TFolderHandle(int fd) : Fd(fd) {}
    ~TFolderHandle() { Close(); }
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    void Reset(int fd) {
        Close();
        Fd = fd;
    }
    int Fd;

private:
    void Close() {
        if (Fd >= 0) ::close(Fd);
    }
};

// The entries of the folder open as dir, each lower-cased name with the first
// of its spellings in byte order.
using TListing = std::unordered_map<std::string, std::string>;

TListing ReadListing(int dir) {
    TListing listing;
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return listing;
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        ::close(fd);
        return listing;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto [at, added] = listing.emplace(LowerAscii(name), name);
        if (!added && name < at->second) at->second = name;
    }
    ::closedir(stream);
    return listing;
}

} // namespace

struct TFolderListings::Store {
    std::unordered_map<std::string, TListing> Folders; // by the folder's path as resolved
};

namespace {

TFolderListings::Store* OpenListings = nullptr;

// The entry of the folder open as dir (whose path as resolved is key) that
// matches name ignoring ASCII case, the first in byte order; "" when none.
std::string MatchEntry(int dir, const std::string& key, const std::string& name) {
    const std::string lower = LowerAscii(name);
    if (OpenListings) {
        auto found = OpenListings->Folders.find(key);
        if (found == OpenListings->Folders.end())
            found = OpenListings->Folders.emplace(key, ReadListing(dir)).first;
        const auto match = found->second.find(lower);
        return match == found->second.end() ? std::string() : match->second;
    }
    const TListing listing = ReadListing(dir);
    const auto match = listing.find(lower);
    return match == listing.end() ? std::string() : match->second;
}

} // namespace

TFolderListings::TFolderListings() {
    if (OpenListings) return;
    Own = std::make_unique<Store>();
    OpenListings = Own.get();
}

TFolderListings::~TFolderListings() {
    if (Own) OpenListings = nullptr;
}

bool IsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string ResolvePath(const std::string& path) {
    std::string converted = path;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    if (converted.empty() || converted.size() > MaxPathBytes) return converted;
    struct stat st;
    if (::stat(converted.c_str(), &st) == 0) return converted;

    // Component by component from the first, each looked up in the folder the
    // ones before it led to (held open, so no lookup walks the path again): a
    // component present as written is kept, else the folder's entry that
    // matches it ignoring case. A name that is missing from an existing folder
    // costs a look at that folder alone.
    const std::vector<std::string> parts = SplitComponents(path);
    const bool absolute = parts.size() > 1 && parts[0].empty();
    TFolderHandle dir(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.Fd < 0) return converted;
    std::string resolved;
    for (size_t i = absolute ? 1 : 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::string key = (absolute ? "/" : "./") + resolved;
        if (i > 0) resolved += '/';
        std::string name = part;
        if (!part.empty() && part != "." && part != ".." && ::fstatat(dir.Fd, part.c_str(), &st, 0) != 0) {
            name = MatchEntry(dir.Fd, key, part);
            if (name.empty()) return converted;
        }
        resolved += name;
        if (i + 1 < parts.size() && !name.empty()) {
            dir.Reset(::openat(dir.Fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (dir.Fd < 0) return converted;
        }
    }
    return resolved;
}

namespace {

TNamesMayLeadInto* AllowedFolders = nullptr;

// The real path of path (links followed, made absolute), "" when it names
// nothing.
std::string RealPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// True when path (absolute, without "." or "..") is base or lies below it.
bool LiesInside(const std::string& path, const std::string& base) {
    if (base.empty() || path.compare(0, base.size(), base) != 0) return false;
    return path.size() == base.size() || base == "/" || path[base.size()] == '/';
}

// path made absolute with "." and empty components dropped and "a/.." folded,
// as Windows reads a path; separators become "/".
std::string LexicallyAbsolute(const std::string& path) {
    std::vector<std::string> kept;
    for (std::string& part : SplitComponents(ExpandFileName(path))) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string out;
    for (const std::string& part : kept) out += "/" + part;
    return out.empty() ? "/" : out;
}

} // namespace

TNamesMayLeadInto::TNamesMayLeadInto(const std::string& folder)
    : Folder(folder.empty() ? std::string() : RealPath(ResolvePath(folder))), Outer(AllowedFolders) {
    AllowedFolders = this;
}

TNamesMayLeadInto::~TNamesMayLeadInto() {
    AllowedFolders = Outer;
}

std::string_view NameBeforeControl(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return name.substr(0, i);
    }
    return name;
}

TFolderName NameInFolder(const std::string& folder, std::string_view name) {
    TFolderName result;
    // A name that leaves its folder for one a scope allows: its absolute path.
    const auto allowed = [&](std::string_view cut) {
        if (!AllowedFolders) return false;
        const std::string path = LexicallyAbsolute(
            IsPathSeparator(cut.front()) ? std::string(cut) : JoinPath(folder, std::string(cut)));
        const std::string real = RealPath(ResolvePath(path));
        for (const TNamesMayLeadInto* scope = AllowedFolders; scope; scope = scope->Outer)
            if (LiesInside(path, scope->Folder) && (real.empty() || LiesInside(real, scope->Folder))) {
                result.Refused = real.empty() ? std::string() : DescribeNonRegularFile(real);
                result.Path = result.Refused.empty() ? path : std::string();
                return true;
            }
        return false;
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c != 0x7F) continue;
        char text[96];
        std::snprintf(text, sizeof text, "the name ends at a control character (0x%02X) after %zu bytes", c,
                      i);
        result.Cleaned = text;
        name = name.substr(0, i);
        break;
    }
    if (name.size() > MaxPathBytes) {
        result.Refused = "it is " + std::to_string(name.size()) + " bytes long, more than the " +
                         std::to_string(MaxPathBytes) + " a name may have";
        return result;
    }
    const bool drive =
        name.size() >= 2 && name[1] == ':' && LowerAscii(name[0]) >= 'a' && LowerAscii(name[0]) <= 'z';
    if ((!name.empty() && IsPathSeparator(name.front())) || drive) {
        if (!drive && allowed(name)) return result;
        result.Refused = "it is an absolute name, and names are relative to their folder";
        return result;
    }
    // One pass: components are kept, dropped ("" and ".") or fold the one
    // before them away ("..").
    std::string clean;
    std::vector<size_t> starts; // where each kept component starts in clean
    size_t from = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsPathSeparator(name[i])) continue;
        const std::string_view part = name.substr(from, i - from);
        from = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (starts.empty()) {
                if (allowed(name)) return result;
                result.Refused = "it climbs out of its folder with \"..\"";
                return result;
            }
            clean.resize(starts.back() == 0 ? 0 : starts.back() - 1);
            starts.pop_back();
            continue;
        }
        if (!clean.empty()) clean += '/';
        starts.push_back(clean.size());
        clean += part;
    }
    result.Path = JoinPath(folder, clean);
    if (clean.empty()) return result;

    // Where the name leads once links are followed; a file that is not there
    // is the loader's to report.
    const std::unique_ptr<char, decltype(&std::free)> target(
        ::realpath(ResolvePath(result.Path).c_str(), nullptr), &std::free);
    if (!target) return result;
    const std::unique_ptr<char, decltype(&std::free)> inside(
        ::realpath(folder.empty() ? "." : ResolvePath(folder).c_str(), nullptr), &std::free);
    const std::string base = inside ? std::string(inside.get()) : std::string();
    const std::string real = target.get();
    if (base.empty() || real.size() <= base.size() || real.compare(0, base.size(), base) != 0 ||
        (base != "/" && real[base.size()] != '/')) {
        result.Refused = "it leads through a symbolic link to " + real + ", outside its folder";
        result.Path.clear();
        return result;
    }
    // Only regular files are opened: not a folder, a pipe that would wait
    // for a writer, or a device.
    result.Refused = DescribeNonRegularFile(real);
    if (!result.Refused.empty()) result.Path.clear();
    return result;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(ResolvePath(path), ec);
}

bool DirectoryExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(ResolvePath(path), ec);
}

std::string ProgramFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return CurrentFolder();
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

namespace {

std::string& DataFolderOverride() {
    static std::string folder;
    return folder;
}

std::string WithTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

std::string DataFolder() {
    if (!DataFolderOverride().empty()) return DataFolderOverride();
    const std::string program = ProgramFolder();
    if (DirectoryExists(program + "data")) return program;
    // The install's path from its bin folder to the data, e.g. "../share/cinderpike".
    const std::string installed =
        WithTrailingSlash((fs::path(program) / CINDERPIKE_INSTALLED_DATA).lexically_normal().string());
    if (DirectoryExists(installed + "data")) return installed;
    return program;
}

std::string GameProgram() {
    const std::string program = ProgramFolder();
    std::error_code ec;
    if (fs::is_regular_file(program + "cinderpike", ec)) return program + "cinderpike";
    return (fs::path(program) / CINDERPIKE_INSTALLED_GAME).lexically_normal().string();
}

void SetDataFolder(const std::string& folder) {
    DataFolderOverride() = folder.empty() ? std::string() : WithTrailingSlash(ExpandFileName(folder));
}

std::string CurrentFolder() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

bool SetCurrentFolder(const std::string& path) {
    std::error_code ec;
    fs::current_path(ResolvePath(path), ec);
    return !ec;
}

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && IsPathSeparator(path.front());
}

std::string ExpandFileName(const std::string& path) {
    if (IsAbsolutePath(path)) return path;
    return JoinPath(CurrentFolder(), path);
}

std::string ExtractFilePath(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathSeparator(path[i - 1])) return path.substr(0, i);
    return {};
}

std::string ExtractFileName(const std::string& path) {
    return path.substr(ExtractFilePath(path).size());
}

std::string ExtractFileExt(const std::string& path) {
    const std::string name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
    return folder + '/' + name;
}

bool ClimbsOutOfFolder(const std::string& name) {
    int depth = 0;
    for (const std::string& part : SplitComponents(name)) {
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return false;
}

std::string RelativePath(const std::string& base, const std::string& target) {
    if (!IsAbsolutePath(base) || !IsAbsolutePath(target)) return target;
    std::vector<std::string> from = SplitComponents(base), to = SplitComponents(target);
    // Empty and "." components go; "name/.." pairs fold away, as Windows reads
    // them, so a name reached through another folder ("a/b/../c") compares
    // equal to its plain spelling.
    const auto normalise = [](std::vector<std::string>& v) {
        std::vector<std::string> kept;
        for (std::string& part : v) {
            if (part.empty() || part == ".") continue;
            if (part == ".." && !kept.empty() && kept.back() != "..")
                kept.pop_back();
            else
                kept.push_back(std::move(part));
        }
        v = std::move(kept);
    };
    normalise(from);
    normalise(to);
    size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
    std::string result;
    for (size_t i = common; i < from.size(); ++i) result += "../";
    for (size_t i = common; i < to.size(); ++i) {
        result += to[i];
        if (i + 1 < to.size()) result += '/';
    }
    return result;
}

} // namespace os
