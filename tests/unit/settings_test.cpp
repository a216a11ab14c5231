// The player's settings: the file round-trips, a bad line costs only itself
// (with its file and line named), key names read back as written, and the
// store writes only a changed, writable set. The track list finds the tracks
// of both folders and marks the ones that cannot be driven.
#include "game/keybindings.h"
#include "game/records.h"
#include "game/settings.h"
#include "game/tracklist.h"
#include "platform/os/os.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::PrivateHome;
using testing_support::ReadFile;
using testing_support::TempDir;

TEST(Settings, WhatIsWrittenReadsBackTheSame) {
    TSettings settings;
    settings.WindowWidth = 1280;
    settings.WindowHeight = 720;
    settings.HasPosition = true;
    settings.WindowX = -20;
    settings.WindowY = 40;
    settings.FullScreen = true;
    settings.Camera = 3;
    settings.Ambient = 0xFF33DDFF;
    settings.Snow = false;
    settings.Volume = 35;
    settings.Muted = true;
    settings.Keys.SetKeys(TAction::Accelerate, {'W', os::VK_GAMEPAD_X});
    settings.Keys.SetKeys(TAction::Snow, {});

    TSettings read;
    std::vector<std::string> warnings;
    ReadSettings(FormatSettings(settings), "cinderpike.conf", read, warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(read, settings);
    // The defaults, written and read, are the defaults.
    TSettings defaults;
    ReadSettings(FormatSettings(TSettings()), "cinderpike.conf", defaults, warnings);
    EXPECT_EQ(defaults, TSettings());
}

TEST(Settings, ABadLineIsNamedAndKeepsItsDefault) {
    struct Case {
        const char* Line;
        const char* Reason;
    } const cases[] = {
        {"window:10,10", "window needs"},
        {"window:800", "window needs"},
        {"position:a,b", "position needs"},
        {"fullscreen:yes", "fullscreen is 0 or 1"},
        {"camera:sideways", "camera is follow"},
        {"light:blue", "light is a colour"},
        {"light:$123456789", "light is a colour"},
        {"snow:2", "snow is 0 or 1"},
        {"volume:101", "volume is 0 to 100"},
        {"mute:", "mute is 0 or 1"},
        {"key:fly,Up", "action's name"},
        {"key:accelerate,Up,Hyperspace", "no key is named \"Hyperspace\""},
        {"colour:red", "unknown setting"},
        {"just words", "is not name:value"},
    };
    for (const Case& c : cases) {
        // The bad line sits between two good ones, which still count.
        const std::string text = "camera:low\n" + std::string(c.Line) + "\r\nsnow:0\n";
        TSettings settings;
        std::vector<std::string> warnings;
        ReadSettings(text, "/home/p/.config/cinderpike/cinderpike.conf", settings, warnings);
        ASSERT_EQ(warnings.size(), 1u) << c.Line;
        EXPECT_EQ(warnings[0].rfind("/home/p/.config/cinderpike/cinderpike.conf:2: ", 0), 0u) << warnings[0];
        EXPECT_NE(warnings[0].find(c.Reason), std::string::npos) << warnings[0];
        EXPECT_EQ(settings.Camera, 2) << c.Line;
        EXPECT_FALSE(settings.Snow) << c.Line;
        EXPECT_EQ(settings.WindowWidth, 1024) << c.Line;
        EXPECT_EQ(settings.Keys, TKeyBindings()) << c.Line;
    }
}

TEST(Settings, CommentsBlankLinesAndCaseOfNamesAreTakenAsPeopleWriteThem) {
    TSettings settings;
    std::vector<std::string> warnings;
    ReadSettings("# mine\n\n  key: Brake , pagedown, PADB ,\nkey:pause\n", "f", settings, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(settings.Keys.Keys(TAction::Brake), (std::vector<uint16_t>{os::VK_NEXT, os::VK_GAMEPAD_B}));
    EXPECT_TRUE(settings.Keys.Keys(TAction::Pause).empty()); // an action without keys is allowed
}

TEST(KeyBindings, EveryNamedKeyAndActionReadsBack) {
    for (uint32_t key = 0; key < 0x100; ++key) {
        const std::string name = KeyName(static_cast<uint16_t>(key));
        if (name.empty()) continue;
        uint16_t read = 0;
        ASSERT_TRUE(KeyFromName(name, read)) << name;
        EXPECT_EQ(read, key) << name;
    }
    const TKeyBindings defaults;
    for (size_t i = 0; i < ActionCount; ++i) {
        const auto action = static_cast<TAction>(i);
        TAction read = TAction::Count;
        ASSERT_TRUE(ActionFromName(ActionName(action), read)) << i;
        EXPECT_EQ(read, action);
        // Every default key has a name the file can hold.
        for (const uint16_t key : defaults.Keys(action)) EXPECT_FALSE(KeyName(key).empty()) << key;
    }
    uint16_t key = 0;
    EXPECT_FALSE(KeyFromName("F25", key));
    EXPECT_FALSE(KeyFromName("", key));
    EXPECT_TRUE(KeyFromName("f9", key));
    EXPECT_EQ(key, os::VK_F1 + 8);
}

TEST(SettingsStore, WritesOnlyAChangedWritableSetAndMakesItsFolder) {
    const TempDir temp;
    const std::string path = temp / "config/cinderpike/cinderpike.conf";
    std::vector<std::string> warnings;
    std::string error;

    TSettingsStore readOnly;
    readOnly.Open(path, false, warnings);
    readOnly.Change().Camera = 1;
    EXPECT_TRUE(readOnly.Save(error));
    EXPECT_FALSE(std::filesystem::exists(path)); // a scripted run changes nothing

    TSettingsStore store;
    store.Open(path, true, warnings);
    EXPECT_TRUE(store.Save(error));
    EXPECT_FALSE(std::filesystem::exists(path)); // nothing changed yet
    store.Change().Camera = 1;
    ASSERT_TRUE(store.Save(error)) << error;
    EXPECT_NE(ReadFile(path).find("camera:top\n"), std::string::npos);

    TSettingsStore again;
    again.Open(path, true, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(again.Current().Camera, 1);
}

TEST(SettingsStore, AFileThatCannotBeReadIsNamedAndTheDefaultsUsed) {
    const TempDir temp;
    std::filesystem::create_directories(temp / "cinderpike.conf"); // a folder where the file should be
    TSettingsStore store;
    std::vector<std::string> warnings;
    store.Open(temp / "cinderpike.conf", true, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("cinderpike.conf"), std::string::npos);
    EXPECT_EQ(store.Current(), TSettings());
}

// A track folder with a flat 2 x 2 tile terrain.
void WriteTrack(const TempDir& temp, const std::string& folder) {
    temp.Write(folder + "/terrain.txt", "size:50|50|2|2\ntile:|0|0\ntile:|1|0\ntile:|0|1\ntile:|1|1\n");
    temp.Write(folder + "/vertices.txt", "10,10\n90,10\n");
    temp.Write(folder + "/lines.txt", "0,1\n");
    temp.Write(folder + "/race.txt", "start:20,20,0\ngate:30,0,30,100\ngate:70,0,70,100\n");
}

TEST(TrackList, FindsTheTracksOfBothFoldersAndMarksTheOnesThatCannotBeDriven) {
    const PrivateHome home;
    const TempDir temp;
    WriteTrack(temp, "data/tracks/oval");
    WriteTrack(temp, "data/tracks/hills");
    temp.Write("data/tracks/notes/readme.txt", "not a track");
    WriteTrack(temp, "mine/zigzag");
    temp.Write("mine/garbage/terrain.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0", 12));
    std::filesystem::create_directories(temp / "mine/pipe");
    ASSERT_EQ(mkfifo((temp / "mine/pipe/terrain.txt").c_str(), 0600), 0);

    std::vector<TTrackEntry> tracks = FindTracks({temp / "data/tracks", temp / "mine", temp / "missing"});
    std::vector<std::string> names;
    for (const TTrackEntry& track : tracks) names.push_back(track.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"hills", "oval", "garbage", "pipe", "zigzag"}));
    EXPECT_TRUE(tracks[0].Problem.empty());
    EXPECT_FALSE(tracks[3].Problem.empty()); // a pipe is never opened
    EXPECT_EQ(FindTracks({temp / "data/tracks", temp / "mine"}, 2).size(), 2u);

    // Drawing the map finds what the name alone does not: a terrain without ground.
    gfx::Image map;
    std::string error;
    EXPECT_FALSE(DrawTrackMap(tracks[2].Folder, map, error));
    EXPECT_NE(error.find("no tile"), std::string::npos) << error;
}

