#include "platform/os/paths.h"

#include "platform/os/asciitext.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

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

// The entry of folder whose name equals name ignoring ASCII case: the exact
// name when it exists, else the first match in name order; "" when none.
std::string MatchEntry(const std::string& folder, const std::string& name) {
    std::error_code ec;
    const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
    if (fs::exists(dir / name, ec)) return name;
    std::vector<std::string> matches;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (SameTextAscii(entry, name)) matches.push_back(entry);
    }
    if (matches.empty()) return {};
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

} // namespace

bool IsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string ResolvePath(const std::string& path) {
    std::string converted = path;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    std::error_code ec;
    if (converted.empty() || fs::exists(converted, ec)) return converted;

    const std::vector<std::string> parts = SplitComponents(path);
    // The longest leading part that exists as written is kept as it is, and
    // only the parts after it are matched ignoring case: a name that is
    // missing from an existing folder costs a look at that folder alone.
    size_t start = parts.size() - 1;
    std::string resolved;
    for (; start > 0; --start) {
        std::string prefix = parts[0];
        for (size_t i = 1; i < start; ++i) prefix += '/' + parts[i];
        if (prefix.empty() || fs::is_directory(prefix, ec)) {
            resolved = std::move(prefix);
            break;
        }
    }
    for (size_t i = start; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::string prefix = resolved;
        if (i > 0) resolved += '/';
        if (part.empty() || part == "." || part == "..") {
            resolved += part;
            continue;
        }
        const std::string match = MatchEntry(prefix.empty() && i > 0 ? "/" : prefix, part);
        if (match.empty()) return converted;
        resolved += match;
    }
    return resolved;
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
