/*
 * Turns files into the 8-bit text the track readers parse, splits that text into lines, writes
 * files through the platform's atomic write, and gathers load warnings under a cap. ReadTrackFile
 * takes its bytes from the one live TTrackFilesInMemory when it holds the path, otherwise from the
 * disk, and passes them through DecodeTrackText, whose note becomes a warning. Utf16Kind decides
 * whether the bytes are UTF-16; DecodeTrackText then joins surrogate pairs and converts the text
 * through UTF-8 to Windows-1252. TLoadWarnings keeps a bounded number of ordinary entries, the
 * last of which becomes a count of those dropped, while summaries still get in before that count.
 */
#include "engine/core/textfile.h"

#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <cassert>
#include <cstring>

// The platform's failure reason is discarded here; only the bool comes back.
bool ReadTextFile(const std::string& path, std::string& content, uint64_t maxBytes) {
    std::string reason;
    return os::ReadWholeFile(path, maxBytes, content, reason);
}

namespace {

enum class TUtf16 { No, LittleEndian, BigEndian };

// UTF-16 by its byte-order mark, or without one when the first characters are
// ASCII with a zero byte beside every one (what Windows' "Unicode" gives).
TUtf16 Utf16Kind(std::string_view bytes, bool& marked) {
    marked = false;
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        // A byte-order mark decides at once, even when the length is odd; the caller then drops
        // the odd last byte.
        if (b0 == 0xFF && b1 == 0xFE) return marked = true, TUtf16::LittleEndian;
        if (b0 == 0xFE && b1 == 0xFF) return marked = true, TUtf16::BigEndian;
    }
    // Without a mark, only an even length of at least four bytes is probed, and only its first 512
    // bytes are looked at.
    if (bytes.size() < 4 || bytes.size() % 2 != 0) return TUtf16::No;
    const size_t probe = std::min<size_t>(bytes.size(), 512);
    bool evenZero = true, oddZero = true, evenText = false, oddText = false;
    for (size_t i = 0; i < probe; i += 2) {
        const auto even = static_cast<unsigned char>(bytes[i]),
                   odd = static_cast<unsigned char>(bytes[i + 1]);
        // The flags cover the probe only: evenZero stays true only if every even byte is zero, and
        // evenText turns true once any even byte is nonzero ASCII.
        evenZero &= even == 0;
        oddZero &= odd == 0;
        evenText |= even != 0 && even < 0x80;
        oddText |= odd != 0 && odd < 0x80;
    }
    // For "A\0B\0" the odd bytes are all zero and the even bytes are text, so the result is
    // little-endian; "\0A\0B" gives big-endian. Any probe where both halves are nonzero somewhere
    // stays No.
    if (oddZero && evenText) return TUtf16::LittleEndian;
    if (evenZero && oddText) return TUtf16::BigEndian;
    return TUtf16::No;
}

} // namespace

std::string DecodeTrackText(std::string bytes, std::string& note) {
    note.clear();
    // The UTF-8 mark is only cut off; the rest comes back as the same bytes, not converted.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        note = "starts with a UTF-8 byte-order mark, which was skipped";
        bytes.erase(0, 3);
        return bytes;
    }
    bool marked = false;
    const TUtf16 kind = Utf16Kind(bytes, marked);
    // Plain 8-bit text comes back unchanged, with an empty note.
    if (kind == TUtf16::No) return bytes;
    const bool little = kind == TUtf16::LittleEndian;
    std::string utf8;
    utf8.reserve(bytes.size() / 2);
    const size_t units = bytes.size() / 2;
    const auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]),
                   b = static_cast<unsigned char>(bytes[2 * i + 1]);
        // Builds each 16-bit unit from its two bytes in the detected order; the unit count is
        // size/2, so an odd last byte is never read.
        return little ? uint32_t(a | b << 8) : uint32_t(b | a << 8);
    };
    // Starting at unit 1 skips the unit of the byte-order mark.
    for (size_t i = marked ? 1 : 0; i < units; ++i) {
        uint32_t cp = unit(i);
        // A high surrogate followed by a low one joins into one code point and consumes both: D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other surrogate unit becomes
        // '?'.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(++i) - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = '?';
        os::AppendUtf8(utf8, cp);
    }
    std::string text = os::Utf8ToCp1252(utf8);
    note = std::string("is UTF-16 (") + (little ? "little" : "big") + "-endian" +
           (marked ? "" : ", without a byte-order mark") + "); read as 8-bit text";
    if (bytes.size() % 2 != 0) note += " (its odd last byte dropped)";
    // Counts only the '?' the Windows-1252 conversion added: those in the result less those
    // already in the UTF-8, which include real question marks and replaced lone surrogates.
    const size_t questions = static_cast<size_t>(std::count(text.begin(), text.end(), '?')) -
                             static_cast<size_t>(std::count(utf8.begin(), utf8.end(), '?'));
    if (questions > 0)
        note += ", " + std::to_string(questions) + " character" + (questions == 1 ? "" : "s") +
                " without a Windows-1252 byte became \"?\"";
    return text;
}

