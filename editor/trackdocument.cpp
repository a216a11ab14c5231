/*
 * Reads, checks, swaps in and writes the five files of a track folder for the editor's document.
 * ReadTrack loads each present file into a separate TTrackContent without touching the document,
 * so a failed read leaves the open track as it was. OpenTrack and Replace then swap the new layers
 * into the engine objects the document refers to. Edits advance a Revision counter that is
 * compared with SavedRevision, and changes to content, selection and saved state reach the
 * registered listeners through Notify. HasUsableRecords tells whether a text has at least one line
 * in a layer's format.
 */
#include "editor/trackdocument.h"

#include "engine/core/e_sys.h"
#include "engine/core/fields.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    // Compares ASCII letters without regard to case, so "Tree.X" ends with ".x".
    return text.size() >= suffix.size() && SameTextAscii(text.substr(text.size() - suffix.size()), suffix);
}

// Parses into a value that is then discarded; only success matters.
bool IsReal(std::string_view field) {
    float value = 0;
    return ParseReal(field, value);
}

bool IsInteger(std::string_view field) {
    int32_t value = 0;
    return ParseInteger(field, value);
}

// Always returns at least one field, and the fields are views into line. For example, "a,,b" gives
// "a", "" and "b", and an empty line gives one empty field.
std::vector<std::string_view> SplitFields(std::string_view line, char delimiter) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t at = line.find(delimiter);
        fields.push_back(line.substr(0, at));
        if (at == std::string_view::npos) return fields;
        line.remove_prefix(at + 1);
    }
}

// A line of layer's file format, as the editor writes it (trailing fields may
// be missing, as the readers allow).
bool IsUsableRecord(TLayer layer, std::string_view line) {
    if (layer == TLayer::Terrain) {
        // Only the text before the first colon is the key; a line without a colon is taken whole.
        const std::string_view key = line.substr(0, line.find(':'));
        return SameTextAscii(key, "size") || SameTextAscii(key, "tile") || SameTextAscii(key, "vtx");
    }
    const std::vector<std::string_view> f = SplitFields(line, ',');
    // An absent index or an empty field passes, so short records are accepted.
    const auto realOrEmpty = [&](size_t i) { return i >= f.size() || f[i].empty() || IsReal(f[i]); };
    switch (layer) {
    case TLayer::Control: // vertices.txt
        // One or two fields, the first a real number. For example, "1.5,2" passes and "1.5,2,3"
        // fails.
        return f.size() <= 2 && IsReal(f[0]) && realOrEmpty(1);
    case TLayer::Objects:
        // Up to seven fields, the first a file name ending in ".x" and the rest real or empty. For
        // example, "tree.x,1,2,3" passes.
        if (f.size() > 7 || !EndsWithNoCase(f[0], ".x")) return false;
        for (size_t i = 1; i < 7; ++i)
            if (!realOrEmpty(i)) return false;
        return true;
    case TLayer::Lights:
        // Up to ten fields: the first must be real, and fields 1 to 3 and 5 to 7 real or empty.
        if (f.size() > 10 || !IsReal(f[0])) return false;
        for (size_t i : {1u, 2u, 3u, 5u, 6u, 7u})
            if (!realOrEmpty(i)) return false;
        // Field 4 must be an integer or empty; fields 8 and 9 are not checked.
        return f.size() <= 4 || f[4].empty() || IsInteger(f[4]);
    default:
        return false;
    }
}

} // namespace

// Each non-null layer adds its flag.
TLayers TTrackContent::Layers() const {
    TLayers layers;
    if (Terrain) layers = layers | TLayer::Terrain;
    if (Control) layers = layers | TLayer::Control;
    if (Objects) layers = layers | TLayer::Objects;
    if (Lights) layers = layers | TLayer::Lights;
    return layers;
}

bool WriteTrackFiles(const std::string& folder, const std::vector<TTrackFile>& files, std::string& error) {
    std::error_code ec;
    // The error code is used only if the folder still does not exist afterwards, so an existing
    // folder passes.
    fs::create_directories(fs::path(folder), ec);
    if (!os::DirectoryExists(folder)) {
        error = "Cannot save into \"" + folder + "\": " + (ec ? ec.message() : "it is not a folder");
        return false;
    }
    std::vector<os::FileToWrite> set;
    // Each file's name is joined onto the folder.
    for (const TTrackFile& file : files) set.push_back({os::JoinPath(folder, file.Name), file.Text});
    // One set: every file is written before any is replaced.
    std::string reason;
    if (!os::WriteFilesAtomically(set, reason)) {
        error = "Cannot save the track into \"" + folder + "\": " + reason;
        return false;
    }
    return true;
}