TEST(TrackList, AMapIsDrawnOnceAndKeptBesideTheRecords) {
    const PrivateHome home;
    const TempDir temp;
    WriteTrack(temp, "oval");
    gfx::Image map;
    std::string error;
    ASSERT_TRUE(TrackThumbnail(temp / "oval", map, error)) << error;
    ASSERT_EQ(map.Width, ThumbnailWidth);
    ASSERT_EQ(map.Height, ThumbnailHeight);
    const std::string kept = ThumbnailFile(temp / "oval");
    EXPECT_EQ(std::filesystem::path(kept).parent_path(), std::filesystem::path(RecordsFolder()));
    ASSERT_TRUE(std::filesystem::exists(kept));
    // The wall (dark), the start line (white) and the ground all show.
    const auto count = [&](uint32_t colour) {
        return std::count(map.Pixels.begin(), map.Pixels.end(), colour);
    };
    EXPECT_GT(count(0xFF1A1A1A), 50);
    EXPECT_GT(count(0xFFFFFFFF), 50);
    EXPECT_GT(count(0xFF202028), 0); // the margin around the ground
    EXPECT_LT(count(0xFF202028), static_cast<long>(map.Pixels.size() / 2));

    // Kept: a changed picture on disk is what is shown; an edited track gets a new one.
    gfx::Image marked = map;
    marked.Pixels[0] = 0xFF123456;
    ASSERT_TRUE(gfx::WriteImageFile(kept, marked));
    gfx::Image again;
    ASSERT_TRUE(TrackThumbnail(temp / "oval", again, error));
    EXPECT_EQ(again.Pixels[0], 0xFF123456u);
    temp.Write("oval/lines.txt", "");
    EXPECT_NE(ThumbnailFile(temp / "oval"), kept);
}

} // namespace
