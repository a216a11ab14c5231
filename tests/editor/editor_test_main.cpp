// The editor test program: the editor's application and OpenGL format,
// then every test. Needs an X display (ctest runs it through xvfb-run).
#include "editor/trackedit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    TTrackEditor::PrepareSurfaceFormat();
    TEditorApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
