// editorstate: what the editor's windows share besides the track: the editing
// mode, the viewport's camera, the tool of the mode and the ground point under
// the mouse. The tool panel writes the mode and the camera's settings (its
// radio buttons and bars show them), the viewport reads them and draws; the
// windows learn of each change as listeners, as they do of the document's, and
// never call one another.
//
// The camera is the viewport's: it looks straight down (groundmap.h), world
// units and radians. A window that wants another shown (the tool panel's
// "Control" and "Meshes" buttons show their windows) asks here, and the
// program's assembly, which alone knows every window, shows it. Plain C++ on
// the engine, no Qt.
#pragma once

#include "editor/core/statusline.h"
#include "engine/core/kvvector3d.h"
#include "engine/world/e_view.h"

#include <string>
#include <vector>

class TEditTool;
class TEditTools;

// The windows a window may ask to have shown.
enum class TEditorWindow { Viewport, Objects, Control, Lights, Terrain };

class TEditorStateListener {
public:
    virtual ~TEditorStateListener() = default;
    // The editing mode changed.
    virtual void ModeChanged() {}
    // The camera, or what the picture shows besides the track (the ambient
    // colour, the grid), changed: the picture is out of date.
    virtual void ViewChanged() {}
    // The ground point under the mouse changed (GroundPoint()).
    virtual void GroundPointChanged() {}
    // A window asked for window to be shown.
    virtual void WindowWanted(TEditorWindow) {}
};

class TEditorState {
public:
    explicit TEditorState(TEditTools& tools);
    TEditorState(const TEditorState&) = delete;
    TEditorState& operator=(const TEditorState&) = delete;

    TEditMode Mode() const { return CurrentMode; }
    // Tells the listeners when the mode changes; an open gesture of the old
    // mode's tool ends at its next event (TEditTools).
    void SetMode(TEditMode mode);
    // The mode's tool, nullptr for none.
    TEditTool* CurrentTool() const;
    // The mode's tool deletes its current object, light or vertex; false when
    // there is none (or the mode deletes nothing).
    bool DeleteCurrent();

    // The viewport's camera: whoever changes it calls ViewChanged.
    TCamera Camera;
    // Contour lines over the terrain (the terrain window's "heights"); its
    // changer calls ViewChanged too.
    bool ShowHeights = false;
    void ViewChanged();
    // Moves the camera over point unless the picture already shows it
    // (CameraShowing), and tells the listeners when it moved.
    void BringIntoView(const TVector3D& point);

    // The ground point under the mouse in the viewport, as GroundPointText
    // says it ("" before the mouse has been there).
    const std::string& GroundPoint() const { return GroundText; }
    void SetGroundPoint(const std::string& text);

    void ShowWindow(TEditorWindow window);

    void AddListener(TEditorStateListener* listener);
    void RemoveListener(TEditorStateListener* listener);

private:
    template <typename Call> void Notify(Call call) {
        // A listener may remove itself while told.
        const std::vector<TEditorStateListener*> listeners = Listeners;
        for (TEditorStateListener* listener : listeners) call(*listener);
    }

    TEditTools& Tools;
    TEditMode CurrentMode = TEditMode::None;
    std::string GroundText;
    std::vector<TEditorStateListener*> Listeners;
};
