/*
 * Reads a track folder into a TTrackContent of separately owned layers, writes the document back
 * as a set of named text files, and keeps the document's undo history. Live edits go through
 * Changed, which gives the document a new revision and gathers the touched layers until Commit
 * turns them into a TEditStep. That step holds the shadow copies taken before the edit, plus the
 * pending terrain stroke. Undo and Redo hand a step to Exchange, which swaps the stored layers
 * with the live ones through SwapContent, so one step serves both directions. Shadow must mirror
 * the committed control, object, light and race layers, and RefreshShadow renews it after each
 * commit, swap and open.
 */
#include "editor/core/trackdocument.h"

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

// The length guard comes first: substr with a suffix longer than the text would ask for an offset
// past its start.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && SameTextAscii(text.substr(text.size() - suffix.size()), suffix);
}

// True when ParseReal accepts the field; the parsed value is thrown away.
bool IsReal(std::string_view field) {
    float value = 0;
    return ParseReal(field, value);
}

bool IsInteger(std::string_view field) {
    int32_t value = 0;
    return ParseInteger(field, value);
}

// Splits at every delimiter and keeps empty fields: "a,,b" gives three fields with an empty middle
// one, "" gives one empty field, and a trailing comma gives a trailing empty field. The views
// point into line's buffer, so the text must outlive them.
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
    // Terrain records are keyed. Only the text before the first colon counts (the whole line when
    // it has none), and it is compared without case to size, tile and vtx.
    if (layer == TLayer::Terrain) {
        const std::string_view key = line.substr(0, line.find(':'));
        return SameTextAscii(key, "size") || SameTextAscii(key, "tile") || SameTextAscii(key, "vtx");
    }
    // realOrEmpty accepts a field that is absent or blank, so records with dropped trailing fields
    // still count.
    const std::vector<std::string_view> f = SplitFields(line, ',');
    const auto realOrEmpty = [&](size_t i) { return i >= f.size() || f[i].empty() || IsReal(f[i]); };
    switch (layer) {
    case TLayer::Control: // vertices.txt
        // SplitFields always yields at least one field, so f[0] exists. "12.5,3" and "12.5" pass;
        // "12.5,3,4" fails on the count.
        return f.size() <= 2 && IsReal(f[0]) && realOrEmpty(1);
    case TLayer::Objects:
        // At most seven fields, the first a model name ending in .x in any case, the rest real or
        // empty: "tree.X,1,2,3" passes.
        if (f.size() > 7 || !EndsWithNoCase(f[0], ".x")) return false;
        for (size_t i = 1; i < 7; ++i)
            if (!realOrEmpty(i)) return false;
        return true;
    case TLayer::Lights:
        // At most ten fields, the first real; fields 1 to 3 and 5 to 7 real or empty, field 4 an
        // integer when given, and fields 8 and 9 are not checked.
        if (f.size() > 10 || !IsReal(f[0])) return false;
        for (size_t i : {1u, 2u, 3u, 5u, 6u, 7u})
            if (!realOrEmpty(i)) return false;
        return f.size() <= 4 || f[4].empty() || IsInteger(f[4]);
    // Every other layer, Race included, has no record test, so none of its lines counts as usable.
    default:
        return false;
    }
}

} // namespace

// One layer per non-null pointer; an empty content gives an empty set, which Commit tests to
// decide whether a step replaces any layer.
TLayers TTrackContent::Layers() const {
    TLayers layers;
    if (Terrain) layers = layers | TLayer::Terrain;
    if (Control) layers = layers | TLayer::Control;
    if (Objects) layers = layers | TLayer::Objects;
    if (Lights) layers = layers | TLayer::Lights;
    if (Race) layers = layers | TLayer::Race;
    return layers;
}