namespace {

// The single live instance, set by the constructor and cleared by the destructor; ReadTrackFile
// consults it on every read.
TTrackFilesInMemory* FilesInMemory = nullptr;

} // namespace

TTrackFilesInMemory::TTrackFilesInMemory() {
    // A second live instance would overwrite the pointer, so only one may exist at a time.
    assert(!FilesInMemory && "one set of track files in memory at a time");
    FilesInMemory = this;
}

TTrackFilesInMemory::~TTrackFilesInMemory() {
    FilesInMemory = nullptr;
}

void TTrackFilesInMemory::Set(const std::string& path, std::string_view bytes) {
    // Paths match by exact string, so setting the same path twice keeps one entry holding the
    // newer bytes.
    for (auto& [name, held] : Files)
        if (name == path) {
            held.assign(bytes);
            return;
        }
    Files.emplace_back(path, std::string(bytes));
}

const std::string* TTrackFilesInMemory::Find(const std::string& path) const {
    for (const auto& [name, held] : Files)
        if (name == path) return &held;
    return nullptr;
}

bool ReadTrackFile(const std::string& path, std::string& content, std::string& reason,
                   TLoadWarnings* warnings) {
    std::string bytes;
    // The held bytes are copied, so every read of the path decodes the same unchanged input.
    if (const std::string* held = FilesInMemory ? FilesInMemory->Find(path) : nullptr)
        bytes = *held;
    else if (!os::ReadWholeFile(path, MaxTrackFileBytes, bytes, reason))
        return false;
    std::string note;
    content = DecodeTrackText(std::move(bytes), note);
    // The note is prefixed with the path; with null warnings it is simply dropped.
    if (!note.empty() && warnings) warnings->Add(path + ": " + note);
    return true;
}

bool TLineReader::Next(std::string_view& line) {
    // Done keeps later calls returning false once the end has been reached, including after a last
    // line that has no ending.
    if (Done || Rest.empty()) {
        Done = true;
        return false;
    }
    // Number counts only the lines returned, so an empty text leaves it at 0.
    ++Number;
    // Two memchr scans instead of find_first_of, which tests the characters
    // one by one: the line ends at its first CR or LF.
    const char* begin = Rest.data();
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', Rest.size()));
    const size_t lfAt = lf ? static_cast<size_t>(lf - begin) : Rest.size();
    // CR is searched for only before the first LF, so whichever of the two comes first ends the
    // line.
    const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', lfAt));
    const size_t end = cr ? static_cast<size_t>(cr - begin) : lfAt;
    // With no ending anywhere, the rest of the text is the last line.
    if (end == Rest.size()) {
        line = Rest;
        Rest = {};
        Done = true;
        return true;
    }
    line = Rest.substr(0, end);
    size_t next = end + 1;
    // CR LF is consumed as one ending, and a lone CR or LF as one: "a\r\nb\rc" yields "a", "b" and
    // "c". A text that ends in a line ending leaves Rest empty, so no extra empty line follows.
    if (Rest[end] == '\r' && next < Rest.size() && Rest[next] == '\n') ++next;
    Rest.remove_prefix(next);
    return true;
}

bool WriteTextFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    return os::WriteFileAtomically(path, content, error);
}

void TLoadWarnings::Add(const std::string& file, int line, const std::string& reason) {
    // Once the list is full, the empty text only raises the dropped count, so no message is built.
    if (Full()) return Add(std::string());
    Add(file + ":" + std::to_string(line) + ": " + reason);
}

void TLoadWarnings::AddSummary(const std::string& file, int line, const std::string& reason) {
    AddSummary(file + ":" + std::to_string(line) + ": " + reason);
}

void TLoadWarnings::AddSummary(const std::string& text) {
    if (!Full()) return Add(text);
    // Inserted before the last item, which then holds the dropped count, so the count stays last
    // and Items can grow past MaxItems.
    Items.insert(Items.end() - 1, text);
}

void TLoadWarnings::Add(const std::string& text) {
    // Entries are kept as given while fewer than MaxItems - 1 are held; the entry that brings the
    // list to MaxItems is also kept for now.
    if (Items.size() + 1 < MaxItems) {
        Items.push_back(text);
        return;
    }
    // The last place holds the count of what did not fit.
    if (Items.size() + 1 == MaxItems) {
        Items.push_back(text);
        return;
    }
    // At the first overflow, the last kept entry is replaced as well, so it counts as dropped
    // along with the new one: Dropped goes from 0 to 2, and the last item reads "2 more warnings
    // were left out".
    if (Dropped == 0) Dropped = 1;
    ++Dropped;
    Items.back() = std::to_string(Dropped) + " more warnings were left out";
}
