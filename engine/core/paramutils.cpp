/*
 * Keeps the program's command-line words in one function-local static list, filled by SetParams
 * and read by the lookups. ParamValue finds a word through ParamIndex and takes the word after it
 * through ParamStr, whose range check gives "" past the end.
 */
#include "engine/core/paramutils.h"

#include "platform/os/asciitext.h"

namespace {

std::vector<std::string>& Args() {
    static std::vector<std::string> args;
    return args;
}

} // namespace

void SetParams(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    SetParams(std::move(args));
}

void SetParams(std::vector<std::string> args) {
    Args() = std::move(args);
}

int ParamCount() {
    // The count leaves out position 0, so an empty list gives 0 rather than -1.
    return Args().empty() ? 0 : static_cast<int>(Args().size()) - 1;
}

std::string ParamStr(int index) {
    if (index < 0 || index >= static_cast<int>(Args().size())) return {};
    return Args()[static_cast<size_t>(index)];
}

int ParamIndex(const std::string& name) {
    for (int i = 1; i <= ParamCount(); ++i)
        if (os::LowerAscii(ParamStr(i)) == name) return i;
    return 0;
}

void ParamValue(const std::string& name, std::string& value) {
    const int index = ParamIndex(name);
    if (index > 0) value = ParamStr(index + 1);
}
