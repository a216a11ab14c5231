// Internal to platform/: whether the X server a DISPLAY value names answers,
// asked over its socket before SDL is started. SDL itself would wait for ever
// on a server that accepts and never replies, and with none it falls back to
// drawing offscreen, where nobody sees the window.
#pragma once

#include <string>

namespace os {

// "" when the X server named by display ("host:N.S", ":N", "unix:N") answers
// a connection setup within timeoutMs, whatever it answers (a server that
// refuses us has answered; SDL then says why). Otherwise why not, in a few
// words: "nothing listens there (Connection refused)", "no answer within 3 s".
std::string XServerSilence(const std::string& display, int timeoutMs);

} // namespace os
