/*
 * Keeps the last error text and the message sink in function-local statics, made on first use.
 * LogMessage hands each message to the sink when one is set; otherwise it writes the message to
 * stderr and flushes.
 */
#include "engine/core/e_error.h"

#include <cstdio>

namespace {
std::string& LastError() {
    static std::string text;
    return text;
}

TMessageSink& Sink() {
    static TMessageSink sink;
    return sink;
}
} // namespace

void SetErrorText(const std::string& text) {
    LastError() = text;
}

std::string EngineErrorText() {
    return LastError();
}

TMessageSink SetMessageSink(TMessageSink sink) {
    // The old sink is moved out before the new one is assigned, so the caller gets it back to
    // restore later.
    TMessageSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

bool CreatedOrLogged(gfx::Result result, const std::string& what) {
    if (gfx::Succeeded(result)) return true;
    LogMessage(what + " could not be made: " + gfx::DescribeResult(result));
    return false;
}

void LogMessage(const std::string& text) {
    if (Sink()) {
        Sink()(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}
