// The track editor as a user runs it: trackedit started on a copy of the
// bundled track, one edit of each kind made with real keys and mouse, Ctrl+S
// and Ctrl+Q; then the track inspector finds exactly those edits and no new
// warning, and the game draws the saved folder as it draws the untouched one.
#include "editor/core/groundmap.h"
#include "tests/desktop/desktop_support.h"
#include "tests/support/json_value.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using desktop_test::Xdo;
using testing_support::JsonParser;
using testing_support::JsonValue;
using testing_support::ProgramPath;
using testing_support::RunProgram;
using testing_support::TempDir;

JsonValue Inspect(const std::string& folder) {
    const testing_support::ProgramResult r = RunProgram("trackinfo", {folder}, folder);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    JsonValue json;
    EXPECT_TRUE(JsonParser(r.Out).Parse(json)) << "trackinfo printed no JSON";
    return json;
}

// The id of the editor's window of that caption, once it shows.
QString WindowNamed(const char* caption) {
    const std::string found =
        Xdo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^%1$").arg(QLatin1String(caption))});
    return QString::fromStdString(found).section(QLatin1Char('\n'), 0, 0);
}

// True when the window shows more than black: the track is drawn.
bool ShowsTrack(const QString& window) {
    QProcess xwd;
    xwd.start(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), window});
    if (!xwd.waitForFinished(20000)) return false;
    const QByteArray picture = xwd.readAllStandardOutput();
    // The header and colour map are a few kilobytes; the rest are pixels.
    qsizetype lit = 0;
    for (qsizetype i = 4096; i < picture.size(); i += 4) lit += picture[i] != 0 || picture[i + 1] != 0;
    return picture.size() > 8192 && lit > (picture.size() - 4096) / 40;
}

QStringList At(const QString& window, int x, int y) {
    return {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
            QString::number(y)};
}

void Keys(const QString& window, const QString& keys) {
    // xdotool takes each key of a sequence as an argument of its own.
    Xdo(QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                    QStringLiteral("--clearmodifiers")} +
        keys.split(QLatin1Char(' ')));
}

// The ground point under a viewport pixel for the editor's camera at eye
// (field of view 60 degrees, 4:3, the 800 x 600 viewport), to the two decimals
// of the files.
std::pair<double, double> Ground(int x, int y, float eyeX, float eyeY) {
    const TVector3D g = ScreenToGround(x, y, 800, 600, 1.0471976f, 4.0f / 3, Vec3Make(eyeX, eyeY, 60));
    return {std::round(g.X * 100) / 100, std::round(g.Y * 100) / 100};
}

double Number(const JsonValue& value) {
    return value.Number;
}

