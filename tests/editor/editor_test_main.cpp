// The main of both editor test programs: the editor's application and OpenGL
// format, then every test. Needs an X display (ctest runs the editor tests
// through xvfb-run, the desktop tests on Xvfb with openbox). HOME
// and the XDG folders point at a temporary folder for the whole run, so the
// editor's settings, dialogs' state and recovery copies never touch the
// user's; files the editor would open in the desktop's text editor are only
// recorded.
#include "editor/ui/trackedit.h"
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
