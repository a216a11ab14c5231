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

#include <string>
#include <string_view>
#include <vector>

// Reads the file (path resolved the Windows way); false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& content);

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

class TLoadWarnings {
public:
    void Add(const std::string& file, int line, const std::string& reason);
    void Add(const std::string& text) { Items.push_back(text); }
    const std::vector<std::string>& All() const { return Items; }

private:
    std::vector<std::string> Items;
};
