#include "engine/core/textfile.h"

#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

bool ReadTextFile(const std::string& path, std::string& content) {
    const std::string resolved = os::ResolvePath(path);
    std::error_code ec;
    if (resolved.empty() || !std::filesystem::is_regular_file(resolved, ec)) return false;
    std::FILE* file = std::fopen(resolved.c_str(), "rb");
    if (!file) return false;
    // One read of the size the file has now, then whatever it grew by since.
    std::string text;
    const uintmax_t expected = std::filesystem::file_size(resolved, ec);
    if (!ec && expected > 0) {
        text.resize(static_cast<size_t>(expected));
        text.resize(std::fread(text.data(), 1, text.size(), file));
    }
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    content = std::move(text);
    return true;
}

bool TLineReader::Next(std::string_view& line) {
    if (Done || Rest.empty()) {
        Done = true;
        return false;
    }
    ++Number;
    // Two memchr scans instead of find_first_of, which tests the characters
    // one by one: the line ends at its first CR or LF.
    const char* begin = Rest.data();
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', Rest.size()));
    const size_t lfAt = lf ? static_cast<size_t>(lf - begin) : Rest.size();
    const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', lfAt));
    const size_t end = cr ? static_cast<size_t>(cr - begin) : lfAt;
    if (end == Rest.size()) {
        line = Rest;
        Rest = {};
        Done = true;
        return true;
    }
    line = Rest.substr(0, end);
    size_t next = end + 1;
    if (Rest[end] == '\r' && next < Rest.size() && Rest[next] == '\n') ++next;
    Rest.remove_prefix(next);
    return true;
}

bool WriteTextFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    return os::WriteFileAtomically(path, content, error);
}

void TLoadWarnings::Add(const std::string& file, int line, const std::string& reason) {
    Items.push_back(file + ":" + std::to_string(line) + ": " + reason);
}
