// trackdocument: the track the editor edits, as one document. It owns the
// terrain, refers to the engine's process-wide control layer, placed objects
// and lights (the engine's content is global by design), knows the track's
// folder and whether there are unsaved changes, holds the current object,
// light and vertex, and announces every change to its listeners, which are
// the windows.
//
// A track folder holds five files: terrain.txt, vertices.txt, lines.txt,
// objects.txt and lights.txt. Opening reads all five into content of its own
// first and replaces the document's only when every file that exists could be
// read, so a failed open changes nothing. Saving writes all five through the
// atomic writer with texture names relative to the folder written to, so the
// folder plays as saved wherever it lies. Placed objects name their models by
// file name; the models come from MeshFolder (data\objects of the data folder: beside
// the program in a build, the installed share folder otherwise, as in the
// game).
//
// Every edit is a step of the undo history (edithistory.h): Changed() outside
// a gesture makes one at once; the changes between BeginGesture() and
// EndGesture() (a press and release of the mouse in the viewport) make one
// together. Undo and Redo exchange a step's content with the document's and
// bring the revision back, so Modified() follows them to the saved state.
//
// Selections are list indices (-1 for none); replacing a list clears its
// selection, undo and redo keep it while it names an element. Engine calls that create, change or free
// device resources run after UseDevice(), which the viewport hooks to make
// its device's context current. Plain C++ on the engine, no Qt.
#pragma once

#include "editor/core/edithistory.h"
#include "editor/core/newtrack.h"
#include "editor/core/tracksave.h"
#include "engine/core/textfile.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_race.h"
#include "engine/world/e_terrain.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The kinds of track content, as flags.
enum class TLayer : uint8_t { Terrain = 1, Control = 2, Objects = 4, Lights = 8, Race = 16 };

class TLayers {
public:
    constexpr TLayers() = default;
    constexpr TLayers(TLayer layer) : Bits(static_cast<uint8_t>(layer)) {}
    static constexpr TLayers All() {
        TLayers all;
        all.Bits = 31;
        return all;
    }
    constexpr bool Contains(TLayer layer) const { return (Bits & static_cast<uint8_t>(layer)) != 0; }
    constexpr bool Empty() const { return Bits == 0; }
    constexpr TLayers operator|(TLayers other) const {
        TLayers sum;
        sum.Bits = static_cast<uint8_t>(Bits | other.Bits);
        return sum;
    }
    constexpr bool operator==(const TLayers&) const = default;

private:
    uint8_t Bits = 0;
};

constexpr TLayers operator|(TLayer a, TLayer b) {
    return TLayers(a) | TLayers(b);
}

// The five files of a track folder, in the order the game reads them.
inline constexpr const char* TerrainFileName = "terrain.txt";
inline constexpr const char* VerticesFileName = "vertices.txt";
inline constexpr const char* LinesFileName = "lines.txt";
inline constexpr const char* ObjectsFileName = "objects.txt";
inline constexpr const char* LightsFileName = "lights.txt";
// The optional sixth: the race (start, gates, laps). A track without it drives
// freely.
inline constexpr const char* RaceFileName = "race.txt";

// Track content held outside the document: what a load reads before it
// replaces the document's, and what the document's becomes once replaced.
// Only the layers present are held.
struct TTrackContent {
    std::unique_ptr<TTerrain> Terrain;
    std::unique_ptr<TControlLayer> Control;
    std::unique_ptr<TMeshObjectList> Objects;
    std::unique_ptr<TLightList> Lights;
    std::unique_ptr<TRaceLayout> Race;

    TLayers Layers() const;
};

// What opening a folder found: a note per file that was not there and every
// warning of the readers (file, line, reason).
struct TTrackReport {
    std::vector<std::string> Notes;
    TLoadWarnings Warnings;
    bool Empty() const { return Notes.empty() && Warnings.All().empty(); }
};

struct TTrackFile {
    std::string Name; // within the folder
    std::string Text;
};

// Writes the files into folder as one set (tracksave.h: after a crash at any
// moment the folder holds the whole old or the whole new set), creating the
// folder when it does not exist. false with a message naming the folder and
// the reason when the set cannot be saved.
bool WriteTrackFiles(const std::string& folder, const std::vector<TTrackFile>& files, std::string& error,
                     TLinks links = TLinks::WriteThrough);

// "" when the file can be read, else why not ("it is a folder", the system's
// reason such as "Permission denied").
std::string FileReadProblem(const std::string& path);

// A folder as the document keeps it: absolute, without "." or ".." steps and
// without a trailing separator.
std::string NormalTrackFolder(const std::string& folder);

