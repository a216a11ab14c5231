// The editor's desktop tests: the editor's application and OpenGL format,
// then every test, on the X display the ctest command made (Xvfb with openbox,
// with_window_manager.sh). HOME and the XDG folders point at a temporary
// folder for the whole run; files the editor would open in the desktop's text
// editor are only recorded.
#include "editor/trackedit.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const testing_support::PrivateHome home;
    TTrackEditor::PrepareSurfaceFormat();
    TEditorApplication application(argc, argv);
    const editor_test::OpenedUrls opened;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