TEST(TrackEditorEndToEnd, EditsMadeWithKeysAndMouseSaveAFolderThatPlays) {
    TempDir temp;
    const std::string track = (temp.Path() / "track").string();
    const std::string untouched = (temp.Path() / "untouched").string();
    const fs::path test2 = fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2";
    fs::copy(test2, track, fs::copy_options::recursive);
    fs::copy(test2, untouched, fs::copy_options::recursive);
    const JsonValue before = Inspect(untouched);

    // Started from a folder with no models of its own, as from a desktop menu.
    QProcess editor;
    editor.setProgram(QString::fromStdString(ProgramPath("trackedit")));
    editor.setArguments({QString::fromStdString(track)});
    editor.setWorkingDirectory(QString::fromStdString(temp.Path().string()));
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start();
    ASSERT_TRUE(editor.waitForStarted());
    const QString viewport = WindowNamed("Form2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsTrack(viewport); }, 30000)) << "the track never showed";
    const QString objects = WindowNamed("Form4");
    const QString lights = WindowNamed("Form6");

    // The camera down the track, away from the game's start: ten times Down.
    Keys(viewport, QStringLiteral("Down Down Down Down Down Down Down Down Down Down"));
    const float eyeX = 100, eyeY = 200;

    // A terrain stroke: Ctrl+4, then a Ctrl-drag.
    Keys(viewport, QStringLiteral("ctrl+4"));
    Xdo(At(viewport, 400, 300) + QStringList{"keydown", "ctrl", "mousedown", "1"} + At(viewport, 405, 300) +
        At(viewport, 410, 300) + QStringList{"mouseup", "1", "keyup", "ctrl"});
    // A control vertex: Ctrl+2, then a Ctrl-click on open ground.
    Keys(viewport, QStringLiteral("ctrl+2"));
    Xdo(At(viewport, 200, 150) + QStringList{"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
    // An object: Ctrl+1, a double click on the first model, then a drag to its place.
    Keys(viewport, QStringLiteral("ctrl+1"));
    Xdo(At(objects, 30, 7) + QStringList{"click", "--repeat", "2", "--delay", "80", "1"});
    Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), viewport});
    Xdo(At(viewport, 300, 400) + QStringList{"mousedown", "1"} + At(viewport, 310, 410) +
        At(viewport, 320, 420) + QStringList{"mouseup", "1"});
    // A light like the first one of the list: Ctrl+3, pick it in the list, Ctrl-click.
    Keys(viewport, QStringLiteral("ctrl+3"));
    Xdo(At(lights, 20, 6) + QStringList{"click", "1"});
    Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), viewport});
    Xdo(At(viewport, 600, 450) + QStringList{"keydown", "ctrl", "click", "1", "keyup", "ctrl"});

    Keys(viewport, QStringLiteral("ctrl+s"));
    Keys(viewport, QStringLiteral("ctrl+q"));
    ASSERT_TRUE(editor.waitForFinished(30000)) << "the editor did not end after Ctrl+Q";
    EXPECT_EQ(editor.exitCode(), 0);

    const JsonValue after = Inspect(track);
    EXPECT_EQ(after["warnings"].Size(), 0u) << "no warning the untouched track does not have";
    EXPECT_EQ(before["warnings"].Size(), 0u);

    // The vertex, and nothing else of the control layer.
    const JsonValue& vertices = after["control"]["vertices"];
    ASSERT_EQ(vertices.Size(), before["control"]["vertices"].Size() + 1);
    const auto [vx, vy] = Ground(200, 150, eyeX, eyeY);
    EXPECT_NEAR(Number(vertices[vertices.Size() - 1][0]), vx, 0.006);
    EXPECT_NEAR(Number(vertices[vertices.Size() - 1][1]), vy, 0.006);
    EXPECT_EQ(after["control"]["lines"].Size(), before["control"]["lines"].Size());

    // The object, placed from the program's models and dragged to the mouse.
    const JsonValue& placed = after["objects"];
    ASSERT_EQ(placed.Size(), before["objects"].Size() + 1);
    const JsonValue& object = placed[placed.Size() - 1];
    EXPECT_TRUE(object["loaded"].Boolean);
    const auto [ox, oy] = Ground(320, 420, eyeX, eyeY);
    EXPECT_NEAR(Number(object["position"][0]), ox, 0.006);
    EXPECT_NEAR(Number(object["position"][1]), oy, 0.006);

    // The light, a copy of the first with its textures.
    const JsonValue& lit = after["lights"];
    ASSERT_EQ(lit.Size(), before["lights"].Size() + 1);
    const JsonValue& light = lit[lit.Size() - 1];
    const auto [lx, ly] = Ground(600, 450, eyeX, eyeY);
    EXPECT_NEAR(Number(light["position"][0]), lx, 0.006);
    EXPECT_NEAR(Number(light["position"][1]), ly, 0.006);
    EXPECT_EQ(light["flare_texture"].Text, "lamp_flare.tga");
    EXPECT_EQ(light["light_texture"].Text, "lamp_light.bmp");
    for (size_t i = 0; i < before["lights"].Size(); ++i)
        EXPECT_EQ(lit[i]["position"][0].Number, before["lights"][i]["position"][0].Number) << "light " << i;

    // The stroke raised ground within the brush's reach of its path, and only there.
    const JsonValue& tilesBefore = before["terrain"]["tiles"];
    const JsonValue& tilesAfter = after["terrain"]["tiles"];
    ASSERT_EQ(tilesAfter.Size(), tilesBefore.Size());
    const auto [sx, sy] = Ground(405, 300, eyeX, eyeY);
    int raised = 0;
    for (size_t t = 0; t < tilesAfter.Size(); ++t) {
        const JsonValue& a = tilesAfter[t];
        const JsonValue& b = tilesBefore[t];
        EXPECT_EQ(a["colors"].Items.size(), b["colors"].Items.size());
        const size_t vertsX = static_cast<size_t>(a["verts"][0].Number);
        const double stepX = after["terrain"]["tile_size"][0].Number / after["terrain"]["cells"][0].Number;
        const double stepY = after["terrain"]["tile_size"][1].Number / after["terrain"]["cells"][1].Number;
        for (size_t k = 0; k < a["heights"].Size(); ++k) {
            if (a["heights"][k].Number == b["heights"][k].Number) continue;
            ++raised;
            EXPECT_GT(a["heights"][k].Number, b["heights"][k].Number);
            const double x = a["origin"][0].Number + stepX * static_cast<double>(k % vertsX);
            const double y = a["origin"][1].Number + stepY * static_cast<double>(k / vertsX);
            EXPECT_LT(std::hypot(x - sx, y - sy), 10 + 1.5) << "tile " << t << " vertex " << k;
        }
    }
    EXPECT_GT(raised, 0);

    // The game draws the saved folder as the untouched one: textures and flares as they were.
    const auto shoot = [&](const std::string& folder, const std::string& picture) {
        const testing_support::ProgramResult r =
            RunProgram("cinderpike",
                       {"--headless", "--fixed-step", "16", "--frames", "40", "--screenshot", picture,
                        "--track", folder, "light", "$FF303040"},
                       CINDERPIKE_BIN_DIR, {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return QImage(QString::fromStdString(picture)).convertToFormat(QImage::Format_RGB32);
    };
    const QImage edited = shoot(track, temp / "edited.png");
    const QImage plain = shoot(untouched, temp / "untouched.png");
    ASSERT_FALSE(edited.isNull());
    ASSERT_EQ(edited.size(), plain.size());
    int different = 0;
    for (int y = 0; y < edited.height(); ++y)
        for (int x = 0; x < edited.width(); ++x) {
            const QRgb a = edited.pixel(x, y), b = plain.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
                std::abs(qBlue(a) - qBlue(b)) > 24)
                ++different;
        }
    EXPECT_LT(different, edited.width() * edited.height() / 200) << different << " pixels differ";
}

} // namespace
