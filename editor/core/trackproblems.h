// trackproblems: what is wrong with the track being edited, as one list: the
// readers' warnings from the last open (until the next save or open), then the
// track's own checks, each a sentence and, where it has one, the item it is
// about and the place on the ground:
// - a track without terrain;
// - objects, lights, the start and gate ends off the terrain (no tile holds
//   them: the car cannot reach them, or is put nowhere);
// - models and textures that did not load; textures outside the track's
//   folder (the next save copies them in);
// - walls of zero length;
// - gates of zero length, a race of one gate (two make a race), and, where
//   the track has walls, gates that reach across no road: a gate that does
//   not cross (or end on) at least two walls can be driven round.
//
// TProblemList keeps the list current: it listens to the document and, when
// the track changes, asks its Schedule hook for a later Refresh (the editor
// waits until the edits pause, so a drag never waits for the checks); without
// a hook it refreshes at once. GoToProblem selects a problem's item in its
// mode and centres the camera on its place. World units; plain C++ on the
// engine and the track document, no Qt: the Problems window shows the list,
// the tool panel its count.
#pragma once

#include "editor/core/trackdocument.h"
#include "engine/core/kvvector2d.h"

#include <functional>
#include <string>
#include <vector>

class TEditorState;

// The item a problem is about.
enum class TProblemItem { None, Terrain, Tile, Object, Light, Vertex, Start, Gate };

struct TTrackProblem {
    std::string Text; // one sentence
    TProblemItem Item = TProblemItem::None;
    int Index = -1; // the item's index in its list
    bool HasPlace = false;
    TVector2D Place; // where it is on the ground
};

// The checks above on document, after readerWarnings (one problem each, no item).
std::vector<TTrackProblem> FindTrackProblems(const TTrackDocument& document,
                                             const std::vector<std::string>& readerWarnings = {});

// Makes the problem's item current (in the mode that edits it) and centres
// the camera on its place; false when it names nothing that is there.
bool GoToProblem(const TTrackProblem& problem, TTrackDocument& document, TEditorState& state);

// "No problems", "1 problem", "12 problems".
std::string ProblemCountText(size_t count);

class TProblemListener {
public:
    virtual ~TProblemListener() = default;
    virtual void ProblemsChanged() {}
};

class TProblemList : private TDocumentListener {
public:
    explicit TProblemList(TTrackDocument& document);
    ~TProblemList() override;
    TProblemList(const TProblemList&) = delete;
    TProblemList& operator=(const TProblemList&) = delete;

    const std::vector<TTrackProblem>& Problems() const { return Items; }
    // Checks the track again now and tells the listeners when the list changed.
    void Refresh();
    // The track changed since the last Refresh.
    bool Stale() const { return IsStale; }
    // The readers' warnings of the track just opened (the assembly clears
    // them once the track is saved: the files then hold what the editor wrote).
    void SetReaderWarnings(std::vector<std::string> warnings);
    // Adds the warnings of a window's Load of one file to them.
    void AddReaderWarnings(const std::vector<std::string>& warnings);
    // Called when the track changed; it arranges for Refresh to be called.
    std::function<void()> Schedule;

    void AddListener(TProblemListener* listener);
    void RemoveListener(TProblemListener* listener);

private:
    void DocumentChanged(const TDocumentChange&) override { MarkStale(); }
    void MarkStale();

    TTrackDocument& Document;
    std::vector<std::string> ReaderWarnings;
    std::vector<TTrackProblem> Items;
    bool IsStale = true;
    std::vector<TProblemListener*> Listeners;
};