// Whether text holds at least one record of layer's file format: a line a
// reader would take for what the editor writes there, not merely fill with
// defaults (terrain: a size, tile or vtx key; vertices: one or two reals;
// lines: two integers; objects: an .x model name and up to six reals; lights:
// up to ten fields, the first four reals, then a colour and three reals).
// Loading a file of another kind finds none.
bool HasUsableRecords(TLayer layer, const std::string& text);

// What the document announces. Replaced: the layers' content was swapped for
// other content (open, load, clear), so anything that refers to their
// elements must look them up again.
struct TDocumentChange {
    TLayers Layers;
    bool Replaced = false;
};

class TDocumentListener {
public:
    virtual ~TDocumentListener() = default;
    // The content of some layers changed.
    virtual void DocumentChanged(const TDocumentChange&) {}
    // The folder or the unsaved-changes state changed.
    virtual void DocumentStateChanged() {}
    // The current object, light or vertex changed.
    virtual void SelectionChanged() {}
    // An undo, redo, load, clear or open is about to change content under
    // the open gesture: whatever a press began ends now. Edits made while
    // told still belong to the gesture's step.
    virtual void GestureInterrupted() {}
    // An edit, undo or redo could not be made and changed nothing; reason
    // says what and why, in a sentence.
    virtual void EditRefused(const std::string& /*reason*/) {}
};

class TTrackDocument {
public:
    TTrackDocument(TControlLayer& control = ControlLayer, TMeshObjectList& objects = MeshObjects,
                   TLightList& lights = LightList);
    ~TTrackDocument();
    TTrackDocument(const TTrackDocument&) = delete;
    TTrackDocument& operator=(const TTrackDocument&) = delete;

    // Hooked by the viewport: makes its device's context current; false while
    // there is no device. Without a hook, true (a test's recording device).
    std::function<bool()> DeviceHook;
    bool UseDevice() const { return DeviceHook ? DeviceHook() : true; }

    TTerrain& Terrain() const { return *TerrainPtr; }
    TControlLayer& Control;
    TMeshObjectList& Objects;
    TLightList& Lights;
    // The race: the start, the gates in driving order and the laps. The
    // document's own (race.txt is read and written with the other files;
    // a race with no start and no gates writes no file).
    TRaceLayout Race;
    // Where placed objects' models are looked up; the program's data\objects.
    std::string MeshFolder;

    // The track's folder, "" until one was opened or saved.
    const std::string& Folder() const { return FolderPath; }
    // The folder's last name, or "untitled".
    std::string TrackName() const;
    bool Modified() const { return Revision != SavedRevision; }
    // Counts the changes: the same number means nothing changed in between.
    uint64_t ChangeNumber() const { return Revision; }

    // Reads the five files of folder into content (all layers). Files that do
    // not exist leave their layer empty, with a note. false, with error naming
    // the file and the reason, when the folder or one of its files cannot be
    // read; content is then incomplete.
    bool ReadTrack(const std::string& folder, TTrackContent& content, TTrackReport& report,
                   std::string& error) const;
    // Replaces every layer with content's, which receives the old content;
    // the folder becomes folder and the track counts as saved unless modified.
    void OpenTrack(TTrackContent& content, const std::string& folder, bool modified = false);
    // ReadTrack, then OpenTrack; nothing changes when reading fails.
    bool Open(const std::string& folder, TTrackReport& report, std::string& error);

    // The five files as they would be written into folder.
    std::vector<TTrackFile> FormatTrack(const std::string& folder) const;
    // Writes the five files into folder; the document is unchanged.
    bool WriteTrack(const std::string& folder, std::string& error) const;
    // Writes the five files into folder (made when it does not exist), which
    // becomes the track's folder, and marks the track saved. Textures the
    // track names outside folder are copied into it first and named there
    // (CopyTexturesInto); copied, when given, lists the copies. On failure
    // nothing changes but the files written.
    bool Save(const std::string& folder, std::string& error, std::vector<std::string>* copied = nullptr);
    // Replaces the track with a new, untitled one of the settings: a flat
    // terrain and empty control layer, objects and lights, with unsaved
    // changes. false with the reason when the settings have a problem
    // (NewTrackProblem); nothing changes then.
    bool NewTrack(const TNewTrackSettings& settings, std::string& error);

