// contentgen: writes the game's default data tree (pictures, models, the toy
// car and the test2 track) below a program folder. The build runs it into the
// folder of the programs.
#include "tools/contentgen/content.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr,
                     "usage: contentgen PROGRAM_FOLDER\n"
                     "Writes PROGRAM_FOLDER/data/... (splash, particles, car, objects, track test2).\n");
        return argc == 2 ? 0 : 2;
    }
    std::vector<std::string> written;
    std::string error;
    if (!contentgen::WriteContent(argv[1], written, error)) {
        std::fprintf(stderr, "contentgen: %s\n", error.c_str());
        return 1;
    }
    std::printf("contentgen: wrote %zu files below %s/data\n", written.size(), argv[1]);
    return 0;
}
