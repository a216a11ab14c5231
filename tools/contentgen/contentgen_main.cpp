// contentgen: writes the game's default data tree (pictures, models, the toy
// car and the test2 track) below a program folder. The build runs it into the
// folder of the programs.
#include "engine/core/commandline.h"
#include "tools/contentgen/content.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Printed by AnswerStandardOption for --help.
const char* const Usage = "usage: contentgen FOLDER\n"
                          "\n"
                          "Writes the game's default data tree, FOLDER/data/...: the splash picture,\n"
                          "particles and flares, the toy car, the object models, the track test2 and\n"
                          "the programs' icons and the game's sounds. The same bytes on every run.\n"
                          "\n"
                          "  --help     show this text\n"
                          "  --version  show the version\n";

} // namespace

// Exits 0 after a run or an answered standard option, 2 on a usage error and 1 when writing fails.
int main(int argc, char** argv) {
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (AnswerStandardOption(word, "contentgen", Usage)) return 0;
        // The first plain word is taken as the folder; another plain word is refused, so
        // "contentgen out extra" reports "one folder, not also extra" and exits 2.
        const std::string problem = LooksLikeOption(word) ? "unknown option " + word
                                    : folder.empty()      ? std::string()
                                                          : "one folder, not also " + word;
        if (!problem.empty()) {
            std::fputs(UsageErrorText("contentgen", problem).c_str(), stderr);
            return 2;
        }
        folder = word;
    }
    // With no arguments, nothing is written.
    if (folder.empty()) {
        std::fputs(UsageErrorText("contentgen", "no folder to write into").c_str(), stderr);
        return 2;
    }
    std::vector<std::string> written;
    std::string error;
    if (!contentgen::WriteContent(folder, written, error)) {
        std::fprintf(stderr, "contentgen: %s\n", error.c_str());
        return 1;
    }
    // The count includes every icon size and every track file, since written lists each file
    // separately.
    std::printf("contentgen: wrote %zu files below %s/data\n", written.size(), folder.c_str());
    return 0;
}