// Returns an empty string when the file can be read. Otherwise it returns the description of a
// non-regular file, or failing that the C library's text for the open error; the file is closed at
// once.
std::string FileReadProblem(const std::string& path) {
    const std::string problem = os::DescribeNonRegularFile(path);
    if (!problem.empty()) return problem;
    std::FILE* file = std::fopen(os::ResolvePath(path).c_str(), "rb");
    if (!file) return std::strerror(errno);
    std::fclose(file);
    return {};
}

std::string NormalTrackFolder(const std::string& folder) {
    // Expands and resolves the path and normalises it lexically, then strips trailing slashes but
    // keeps the root "/". For example, "tracks/a/./" becomes the absolute path ending in
    // "tracks/a".
    std::string normal = fs::path(os::ResolvePath(os::ExpandFileName(folder))).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// Stops at the first usable line; an empty text returns false.
bool HasUsableRecords(TLayer layer, const std::string& text) {
    TLineReader lines(text);
    for (std::string_view line; lines.Next(line);)
        if (IsUsableRecord(layer, line)) return true;
    return false;
}

// The terrain starts as an empty TTerrain, so TerrainPtr is set from construction on.
TTrackDocument::TTrackDocument(TControlLayer& control, TMeshObjectList& objects, TLightList& lights)
    : Control(control), Objects(objects), Lights(lights), MeshFolder(os::DataFolder() + "data\\objects"),
      TerrainPtr(std::make_unique<TTerrain>()) {}

TTrackDocument::~TTrackDocument() {
    ReleaseContent();
}

void TTrackDocument::ReleaseContent() {
    // UseDevice is called before the old terrain and lists are freed. Both selections are reset
    // because their indices no longer name anything.
    UseDevice();
    TerrainPtr = std::make_unique<TTerrain>();
    Control.Clear();
    Objects.Clear();
    Lights.Clear();
    CurrentObject = CurrentLight = -1;
}

std::string TTrackDocument::TrackName() const {
    // The last path component names the track, with the whole path as the fallback when that
    // component is empty.
    if (FolderPath.empty()) return "untitled";
    const std::string name = os::ExtractFileName(FolderPath);
    return name.empty() ? FolderPath : name;
}

bool TTrackDocument::ReadTrack(const std::string& folder, TTrackContent& content, TTrackReport& report,
                               std::string& error) const {
    if (!os::DirectoryExists(folder)) {
        error = "Cannot open the track folder \"" + folder +
                "\": " + (os::FileExists(folder) ? "it is not a folder" : "it does not exist");
        return false;
    }
    std::error_code ec;
    // The listing is only opened to prove that the folder can be read.
    fs::directory_iterator listing(fs::path(os::ResolvePath(folder)), ec);
    if (ec) {
        error = "Cannot open the track folder \"" + folder + "\": " + ec.message();
        return false;
    }
    const auto path = [&](const char* name) { return os::JoinPath(folder, name); };
    for (const char* name :
         {TerrainFileName, VerticesFileName, LinesFileName, ObjectsFileName, LightsFileName}) {
        std::error_code statusError;
        // symlink_status is used, so a link to a missing target is not skipped and FileReadProblem
        // checks it. A file whose status cannot be read is skipped.
        if (!fs::exists(fs::symlink_status(fs::path(os::ResolvePath(path(name))), statusError))) continue;
        const std::string problem = FileReadProblem(path(name));
        if (!problem.empty()) {
            error = "Cannot read \"" + path(name) + "\": " + problem;
            return false;
        }
    }
    const auto present = [&](const char* name) { return os::FileExists(path(name)); };
    const auto missing = [&](const char* name, const char* what) {
        report.Notes.push_back("No " + std::string(name) + " in the folder: " + what + ".");
    };

    // Every loader below runs with UseDevice called first.
    UseDevice();
    content.Terrain = std::make_unique<TTerrain>();
    if (present(TerrainFileName)) {
        try {
            // A terrain error ends the whole read. The partial content is thrown away, and the
            // document stays unchanged.
            content.Terrain->LoadFromFile(path(TerrainFileName), &report.Warnings);
        } catch (const ETerrainFileError& e) {
            error = e.what();
            return false;
        }
    } else {
        missing(TerrainFileName, "the terrain is empty");
    }

    content.Control = std::make_unique<TControlLayer>();
    // Vertices without lines still load; a lines file without vertices is ignored.
    if (!present(VerticesFileName)) {
        missing(VerticesFileName, "the control layer is empty");
    } else if (!present(LinesFileName)) {
        missing(LinesFileName, "the control vertices load without lines");
        content.Control->LoadFromFiles(path(VerticesFileName), "", &report.Warnings);
    } else {
        content.Control->LoadFromFiles(path(VerticesFileName), path(LinesFileName), &report.Warnings);
    }

    content.Objects = std::make_unique<TMeshObjectList>();
    if (present(ObjectsFileName))
        content.Objects->LoadFromFile(path(ObjectsFileName), MeshFolder, &report.Warnings);
    else
        missing(ObjectsFileName, "there are no placed objects");

    content.Lights = std::make_unique<TLightList>();
    if (present(LightsFileName))
        content.Lights->LoadFromFile(path(LightsFileName), &report.Warnings);
    else
        missing(LightsFileName, "there are no lights");
    // Missing files leave notes, and loaders may add warnings, yet the read still succeeds.
    return true;
}

void TTrackDocument::OpenTrack(TTrackContent& content, const std::string& folder, bool modified) {
    // Replace swaps the layers in first. All selections, including the vertex selection, are then
    // reset for the new track.
    Replace(content);
    CurrentObject = CurrentLight = -1;
    SelectedVertex = -1;
    FolderPath = folder;
    // modified = true makes SavedRevision differ from Revision, so the freshly opened track counts
    // as unsaved.
    SetSaved(!modified);
    Notify([](TDocumentListener& l) { l.SelectionChanged(); });
}

bool TTrackDocument::Open(const std::string& folder, TTrackReport& report, std::string& error) {
    const std::string normal = NormalTrackFolder(folder);
    TTrackContent content;
    if (!ReadTrack(normal, content, report, error)) {
        // UseDevice is called here too, because the partly read content is released on return.
        UseDevice();
        return false;
    }
    OpenTrack(content, normal);
    UseDevice(); // the old content goes with content
    return true;
}

std::vector<TTrackFile> TTrackDocument::FormatTrack(const std::string& folder) const {
    UseDevice();
    // Terrain and lights are formatted against the normalised folder; the other layers need no
    // folder.
    const std::string absolute = NormalTrackFolder(folder);
    return {{TerrainFileName, FormatTerrain(Terrain(), absolute)},
            {VerticesFileName, FormatVertices(Control)},
            {LinesFileName, FormatLines(Control)},
            {ObjectsFileName, FormatObjects(Objects)},
            {LightsFileName, FormatLights(Lights, absolute)}};
}

bool TTrackDocument::WriteTrack(const std::string& folder, std::string& error) const {
    return WriteTrackFiles(folder, FormatTrack(folder), error);
}

bool TTrackDocument::Save(const std::string& folder, std::string& error) {
    const std::string normal = NormalTrackFolder(folder);
    // The folder and the saved state change only after every file is written.
    if (!WriteTrack(normal, error)) return false;
    FolderPath = normal;
    SetSaved(true);
    Notify([](TDocumentListener& l) { l.DocumentStateChanged(); });
    return true;
}

bool TTrackDocument::ReadTerrainFile(const std::string& path, TTrackContent& content,
                                     std::string& error) const {
    UseDevice();
    content.Terrain = std::make_unique<TTerrain>();
    try {
        content.Terrain->LoadFromFile(path);
    } catch (const ETerrainFileError& e) {
        error = e.what();
        // A failed load leaves no terrain in content, so a later Replace keeps the current
        // terrain.
        content.Terrain.reset();
        return false;
    }
    return true;
}

void TTrackDocument::ReadControlFiles(const std::string& verticesPath, const std::string& linesPath,
                                      TTrackContent& content) const {
    content.Control = std::make_unique<TControlLayer>();
    // Unlike ReadTrack, no warnings list is passed here.
    content.Control->LoadFromFiles(verticesPath, linesPath);
}

void TTrackDocument::ReadObjectsFile(const std::string& path, TTrackContent& content) const {
    UseDevice();
    content.Objects = std::make_unique<TMeshObjectList>();
    content.Objects->LoadFromFile(path, MeshFolder);
}

void TTrackDocument::ReadLightsFile(const std::string& path, TTrackContent& content) const {
    UseDevice();
    content.Lights = std::make_unique<TLightList>();
    content.Lights->LoadFromFile(path);
}

void TTrackDocument::Replace(TTrackContent& content) {
    // The layer flags come from what content holds before the swaps. Afterwards content holds the
    // old layers, which are freed along with it.
    const TLayers layers = content.Layers();
    if (content.Terrain) {
        // The grid overlay is the window's setting, not the track's.
        content.Terrain->ShowGrid = TerrainPtr->ShowGrid;
        std::swap(TerrainPtr, content.Terrain);
    }
    if (content.Control) {
        // Only the vertices and lines are swapped, so the TControlLayer object that others refer
        // to stays the same.
        std::swap(Control.Vertices, content.Control->Vertices);
        std::swap(Control.Lines, content.Control->Lines);
    }
    // A replaced list's indices name other elements now: nothing stays
    // current (the vertex selection is an index the control handler keeps
    // as it is).
    bool selectionChanged = false;
    if (content.Objects) {
        Objects.Swap(*content.Objects);
        // SelectionChanged is needed only if something was current before.
        selectionChanged |= CurrentObject >= 0;
        CurrentObject = -1;
    }
    if (content.Lights) {
        Lights.Swap(*content.Lights);
        selectionChanged |= CurrentLight >= 0;
        CurrentLight = -1;
    }
    // The true flag marks these layers as replaced rather than edited.
    ContentChanged({layers, true});
    if (selectionChanged) Notify([](TDocumentListener& l) { l.SelectionChanged(); });
}

void TTrackDocument::Changed(TLayers layers) {
    ContentChanged({layers, false});
}

void TTrackDocument::ContentChanged(const TDocumentChange& change) {
    const bool wasModified = Modified();
    // Every content change advances Revision, and the saved-state notice goes out only when
    // Modified() flips.
    ++Revision;
    Notify([&](TDocumentListener& l) { l.DocumentChanged(change); });
    if (Modified() != wasModified) Notify([](TDocumentListener& l) { l.DocumentStateChanged(); });
}

void TTrackDocument::SetSaved(bool saved) {
    // An unsaved document gets a SavedRevision one behind. For example, Revision 5 gives
    // SavedRevision 4, so the two differ until the next save.
    SavedRevision = saved ? Revision : Revision - 1;
    Notify([](TDocumentListener& l) { l.DocumentStateChanged(); });
}

TMeshObject* TTrackDocument::CurrentObjectPtr() const {
    // An out-of-range index, -1 included, gives nullptr.
    return CurrentObject >= 0 && CurrentObject < Objects.Count() ? Objects.Objects(CurrentObject) : nullptr;
}

TLight* TTrackDocument::CurrentLightPtr() const {
    return Lights.Light(CurrentLight);
}

void TTrackDocument::SetCurrentObject(int index) {
    // Any out-of-range index means none. Setting the same index again sends no notice.
    if (index < 0 || index >= Objects.Count()) index = -1;
    if (index == CurrentObject) return;
    CurrentObject = index;
    Notify([](TDocumentListener& l) { l.SelectionChanged(); });
}

void TTrackDocument::SetCurrentLight(int index) {
    if (index < 0 || index >= Lights.Count()) index = -1;
    if (index == CurrentLight) return;
    CurrentLight = index;
    Notify([](TDocumentListener& l) { l.SelectionChanged(); });
}

void TTrackDocument::AddListener(TDocumentListener* listener) {
    Listeners.push_back(listener);
}

void TTrackDocument::RemoveListener(TDocumentListener* listener) {
    Listeners.erase(std::remove(Listeners.begin(), Listeners.end(), listener), Listeners.end());
}

void TTrackDocument::Notify(const std::function<void(TDocumentListener&)>& call) {
    // A listener may add or remove listeners while it is told.
    const std::vector<TDocumentListener*> listeners = Listeners;
    for (TDocumentListener* listener : listeners)
        if (std::find(Listeners.begin(), Listeners.end(), listener) != Listeners.end()) call(*listener);
}
