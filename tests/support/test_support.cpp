/*
 * Gives tests fixture paths, self-removing temporary folders and a private home folder. TempDir
 * picks random names under the system's temporary folder until create_directories reports a new
 * one. PrivateHome holds its own TempDir, points HOME and the XDG variables at folders inside it,
 * and restores or unsets them on destruction, before its TempDir member removes the folder.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testing_support {

std::string Fixture(const std::string& relative) {
    return (fs::path(CINDERPIKE_FIXTURES) / relative).string();
}

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        Root = fs::temp_directory_path() / ("cinderpike-test-" + std::to_string(rd()));
        // create_directories returns false when the folder already exists, so a name clash retries
        // with a new random number.
        if (fs::create_directories(Root)) break;
    }
}

TempDir::~TempDir() {
    // CINDERPIKE_KEEP_TEMP=1 keeps the folders for a look after a failure.
    if (std::getenv("CINDERPIKE_KEEP_TEMP")) return;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(Root, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& text) const {
    const fs::path path = Root / relative;
    fs::create_directories(path.parent_path());
    // Binary mode writes the text byte for byte with no newline translation; an existing file is
    // replaced.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path.string();
}

PrivateHome::PrivateHome() {
    const std::pair<const char*, const char*> variables[] = {{"HOME", ""},
                                                             {"XDG_CONFIG_HOME", ".config"},
                                                             {"XDG_STATE_HOME", ".local/state"},
                                                             {"XDG_CACHE_HOME", ".cache"},
                                                             {"XDG_DATA_HOME", ".local/share"}};
    for (const auto& [name, relative] : variables) {
        const char* old = std::getenv(name);
        // nullopt records that the variable was unset, so the destructor unsets it again rather
        // than setting it to an empty value.
        Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        const fs::path folder = Home.Path() / relative;
        fs::create_directories(folder);
        setenv(name, folder.string().c_str(), 1);
    }
}

PrivateHome::~PrivateHome() {
    // The variables are restored here, before the Home member's destructor removes the folder they
    // pointed at.
    for (const auto& [name, value] : Saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testing_support
