/*
 * Lists matching files of a folder and, with recurse, descends depth-first into its sub-folders in
 * name order. A set of canonical paths shared by the whole walk makes a folder reached a second
 * time add nothing.
 */
#include "editor/core/dirtravel.h"

#include "engine/core/e_sys.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void Travel(std::string dir, const std::string& ext, std::vector<std::string>& list, bool fullPath,
            bool recurse, std::set<fs::path>& visited) {
    // The trailing backslash lets names be appended directly; an empty dir stays empty and
    // resolves to the current folder.
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    std::error_code ec;
    const fs::path folder = fs::path(os::ResolvePath(dir.empty() ? std::string(".") : dir));
    const fs::path canonical = fs::canonical(folder, ec);
    // A folder that cannot be canonicalised (missing) or was already visited returns with nothing
    // added.
    if (ec || !visited.insert(canonical).second) return;

    struct Entry {
        std::string Name;
        bool Folder;
    };
    std::vector<Entry> entries;
    // Entries are gathered and sorted before use, so output order does not depend on the iterator;
    // a read error ends the listing with what was read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // If the type cannot be read, is_directory gives false and the entry is treated as a file.
        entries.push_back({it->path().filename().string(), it->is_directory(typeError)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.Name < b.Name; });

    for (const Entry& entry : entries) {
        if (entry.Folder) {
            if (recurse) Travel(dir + entry.Name + "\\", ext, list, fullPath, recurse, visited);
        } else if (SameTextAscii(os::ExtractFileExt(entry.Name), ext)) {
            list.push_back(fullPath ? dir + entry.Name : entry.Name);
        }
    }
}

} // namespace

void TravelDir(const std::string& dir, const std::string& ext, std::vector<std::string>& list, bool fullPath,
               bool recurse) {
    std::set<fs::path> visited;
    Travel(dir, ext, list, fullPath, recurse, visited);
}
