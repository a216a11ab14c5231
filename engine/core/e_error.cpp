#include "engine/core/e_error.h"

namespace {
std::string& LastError() {
    static std::string text;
    return text;
}
} // namespace

void SetErrorText(const std::string& text) {
    LastError() = text;
}

std::string EngineErrorText() {
    return LastError();
}