    // One layer read from files of any name, as the windows' Load buttons do,
    // with the readers' warnings (file, line, reason) added to warnings when
    // given. false with the reader's message when the terrain file cannot be
    // read.
    bool ReadTerrainFile(const std::string& path, TTrackContent& content, std::string& error,
                         TLoadWarnings* warnings = nullptr) const;
    void ReadControlFiles(const std::string& verticesPath, const std::string& linesPath,
                          TTrackContent& content, TLoadWarnings* warnings = nullptr) const;
    void ReadObjectsFile(const std::string& path, TTrackContent& content,
                         TLoadWarnings* warnings = nullptr) const;
    void ReadLightsFile(const std::string& path, TTrackContent& content,
                        TLoadWarnings* warnings = nullptr) const;

    // Puts the layers content holds in place of the document's; content is
    // left empty and the replaced layers go to the undo history as the step
    // name ("Load", "Clear"). A change like any other edit; the current
    // object or light of a replaced list is cleared.
    void Replace(TTrackContent& content, const std::string& name = "Load");
    // An edit was made in place to layers: a step of its own, or part of the
    // open gesture's. action names the step in the Edit menu ("Move light");
    // a step takes the name of its first named edit, so a gesture that
    // touches several layers is still called after what the user did.
    void Changed(TLayers layers, std::string_view action = {});

    // A press of the mouse opens a gesture and its release closes it: what
    // changed in between is one step. Opening one closes one left open.
    void BeginGesture();
    void EndGesture();
    bool GestureOpen() const { return InGesture; }
    // The terrain stroke being recorded: the brush notes each vertex in it
    // before it changes the vertex.
    TTerrainStroke& Stroke() { return PendingStroke; }
    bool CanUndo() const { return History.CanUndo() || !PendingLayers.Empty(); }
    bool CanRedo() const { return History.CanRedo() && PendingLayers.Empty(); }
    // Takes back the last step (closing an open gesture first), or does the
    // step taken back last again. Nothing when there is none, or when the
    // step cannot be exchanged whole (a terrain tile that cannot be locked):
    // then the history stays where it was and the listeners hear why.
    void Undo();
    void Redo();
    // Tells the listeners that an edit was refused, and why.
    void Refuse(const std::string& reason);
    // Bounded by memory; see TEditHistory.
    TEditHistory History;

    // The current object and light (list indices, -1 for none) and the
    // element they name (nullptr for none or an index past the end).
    int CurrentObjectIndex() const { return CurrentObject; }
    int CurrentLightIndex() const { return CurrentLight; }
    TMeshObject* CurrentObjectPtr() const;
    TLight* CurrentLightPtr() const;
    void SetCurrentObject(int index);
    void SetCurrentLight(int index);
    // The race mode's current gate: an index of Race.Gates, -1 for none.
    int CurrentGateIndex() const { return CurrentGate; }
    void SetCurrentGate(int index);
    // The control mode's selected vertex: an index that deletes do not adjust
    // (an index past the end selects nothing), as the control handler keeps it.
    int SelectedVertex = -1;
    void SelectionEdited() {
        Notify([](TDocumentListener& l) { l.SelectionChanged(); });
    }

    void AddListener(TDocumentListener* listener);
    void RemoveListener(TDocumentListener* listener);

    // Frees all content now (with the device current), leaving empty layers:
    // for the program's end, before the device goes.
    void ReleaseContent();

private:
    void Notify(const std::function<void(TDocumentListener&)>& call);
    void ContentChanged(const TDocumentChange& change);
    void SetSaved(bool saved);
    // Exchanges content's layers with the document's; keepSelection keeps the
    // current object and light while their indices still name one.
    TLayers SwapContent(TTrackContent& content, bool keepSelection);
    // Makes the pending changes a step of the history.
    void Commit();
    // Tells the listeners that the open gesture ends early, then closes it.
    void InterruptGesture();
    // Brings the copies of the small layers up to the document's.
    void RefreshShadow(TLayers layers);
    // false (and told the listeners) when the step could not be exchanged
    // whole; then nothing changed.
    bool Exchange(TEditStep& step, uint64_t revision);

    // Copies of the control layer, objects and lights as the last step left
    // them: what the next step replaces.
    TTrackContent Shadow;
    TLayers PendingLayers;
    uint64_t PendingBefore = 0;
    TTerrainStroke PendingStroke;
    std::string PendingName;
    bool InGesture = false;
    uint64_t LastRevision = 0; // revisions are never reused

    std::unique_ptr<TTerrain> TerrainPtr;
    std::string FolderPath;
    uint64_t Revision = 0;
    uint64_t SavedRevision = 0;
    int CurrentObject = -1;
    int CurrentLight = -1;
    int CurrentGate = -1;
    std::vector<TDocumentListener*> Listeners;
};
