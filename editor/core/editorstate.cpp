/*
 * Holds the editor's shared mode, ground-point text and listener list, and tells the listeners of
 * each change. SetMode and SetGroundPoint notify only when the value differs, BringIntoView only
 * when the camera moved, while ViewChanged and ShowWindow always notify. CurrentTool maps the mode
 * to one of the tools in the TEditTools the state was built with, so the state must not outlive
 * them.
 */
#include "editor/core/editorstate.h"

#include "editor/core/edittools.h"
#include "editor/core/groundmap.h"

#include <algorithm>

TEditorState::TEditorState(TEditTools& tools) : Tools(tools) {}

void TEditorState::SetMode(TEditMode mode) {
    if (mode == CurrentMode) return;
    CurrentMode = mode;
    Notify([](TEditorStateListener& l) { l.ModeChanged(); });
}

TEditTool* TEditorState::CurrentTool() const {
    switch (CurrentMode) {
    case TEditMode::Control:
        return &Tools.Control;
    case TEditMode::Meshes:
        return &Tools.Objects;
    case TEditMode::Lights:
        return &Tools.Lights;
    case TEditMode::Terrain:
        return &Tools.Terrain;
    case TEditMode::Race:
        return &Tools.Race;
    case TEditMode::None:
        break;
    }
    return nullptr;
}

bool TEditorState::DeleteCurrent() {
    TEditTool* tool = CurrentTool();
    return tool && tool->DeleteCurrent();
}

void TEditorState::ViewChanged() {
    Notify([](TEditorStateListener& l) { l.ViewChanged(); });
}

void TEditorState::BringIntoView(const TVector3D& point) {
    const TVector3D eye = CameraShowing(point, Camera.Eye, Camera.Fov, Camera.Aspect);
    // Only the eye's X and Y are compared, so a result that differs in nothing else neither moves
    // the camera nor tells the listeners.
    if (eye.X == Camera.Eye.X && eye.Y == Camera.Eye.Y) return;
    Camera.Eye = eye;
    ViewChanged();
}

void TEditorState::SetGroundPoint(const std::string& text) {
    if (text == GroundText) return;
    GroundText = text;
    Notify([](TEditorStateListener& l) { l.GroundPointChanged(); });
}

void TEditorState::ShowWindow(TEditorWindow window) {
    Notify([window](TEditorStateListener& l) { l.WindowWanted(window); });
}

void TEditorState::AddListener(TEditorStateListener* listener) {
    // Adding a listener that is already present is ignored, so each listener is told once per
    // change.
    if (std::find(Listeners.begin(), Listeners.end(), listener) == Listeners.end())
        Listeners.push_back(listener);
}

void TEditorState::RemoveListener(TEditorStateListener* listener) {
    std::erase(Listeners, listener);
}
