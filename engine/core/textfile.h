// textfile: reading track files line by line and writing files safely, shared
// by every reader and writer of the engine and the editor.
//
// A file is read whole; lines end at CR LF, LF or a lone CR, and a last line
// without an ending still counts. Writers build the whole text first and put it
// in place with one rename (os/files.h), so a failed save never leaves a
// half-written file where a good one was. Readers that skip records can report each skip (file,
// line, reason) to a TLoadWarnings the caller passes, which the track inspector
// prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TLoadWarnings;

// The largest track file (terrain.txt, vertices.txt, lines.txt, objects.txt,
// lights.txt) read: test2's largest, terrain.txt, is 0.5 MB.
constexpr uint64_t MaxTrackFileBytes = uint64_t(128) << 20;

// Reads the file (path resolved the Windows way) byte for byte; false when it
// cannot be read or is larger than maxBytes.
bool ReadTextFile(const std::string& path, std::string& content, uint64_t maxBytes = MaxTrackFileBytes);

// Reads a track file as the readers take it, 8-bit text: a UTF-8 byte-order
// mark is skipped; UTF-16 (with a byte-order mark, or without one when it is
// plainly 16-bit ASCII) is converted to Windows-1252, characters without a
// byte there becoming "?", with a warning that says so. False with a reason
// ("no such file", "it is a named pipe (FIFO)", "it is 200 MB, more than
// ...") when the file cannot be read.
bool ReadTrackFile(const std::string& path, std::string& content, std::string& reason,
                   TLoadWarnings* warnings);

// Track files held in memory: while one lives, ReadTrackFile reads each path
// it holds from it rather than from the disk, through the same decoding and
// warnings. The fuzz targets hand their inputs to the readers this way, so an
// input reaches a reader through the very entry the game loads a track with,
// with no file written per input. One at a time, on one thread.
class TTrackFilesInMemory {
public:
    TTrackFilesInMemory();
    ~TTrackFilesInMemory();
    TTrackFilesInMemory(const TTrackFilesInMemory&) = delete;
    TTrackFilesInMemory& operator=(const TTrackFilesInMemory&) = delete;

    // path (as the reader will name it) reads as bytes from now on.
    void Set(const std::string& path, std::string_view bytes);
    // The bytes held for path, or nullptr.
    const std::string* Find(const std::string& path) const;

private:
    std::vector<std::pair<std::string, std::string>> Files;
};

// The text of a file's bytes as ReadTrackFile gives it; note says what was
// done ("" for plain 8-bit text, which comes back unchanged).
std::string DecodeTrackText(std::string bytes, std::string& note);

// Walks the lines of a text held elsewhere.
class TLineReader {
public:
    explicit TLineReader(std::string_view text) : Rest(text) {}
    // The next line without its ending; false at the end of the text.
    bool Next(std::string_view& line);
    // 1-based number of the line Next returned last.
    int LineNumber() const { return Number; }

private:
    std::string_view Rest;
    int Number = 0;
    bool Done = false;
};

// Writes content to path through a temporary file in the same folder, flushed
// to the disk before a rename puts it in place (os/files.h: links are written
// through, the replaced file's mode is kept). On failure returns false with a
// reason and leaves any old file as it was.
bool WriteTextFileAtomically(const std::string& path, const std::string& content, std::string& error);

// The warnings of one load. A hostile file can make millions of them, so past
// MaxItems they are only counted: the last item then says how many more there
// were, and readers in long loops ask Full() before building a text.
class TLoadWarnings {
public:
    static constexpr size_t MaxItems = 1000;

    void Add(const std::string& file, int line, const std::string& reason);
    void Add(const std::string& text);
    // A warning that says what became of a whole file (records past a limit
    // skipped, nothing usable in it, memory short): kept even past MaxItems,
    // before the count of those left out, since the thousand warnings before
    // it may all be about single records.
    void AddSummary(const std::string& file, int line, const std::string& reason);
    void AddSummary(const std::string& text);
    bool Full() const { return Items.size() >= MaxItems; }
    const std::vector<std::string>& All() const { return Items; }

private:
    std::vector<std::string> Items;
    uint64_t Dropped = 0;
};
