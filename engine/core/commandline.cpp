/*
 * Gives every program its version text, the answers to --help and --version, the usage error text
 * and the test for words that are options.
 */
#include "engine/core/commandline.h"

#include <cstdio>

std::string ProgramVersion() {
    return CINDERPIKE_VERSION;
}

std::string VersionText(const std::string& program) {
    return program + " " + ProgramVersion() + "\n";
}

bool AnswerStandardOption(const std::string& word, const std::string& program, const std::string& usage) {
    if (word == "--help" || word == "-h")
        std::fputs(usage.c_str(), stdout);
    else if (word == "--version")
        std::fputs(VersionText(program).c_str(), stdout);
    else
        return false;
    // Output is flushed so it appears even when the program ends right after.
    std::fflush(stdout);
    return true;
}

std::string UsageErrorText(const std::string& program, const std::string& problem) {
    return program + ": " + problem + "\nTry '" + program + " --help' for the options.\n";
}

bool LooksLikeOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    const char next = word[1];
    // "-v" and "--x" are options; "-5" and a lone "-" are not.
    return next == '-' || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
}
