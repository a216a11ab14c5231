#include "engine/core/commandline.h"

std::string ProgramVersion() {
    return CINDERPIKE_VERSION;
}

std::string VersionText(const std::string& program) {
    return program + " " + ProgramVersion() + "\n";
}

std::string UsageErrorText(const std::string& program, const std::string& problem) {
    return program + ": " + problem + "\nTry '" + program + " --help' for the options.\n";
}

bool LooksLikeOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    const char next = word[1];
    return next == '-' || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
}
