// Opening a file in the user's text editor: $VISUAL is started with the path
// as one argument, and a missing editor is reported instead of claimed.
#include "platform/os/os.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : Name(name) {
        if (const char* old = std::getenv(name)) Old = old, HadOld = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (HadOld)
            setenv(Name, Old.c_str(), 1);
        else
            unsetenv(Name);
    }

private:
    const char* Name;
    std::string Old;
    bool HadOld = false;
};

TEST(OpenInTextEditor, StartsTheEditorWithThePathAsOneArgument) {
    const testing_support::TempDir folder;
    const std::string opened = folder / "opened.txt";
    // Writes its argument count and first argument, then moves the file into
    // place so the test never reads it half written.
    const std::string editor =
        folder.Write("editor.sh", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + opened + ".tmp\"\nmv \"" +
                                      opened + ".tmp\" \"" + opened + "\"\n");
    fs::permissions(editor, fs::perms::owner_all);
    const ScopedEnv visual("VISUAL", editor);

    const std::string path = folder / "my track\\terrain.txt";
    ASSERT_TRUE(os::OpenInTextEditor(path));
    // The editor is not waited for; give it a few seconds to write.
    for (int i = 0; i < 500 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing_support::ReadFile(opened), "1|" + path);
}

TEST(OpenInTextEditor, AnEditorThatCannotStartIsReported) {
    const ScopedEnv visual("VISUAL", "/nonexistent/cinderpike-editor --wait");
    EXPECT_FALSE(os::OpenInTextEditor("notes.txt"));
}

} // namespace