// Creates the folder with its parents. The creation error is reported only when no folder exists
// afterwards, so an existing folder passes even when ec was set. The files then go to SaveFileSet
// as one set, with links passed through.
bool WriteTrackFiles(const std::string& folder, const std::vector<TTrackFile>& files, std::string& error,
                     TLinks links) {
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    if (!os::DirectoryExists(folder)) {
        // No error code yet no folder means the path is taken by something that is not a folder.
        error = "Cannot save into \"" + folder + "\": " + (ec ? ec.message() : "it is not a folder");
        return false;
    }
    std::vector<os::FileToWrite> set;
    for (const TTrackFile& file : files) set.push_back({file.Name, file.Text});
    std::string reason;
    if (!SaveFileSet(os::ResolvePath(folder), set, links, reason)) {
        error = "Cannot save the track into \"" + folder + "\": " + reason;
        return false;
    }
    return true;
}

// An empty result means the path can be read. The checks are whatever DescribeNonRegularFile
// objects to, then an actual open for reading, whose errno text is returned on failure. Nothing is
// read, and the file is closed at once.
std::string FileReadProblem(const std::string& path) {
    const std::string problem = os::DescribeNonRegularFile(path);
    if (!problem.empty()) return problem;
    std::FILE* file = std::fopen(os::ResolvePath(path).c_str(), "rb");
    if (!file) return std::strerror(errno);
    std::fclose(file);
    return {};
}

