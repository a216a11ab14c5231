// commandline: what every program of the project says on its command line
// beside its own options: its version, and the answer to a malformed command
// line (one line naming the problem, one pointing to --help, exit code 2).
//
// The game, the editor and the tools call it from their program entries.
#pragma once

#include <string>

// The project's version as the build names it, e.g. "0.1".
std::string ProgramVersion();
// "<program> <version>\n": the answer to --version.
std::string VersionText(const std::string& program);
// The answer every program gives to --help (or -h) and --version: when word
// is one of them, prints usage or VersionText(program) on standard output and
// returns true, and the program ends with exit code 0; false for other words.
bool AnswerStandardOption(const std::string& word, const std::string& program, const std::string& usage);
// "<program>: <problem>\n" and a line pointing to "<program> --help".
std::string UsageErrorText(const std::string& program, const std::string& problem);
// True for a word that is an option ("--name", or "-" and a letter), which no
// option takes as a file or folder: "--screenshot --help" is a mistake, never
// a file named "--help". A lone "-" and negative numbers are not options.
bool LooksLikeOption(const std::string& word);
