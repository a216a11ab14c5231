// The windows' Load buttons keep the readers' reasons: what a reader skipped
// or could not load is listed in the same notes dialog Open Track shows, one
// line per warning with the file and line, and in the Problems window; the
// rest loads.
#include "tests/editor/editor_fixture.h"

#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using editor_test::EditorWindows;
namespace fs = std::filesystem;

class WindowLoads : public EditorWindows {};

TEST_F(WindowLoads, EachWindowListsWhatItsReaderSkipped) {
    const std::string bad = (fs::path(CINDERPIKE_FIXTURES) / "bad/track_skipped_records").string();
    const std::string lights =
        Temp.Write("lights.txt", "10.00,5.00,3.00,0.00,$FFFFFF00,4.00,4.00,2.00,nosuch.bmp,\r\n");
    struct Case {
        const char* Window;
        std::function<void()> Answer; // the dialogs before the notes
        std::function<void()> Click;
        std::string Expected; // in one of the notes
    };
    const Case cases[] = {
        {"objects",
         [&] {
             Dialogs->ClickOk();
             Dialogs->ChooseFile(bad + "/objects.txt");
         },
         [&] { Form4->Button2->click(); }, "objects.txt:2: mesh"},
        {"control",
         [&] {
             Dialogs->ClickOk();
             Dialogs->ChooseFile(bad + "/vertices.txt");
             Dialogs->ChooseFile(bad + "/lines.txt");
         },
         [&] { Form5->Button3->click(); }, "lines.txt:2: line 1,7 names a missing vertex"},
        {"lights", [&] { Dialogs->ChooseFile(lights); }, [&] { Form6->Button1->click(); },
         "nosuch.bmp did not load"},
        {"terrain", [&] { Dialogs->ChooseFile(bad + "/terrain.txt"); }, [&] { Form7->Button1->click(); },
         "terrain.txt:3"},
    };
    for (const Case& c : cases) {
        Dialogs->Notes.clear();
        c.Answer();
        Dialogs->Accept();
        c.Click();
        EXPECT_TRUE(Dialogs->AllUsed()) << c.Window << ": no notes dialog";
        bool found = false;
        for (const QString& note : Dialogs->Notes)
            found = found || note.contains(QString::fromStdString(c.Expected));
        EXPECT_TRUE(found) << c.Window << ": no note with \"" << c.Expected << "\" among "
                           << Dialogs->Notes.size();
        // The Problems window lists them too.
        Editor->Problems.Refresh();
        const std::vector<TTrackProblem>& problems = Editor->Problems.Problems();
        EXPECT_TRUE(
            std::any_of(problems.begin(), problems.end(),
                        [&](const TTrackProblem& p) { return p.Text.find(c.Expected) != std::string::npos; }))
            << c.Window << ": not among the problems";
    }
    EXPECT_EQ(Editor->Document.Objects.Count(), 4) << "every record loaded, a missing model drawing nothing";
}

} // namespace