std::string NormalTrackFolder(const std::string& folder) {
    // Trailing slashes are dropped except for a lone "/", so "tracks/a/" and "tracks/./a" end as
    // the same string once normalised.
    std::string normal = fs::path(os::ResolvePath(os::ExpandFileName(folder))).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// Stops at the first usable line; an empty text, or one with no such line, gives false.
bool HasUsableRecords(TLayer layer, const std::string& text) {
    TLineReader lines(text);
    for (std::string_view line; lines.Next(line);)
        if (IsUsableRecord(layer, line)) return true;
    return false;
}

// Control, Objects and Lights are references to lists held outside; the terrain is owned here. The
// shadow starts as a copy of the four undoable layers, so the first Commit has a before-state.
TTrackDocument::TTrackDocument(TControlLayer& control, TMeshObjectList& objects, TLightList& lights)
    : Control(control), Objects(objects), Lights(lights), MeshFolder(DefaultMeshFolder()),
      TerrainPtr(std::make_unique<TTerrain>()) {
    RefreshShadow(TLayer::Control | TLayer::Objects | TLayer::Lights | TLayer::Race);
}

TTrackDocument::~TTrackDocument() {
    // Empties the referenced lists too, not only what the document owns.
    ReleaseContent();
}

// History, pending edit and shadow go before the layers, then a fresh empty terrain and no
// selection remain.
void TTrackDocument::ReleaseContent() {
    UseDevice();
    History.Clear();
    PendingStroke = TTerrainStroke();
    PendingLayers = TLayers();
    Shadow = TTrackContent();
    TerrainPtr = std::make_unique<TTerrain>();
    Control.Clear();
    Objects.Clear();
    Lights.Clear();
    Race = TRaceLayout();
    CurrentObject = CurrentLight = CurrentGate = -1;
}

// The folder's last component, or the whole path when that is empty (a root), or "untitled" when
// there is no folder.
std::string TTrackDocument::TrackName() const {
    if (FolderPath.empty()) return "untitled";
    const std::string name = os::ExtractFileName(FolderPath);
    return name.empty() ? FolderPath : name;
}

// Const: fills only content and report, and the document stays as it was until OpenTrack swaps the
// content in. False, with error set, for a missing or unlistable folder, an unreadable track file
// or a terrain file error; a missing file only adds a note.
bool TTrackDocument::ReadTrack(const std::string& folder, TTrackContent& content, TTrackReport& report,
                               std::string& error) const {
    if (!os::DirectoryExists(folder)) {
        error = "Cannot open the track folder \"" + folder +
                "\": " + (os::FileExists(folder) ? "it is not a folder" : "it does not exist");
        return false;
    }
    std::error_code ec;
    // The listing is opened only to find a folder that cannot be listed.
    fs::directory_iterator listing(fs::path(os::ResolvePath(folder)), ec);
    if (ec) {
        error = "Cannot open the track folder \"" + folder + "\": " + ec.message();
        return false;
    }
    const auto path = [&](const char* name) { return os::JoinPath(folder, name); };
    for (const char* name :
         {TerrainFileName, VerticesFileName, LinesFileName, ObjectsFileName, LightsFileName}) {
        std::error_code statusError;
        // symlink_status counts a dangling link as present, so FileReadProblem still reports it;
        // absent files are skipped.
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

    // The race is optional: no note when there is none.
    content.Race = std::make_unique<TRaceLayout>();
    // Without a race file the layout stays empty, and its reader's complaints go to the warnings.
    if (present(RaceFileName)) content.Race->LoadFromFile(path(RaceFileName), &report.Warnings);

    UseDevice();
    content.Terrain = std::make_unique<TTerrain>();
    if (present(TerrainFileName)) {
        try {
            // Only the terrain's error stops the read, leaving content partly filled for the
            // caller to drop.
            content.Terrain->LoadFromFile(path(TerrainFileName), &report.Warnings);
        } catch (const ETerrainFileError& e) {
            error = e.what();
            return false;
        }
    } else {
        missing(TerrainFileName, "the terrain is empty");
    }

    content.Control = std::make_unique<TControlLayer>();
    // Lines need vertices: without vertices.txt the lines file is ignored, and without the lines
    // file the vertices load with an empty lines path.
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

    // A file of another kind under a track file's name (a picture renamed
    // terrain.txt) reads as little or nothing without a word from its reader:
    // say so. The terrain, the one large file, is looked at only when it gave
    // no tile.
    const auto garbage = [&](const char* name, TLayer layer, const char* records) {
        // Only a present, readable, non-empty file with no usable line earns the warning.
        std::string text;
        if (!present(name) || !ReadTextFile(path(name), text) || text.empty() ||
            HasUsableRecords(layer, text))
            return;
        report.Warnings.Add(path(name) + ": no line of it is " + records + "; it may not be a track file.");
    };
    // A terrain that loaded at least one tile is taken as a real terrain file and is not scanned.
    if (content.Terrain->Tiles.Count() == 0)
        garbage(TerrainFileName, TLayer::Terrain, "a terrain record (size, tile or vtx)");
    garbage(VerticesFileName, TLayer::Control, "a control vertex (x,y)");
    garbage(ObjectsFileName, TLayer::Objects, "an object (model.x,x,y,z,yaw,pitch,roll)");
    garbage(LightsFileName, TLayer::Lights, "a light record");
    return true;
}

// The pending edit and the history go first, so no step refers to the old track. content comes
// back holding the old layers. modified false marks the new state as saved; true leaves it
// unsaved.
void TTrackDocument::OpenTrack(TTrackContent& content, const std::string& folder, bool modified) {
    // Another track: the history of the last one goes with it.
    InterruptGesture();
    UseDevice();
    PendingLayers = TLayers();
    PendingName.clear();
    PendingStroke = TTerrainStroke();
    History.Clear();
    // keepSelection false clears the selections of the swapped lists; every index is then reset
    // regardless, since this is another track.
    const TLayers layers = SwapContent(content, false);
    RefreshShadow(layers);
    CurrentObject = CurrentLight = CurrentGate = -1;
    SelectedVertex = -1;
    FolderPath = folder;
    // A fresh number, so no saved revision from the old track can match the new state.
    Revision = ++LastRevision;
    Notify([&](TDocumentListener& l) { l.DocumentChanged({layers, true}); });
    SetSaved(!modified);
    Notify([](TDocumentListener& l) { l.SelectionChanged(); });
}

bool TTrackDocument::Open(const std::string& folder, TTrackReport& report, std::string& error) {
    // Normalising once makes FolderPath the same string for any spelling of the same folder.
    const std::string normal = NormalTrackFolder(folder);
    // A save of this folder that a crash interrupted is finished first, so the
    // track read is the whole of one save.
    std::string unfinished;
    // A failure to finish it does not stop the open; it becomes a note naming what was left.
    if (os::DirectoryExists(normal) && !FinishInterruptedSave(normal, TLinks::WriteThrough, unfinished))
        report.Notes.push_back("The folder may mix two saves: " + unfinished + ".");
    TTrackContent content;
    // A failed read leaves the document as it was; content and its partial layers are dropped on
    // return.
    if (!ReadTrack(normal, content, report, error)) {
        UseDevice();
        return false;
    }
    OpenTrack(content, normal);
    // content now holds the previous track's layers, destroyed when it leaves scope.
    UseDevice(); // the old content goes with content
    return true;
}

// Formats every file in memory before anything is written. The race file joins the set only when
// there is a start or at least one gate.
std::vector<TTrackFile> TTrackDocument::FormatTrack(const std::string& folder) const {
    UseDevice();
    const std::string absolute = NormalTrackFolder(folder);
    std::vector<TTrackFile> files{{TerrainFileName, FormatTerrain(Terrain(), absolute)},
                                  {VerticesFileName, FormatVertices(Control)},
                                  {LinesFileName, FormatLines(Control)},
                                  {ObjectsFileName, FormatObjects(Objects)},
                                  {LightsFileName, FormatLights(Lights, absolute)}};
    if (Race.HasStart || !Race.Gates.empty()) files.push_back({RaceFileName, FormatRace(Race)});
    return files;
}

bool TTrackDocument::WriteTrack(const std::string& folder, std::string& error) const {
    return WriteTrackFiles(folder, FormatTrack(folder), error);
}

bool TTrackDocument::NewTrack(const TNewTrackSettings& settings, std::string& error) {
    // An invalid setting returns before anything changes.
    error = NewTrackProblem(settings);
    if (!error.empty()) return false;
    UseDevice();
    TTrackContent content;
    content.Terrain = MakeFlatTerrain(settings);
    content.Control = std::make_unique<TControlLayer>();
    content.Objects = std::make_unique<TMeshObjectList>();
    content.Lights = std::make_unique<TLightList>();
    // The car starts in the middle, heading along +x; there are no gates yet.
    content.Race = std::make_unique<TRaceLayout>();
    content.Race->HasStart = true;
    // The centre of the tile grid: 8 tiles of 16 units across and 4 down give a start at (64, 32).
    content.Race->Start = Vec2Make(static_cast<float>(settings.TilesX) * settings.TileSize / 2,
                                   static_cast<float>(settings.TilesY) * settings.TileSize / 2);
    // No folder and modified true: the new track reads as "untitled" and unsaved.
    OpenTrack(content, "", true);
    UseDevice(); // the old content goes with content
    return true;
}

// Every failure returns before FolderPath or the saved mark changes.
bool TTrackDocument::Save(const std::string& folder, std::string& error, std::vector<std::string>* copied) {
    const std::string normal = NormalTrackFolder(folder);
    std::error_code ec;
    fs::create_directories(fs::path(os::ResolvePath(normal)), ec);
    if (ec) {
        error = "Cannot save into \"" + normal + "\": " + ec.message();
        return false;
    }
    // The textures come first, so the files name the copies.
    UseDevice();
    std::vector<std::string> copies;
    if (!CopyTexturesInto(normal, Terrain(), Lights, copies, error)) return false;
    if (copied) *copied = copies;
    // The lights shadow is taken again only when copies were made.
    if (!copies.empty()) RefreshShadow(TLayer::Lights);
    if (!WriteTrack(normal, error)) return false;
    FolderPath = normal;
    SetSaved(true);
    Notify([](TDocumentListener& l) { l.DocumentStateChanged(); });
    return true;
}

// On an error content.Terrain is reset, so content.Layers() does not claim a terrain that failed.
bool TTrackDocument::ReadTerrainFile(const std::string& path, TTrackContent& content, std::string& error,
                                     TLoadWarnings* warnings) const {
    UseDevice();
    content.Terrain = std::make_unique<TTerrain>();
    try {
        content.Terrain->LoadFromFile(path, warnings);
    } catch (const ETerrainFileError& e) {
        error = e.what();
        content.Terrain.reset();
        return false;
    }
    return true;
}

// Loads the control layer from the two paths given, replacing any control already in content.
void TTrackDocument::ReadControlFiles(const std::string& verticesPath, const std::string& linesPath,
                                      TTrackContent& content, TLoadWarnings* warnings) const {
    content.Control = std::make_unique<TControlLayer>();
    content.Control->LoadFromFiles(verticesPath, linesPath, warnings);
}

// Objects' models are looked up in the document's MeshFolder.
void TTrackDocument::ReadObjectsFile(const std::string& path, TTrackContent& content,
                                     TLoadWarnings* warnings) const {
    UseDevice();
    content.Objects = std::make_unique<TMeshObjectList>();
    content.Objects->LoadFromFile(path, MeshFolder, warnings);
}

// Loads the lights into a fresh list in content, replacing any already there.
void TTrackDocument::ReadLightsFile(const std::string& path, TTrackContent& content,
                                    TLoadWarnings* warnings) const {
    UseDevice();
    content.Lights = std::make_unique<TLightList>();
    content.Lights->LoadFromFile(path, warnings);
}

// Exchanges each layer content holds with the live one and returns the layers it held on entry.
// content leaves holding the old layers, so a second call with it restores the first state. With
// keepSelection, indices still in range stay: a current object 5 after a swap to a list of three
// becomes -1, and SelectionChanged is sent once.
TLayers TTrackDocument::SwapContent(TTrackContent& content, bool keepSelection) {
    const TLayers layers = content.Layers();
    if (content.Terrain) {
        // The grid overlay is the window's setting, not the track's.
        content.Terrain->ShowGrid = TerrainPtr->ShowGrid;
        std::swap(TerrainPtr, content.Terrain);
    }
    if (content.Control) {
        std::swap(Control.Vertices, content.Control->Vertices);
        std::swap(Control.Lines, content.Control->Lines);
        // The control data is swapped in place, since Control is a reference; InvalidateWalls runs
        // after each swap of vertices and lines.
        Control.InvalidateWalls();
    }
    // A replaced list's indices name other elements now: nothing stays
    // current (the vertex selection is an index the control handler keeps
    // as it is). Undo and redo bring back the list the index was made for.
    bool selectionChanged = false;
    if (content.Objects) {
        Objects.Swap(*content.Objects);
        if (!keepSelection || CurrentObject >= Objects.Count()) {
            selectionChanged |= CurrentObject >= 0;
            CurrentObject = -1;
        }
    }
    if (content.Lights) {
        Lights.Swap(*content.Lights);
        if (!keepSelection || CurrentLight >= Lights.Count()) {
            selectionChanged |= CurrentLight >= 0;
            CurrentLight = -1;
        }
    }
    if (content.Race) {
        std::swap(Race, *content.Race);
        if (!keepSelection || CurrentGate >= static_cast<int>(Race.Gates.size())) {
            selectionChanged |= CurrentGate >= 0;
            CurrentGate = -1;
        }
    }
    if (selectionChanged) Notify([](TDocumentListener& l) { l.SelectionChanged(); });
    return layers;
}

// A whole-layer change as one named undo step. Pending edits commit first so they stay a step of
// their own. The step keeps the layers swapped out, which an undo swaps back; the caller's content
// is left empty.
void TTrackDocument::Replace(TTrackContent& content, const std::string& name) {
    InterruptGesture();
    Commit();
    TEditStep step;
    step.Name = name;
    step.Before = Revision;
    const TLayers layers = SwapContent(content, false);
    step.Layers = std::make_unique<TTrackContent>(std::move(content));
    content = TTrackContent();
    RefreshShadow(layers);
    ContentChanged({layers, true});
    // After is read here because ContentChanged has just given the new state its revision.
    step.After = Revision;
    UseDevice();
    History.Push(std::move(step));
    Notify([](TDocumentListener& l) { l.DocumentStateChanged(); });
}

// Called after each live edit. The first change of a group records the revision before it, and the
// first non-empty action names it. Outside a gesture each change commits at once; inside one they
// merge until EndGesture.
void TTrackDocument::Changed(TLayers layers, std::string_view action) {
    if (PendingLayers.Empty()) PendingBefore = Revision;
    if (PendingName.empty()) PendingName = action;
    PendingLayers = PendingLayers | layers;
    ContentChanged({layers, false});
    if (!InGesture) Commit();
}

void TTrackDocument::BeginGesture() {
    // A gesture still open is ended first, so its changes commit as a step of their own.
    EndGesture();
    InGesture = true;
}

void TTrackDocument::EndGesture() {
    InGesture = false;
    Commit();
}

void TTrackDocument::InterruptGesture() {
    if (!InGesture) return;
    // Listeners hear of the interruption before the pending changes commit.
    Notify([](TDocumentListener& l) { l.GestureInterrupted(); });
    EndGesture();
}

// Shadow holds the state from before the pending edit: each touched undoable layer's shadow moves
// into the step, then the shadow is taken again from the live layers. The terrain has no shadow;
// its before-state is PendingStroke. Moving objects and lights in one unnamed gesture gives a step
// holding the old objects and lights, named "Object edit".
void TTrackDocument::Commit() {
    if (PendingLayers.Empty()) return;
    const TLayers layers = PendingLayers;
    PendingLayers = TLayers();
    std::string name = std::move(PendingName);
    PendingName.clear();
    TEditStep step;
    step.Before = PendingBefore;
    step.After = Revision;
    auto replaced = std::make_unique<TTrackContent>();
    if (layers.Contains(TLayer::Control)) replaced->Control = std::move(Shadow.Control);
    if (layers.Contains(TLayer::Objects)) replaced->Objects = std::move(Shadow.Objects);
    if (layers.Contains(TLayer::Lights)) replaced->Lights = std::move(Shadow.Lights);
    if (layers.Contains(TLayer::Race)) replaced->Race = std::move(Shadow.Race);
    RefreshShadow(layers);
    if (!replaced->Layers().Empty()) step.Layers = std::move(replaced);
    if (layers.Contains(TLayer::Terrain)) {
        step.Stroke = std::move(PendingStroke);
        PendingStroke = TTerrainStroke();
    }
    // An edit nobody named is called after the layer it changed.
    step.Name = !name.empty()                      ? std::move(name)
                : layers.Contains(TLayer::Terrain) ? "Terrain stroke"
                : layers.Contains(TLayer::Control) ? "Control edit"
                : layers.Contains(TLayer::Objects) ? "Object edit"
                : layers.Contains(TLayer::Lights)  ? "Light edit"
                                                   : "Race edit";
    // A change of the terrain that no stroke recorded has nothing to take back.
    if (!step.Layers && step.Stroke.Empty()) return;
    // The early return above leaves the change in place with the shadow already renewed, so it
    // simply has no undo step.
    UseDevice();
    History.Push(std::move(step));
    Notify([](TDocumentListener& l) { l.DocumentStateChanged(); });
}

// Only the four undoable layers are copied; the terrain never is.
void TTrackDocument::RefreshShadow(TLayers layers) {
    if (layers.Contains(TLayer::Control)) Shadow.Control = CopyControlLayer(Control);
    if (layers.Contains(TLayer::Objects)) Shadow.Objects = CopyObjects(Objects);
    if (layers.Contains(TLayer::Lights)) Shadow.Lights = CopyLights(Lights);
    if (layers.Contains(TLayer::Race)) Shadow.Race = std::make_unique<TRaceLayout>(Race);
}

// The terrain stroke goes first, and its refusal returns before any layer moves. The layers then
// swap with keepSelection true. The revision becomes the step's Before or After, so undoing back
// to a saved edit returns the revision recorded when it was saved.
bool TTrackDocument::Exchange(TEditStep& step, uint64_t revision) {
    UseDevice();
    TLayers layers;
    bool replaced = false;
    if (!step.Stroke.Empty()) {
        // The stroke goes first: when it cannot be exchanged, nothing is.
        std::string error;
        if (!step.Stroke.Exchange(Terrain(), error)) {
            Refuse("\"" + step.Name + "\" was not taken back or done again: " + error + ".");
            return false;
        }
        layers = layers | TLayer::Terrain;
    }
    if (step.Layers) {
        const TLayers swapped = SwapContent(*step.Layers, true);
        RefreshShadow(swapped);
        layers = layers | swapped;
        replaced = true;
    }
    Revision = revision;
    Notify([&](TDocumentListener& l) { l.DocumentChanged({layers, replaced}); });
    // The state and the undo and redo names change with every exchange.
    Notify([](TDocumentListener& l) { l.DocumentStateChanged(); });
    Notify([](TDocumentListener& l) { l.SelectionChanged(); });
    return true;
}

void TTrackDocument::Undo() {
    // Any open gesture and pending change commit first, so the undo takes back the latest edit.
    InterruptGesture();
    Commit();
    if (!History.CanUndo()) return;
    // The history moves first, so the listeners told of the exchange see
    // where it is; a refused exchange puts it back.
    TEditStep& step = History.UndoStep();
    History.StepBack();
    if (!Exchange(step, step.Before)) History.StepForward();
}

// Mirrors Undo: the history steps forward first and steps back when the exchange is refused.
void TTrackDocument::Redo() {
    InterruptGesture();
    Commit();
    if (!History.CanRedo()) return;
    TEditStep& step = History.RedoStep();
    History.StepForward();
    if (!Exchange(step, step.After)) History.StepBack();
}

void TTrackDocument::Refuse(const std::string& reason) {
    Notify([&](TDocumentListener& l) { l.EditRefused(reason); });
}

// Each change takes a new number from LastRevision, so an undone-to revision is never given again.
// DocumentStateChanged goes out only when the modified state flips.
void TTrackDocument::ContentChanged(const TDocumentChange& change) {
    const bool wasModified = Modified();
    Revision = ++LastRevision;
    Notify([&](TDocumentListener& l) { l.DocumentChanged(change); });
    if (Modified() != wasModified) Notify([](TDocumentListener& l) { l.DocumentStateChanged(); });
}

void TTrackDocument::SetSaved(bool saved) {
    // A revision no state ever has marks a track that was never saved.
    SavedRevision = saved ? Revision : ~uint64_t{0};
    Notify([](TDocumentListener& l) { l.DocumentStateChanged(); });
}

TMeshObject* TTrackDocument::CurrentObjectPtr() const {
    // An index out of range gives null instead of an element.
    return CurrentObject >= 0 && CurrentObject < Objects.Count() ? Objects.Objects(CurrentObject) : nullptr;
}

TLight* TTrackDocument::CurrentLightPtr() const {
    return Lights.Light(CurrentLight);
}

// Any index out of range means no selection; setting the current value again sends nothing.
void TTrackDocument::SetCurrentObject(int index) {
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

void TTrackDocument::SetCurrentGate(int index) {
    if (index < 0 || index >= static_cast<int>(Race.Gates.size())) index = -1;
    if (index == CurrentGate) return;
    CurrentGate = index;
    Notify([](TDocumentListener& l) { l.SelectionChanged(); });
}

void TTrackDocument::AddListener(TDocumentListener* listener) {
    Listeners.push_back(listener);
}

// Removes every entry for the listener; one not listed is ignored.
void TTrackDocument::RemoveListener(TDocumentListener* listener) {
    Listeners.erase(std::remove(Listeners.begin(), Listeners.end(), listener), Listeners.end());
}

void TTrackDocument::Notify(const std::function<void(TDocumentListener&)>& call) {
    // A listener may add or remove listeners while it is told.
    const std::vector<TDocumentListener*> listeners = Listeners;
    for (TDocumentListener* listener : listeners)
        if (std::find(Listeners.begin(), Listeners.end(), listener) != Listeners.end()) call(*listener);
}
