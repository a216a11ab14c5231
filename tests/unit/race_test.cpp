// The race: race.txt's reader and writer, crossings of gates in order, lap and
// split times, wrong way and the finish, and the records kept between runs.
#include "engine/core/textfile.h"
#include "engine/world/e_race.h"
#include "game/race.h"
#include "game/racehud.h"
#include "game/records.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A square course, 100 by 100, driven counter-clockwise from (0, 0) along +x;
// the start/finish line crosses the middle of the bottom side and one gate
// the middle of each other side.
TRaceLayout Square(int laps = 2) {
    TRaceLayout layout;
    layout.HasStart = true;
    // The car begins at 40 along the route, 10 units short of the start/finish line at 50. The
    // clock has something to wait for before the first crossing.
    layout.Start = {40, 0};
    layout.Laps = laps;
    layout.Gates = {
        {{50, -5}, {50, 5}},   // 0: start/finish, at 50 along the route
        {{95, 50}, {105, 50}}, // 1: at 150
        {{50, 95}, {50, 105}}, // 2: at 250
        {{-5, 50}, {5, 50}},   // 3: at 350
    };
    return layout;
}

// Drives the car's centre along the square: Position is the distance along
// the route from (0, 0), one lap 400.
struct Driver {
    TRace& Race;
    double Position = 40;
    // Maps a route distance onto the square's sides. The inner fmod can return a negative
    // remainder, and adding 400 before the outer fmod wraps it. For example, -30 becomes 370,
    // which is the point (0, 30) on the left side.
    static TVector2D Point(double d) {
        d = std::fmod(std::fmod(d, 400) + 400, 400);
        if (d < 100) return {static_cast<float>(d), 0};
        if (d < 200) return {100, static_cast<float>(d - 100)};
        if (d < 300) return {static_cast<float>(300 - d), 100};
        return {0, static_cast<float>(400 - d)};
    }
    // distance (negative: backwards) at speed, in stretches of step seconds.
    void Drive(double distance, double speed, float step) {
        // sign lets one loop serve both directions. The loop ends when the remaining distance,
        // measured in the direction of travel, is no longer positive.
        const double end = Position + distance, sign = distance < 0 ? -1 : 1;
        while (sign * (end - Position) > 1e-9) {
            // Each stretch covers at most speed * step and is clamped to the end. The last stretch
            // can therefore be shorter, and the drive never overshoots.
            const double next =
                sign > 0 ? std::min(end, Position + speed * step) : std::max(end, Position - speed * step);
            Race.Advance(Point(Position), Point(next),
                         static_cast<float>(std::fabs(next - Position) / speed));
            Position = next;
        }
    }
    // Stands still for seconds.
    void Wait(float seconds) { Race.Advance(Point(Position), Point(Position), seconds); }
};

TEST(RaceFile, ReadsStartGatesAndLaps) {
    testing_support::TempDir dir;
    // The CRLF endings, the upper-case LAPS, the spaces around the fields and the last gate's
    // missing field must all still read.
    const std::string path = dir.Write("race.txt", "start:1.5,2,0.25\r\n"
                                                   "LAPS: 5\r\n"
                                                   "gate:0,0,0,10\r\n"
                                                   "  gate: 10 , 0 , 10 , 10 \r\n"
                                                   "gate:20,1,20\r\n");
    TRaceLayout race;
    TLoadWarnings warnings;
    race.LoadFromFile(path, &warnings);
    EXPECT_TRUE(race.HasStart);
    EXPECT_EQ(race.Start.X, 1.5f);
    EXPECT_EQ(race.Start.Y, 2);
    EXPECT_EQ(race.StartHeading, 0.25f);
    EXPECT_EQ(race.Laps, 5);
    ASSERT_EQ(race.Gates.size(), 3u);
    EXPECT_EQ(race.Gates[1].A.X, 10);
    EXPECT_EQ(race.Gates[2].B.Y, 0) << "a missing field is 0";
    EXPECT_TRUE(race.HasRace());
    EXPECT_TRUE(warnings.All().empty());

    TRaceLayout again;
    // Writing and reading back must give the same text again, so a file saved by FormatRace loses
    // nothing.
    again.LoadFromFile(dir.Write("again.txt", FormatRace(race)), nullptr);
    EXPECT_EQ(FormatRace(again), FormatRace(race));
    // The written form has lower-case names, two decimals and CRLF endings, in the order start,
    // laps, then gates.
    EXPECT_EQ(FormatRace(race), "start:1.50,2.00,0.25\r\nlaps:5\r\ngate:0.00,0.00,0.00,10.00\r\n"
                                "gate:10.00,0.00,10.00,10.00\r\ngate:20.00,1.00,20.00,0.00\r\n");
}

TEST(RaceFile, BadRecordsAreSkippedWithTheirLine) {
    testing_support::TempDir dir;
    struct Case {
        std::string Text;
        size_t Gates;
        int Laps;
        std::string Warning; // part of the one warning expected
    };
    // Each text has exactly one bad line, and the warning must name the file and that line. A
    // rejected or missing laps line leaves 3 laps. A second laps or start line is refused, and the
    // first one stays.
    const Case cases[] = {
        {"gate:0,0,0,10\ngate:5,5,5,5\ngate:1,0,1,9\n", 2, 3, ":2: gate skipped: its two ends are the same"},
        {"gate:0,0,0,10\ngate:nan,0,1,1\ngate:1,0,1,9\n", 2, 3, ":2: gate skipped: field 1 is not a finite"},
        {"gate:0,0,0,10\ngate:1e39,0,1,1\ngate:1,0,1,9\n", 2, 3, ":2: gate skipped"},
        {"laps:0\ngate:0,0,0,10\ngate:1,0,1,9\n", 2, 3, ":1: laps must be a whole number from 1 to 99"},
        {"laps:100\ngate:0,0,0,10\ngate:1,0,1,9\n", 2, 3, ":1: laps must be"},
        {"laps:2\nlaps:4\ngate:0,0,0,10\ngate:1,0,1,9\n", 2, 2, ":2: a second laps line"},
        {"finish:1,2\ngate:0,0,0,10\ngate:1,0,1,9\n", 2, 3, ":1: not a start, gate or laps record"},
        {"gate:0,0,0,10\n", 1, 3, "at least two gates"},
        {"start:1,2,3\nstart:4,5,6\ngate:0,0,0,10\ngate:1,0,1,9\n", 2, 3, ":2: a second start"},
    };
    for (const Case& c : cases) {
        TRaceLayout race;
        TLoadWarnings warnings;
        race.LoadFromFile(dir.Write("race.txt", c.Text), &warnings);
        EXPECT_EQ(race.Gates.size(), c.Gates) << c.Text;
        EXPECT_EQ(race.Laps, c.Laps) << c.Text;
        ASSERT_EQ(warnings.All().size(), 1u) << c.Text;
        EXPECT_NE(warnings.All()[0].find(c.Warning), std::string::npos) << warnings.All()[0];
        EXPECT_NE(warnings.All()[0].find("race.txt"), std::string::npos) << warnings.All()[0];
    }
}

TEST(RaceFile, AMissingFileIsNoRaceAndNoWarningAndFloodsAreBounded) {
    testing_support::TempDir dir;
    TRaceLayout race;
    TLoadWarnings warnings;
    race.LoadFromFile(dir / "race.txt", &warnings);
    EXPECT_FALSE(race.HasRace());
    EXPECT_FALSE(race.HasStart);
    EXPECT_TRUE(warnings.All().empty());

    std::string flood;
    // Every gate here is a different length, so none is skipped for having equal ends. Only the
    // cap drops gates, and the 500 it drops give one summary warning, not 500.
    for (size_t i = 0; i < MaxRaceGates + 500; ++i) flood += "gate:0,0,0," + std::to_string(i + 1) + "\n";
    race.LoadFromFile(dir.Write("race.txt", flood), &warnings);
    EXPECT_EQ(race.Gates.size(), MaxRaceGates);
    // The same warnings object was used for the missing file, which added nothing. So the one
    // warning here is the flood's.
    ASSERT_EQ(warnings.All().size(), 1u);
    EXPECT_NE(warnings.All()[0].find("the last 500 were skipped"), std::string::npos);
}

TEST(RaceCrossing, StretchesAndSegments) {
    // A vertical gate 10 long on the y axis. Each case is a stretch across or near it.
    const TVector2D a{0, -5}, b{0, 5};
    struct Case {
        TVector2D From, To;
        bool Crosses;
        float T;
    };
    const Case cases[] = {
        {{-1, 0}, {1, 0}, true, 0.5f},     {{1, 0}, {-1, 0}, true, 0.5f}, // either way
        {{-1, 5}, {1, 5}, true, 0.5f},                                    // grazing an end point
        {{-1, 5.1f}, {1, 5.1f}, false, 0}, {{-2, 0}, {-1, 0}, false, 0},  // beside, short of it
        {{-1, 0}, {0, 0}, true, 1},                                       // ending on it counts
        {{0, 0}, {1, 0}, false, 0},                                       // starting on it does not
        {{0, -1}, {0, 1}, false, 0},                                      // along it
    };
    for (const Case& c : cases) {
        // -1 is outside the range a crossing can give, so a crossing that failed to set t would
        // fail its check.
        float t = -1;
        // Ending exactly on the gate counts, and starting on it does not. A car that stops on a
        // line and drives on is therefore counted once, not in both stretches.
        EXPECT_EQ(StretchCrossesGate(c.From, c.To, a, b, t), c.Crosses) << c.From.X << "," << c.From.Y;
        if (c.Crosses) {
            EXPECT_FLOAT_EQ(t, c.T);
        }
    }
}

// Laps and times for drives round the square at several step lengths: the
// times do not depend on the step (crossings are interpolated).
TEST(RaceTiming, LapsCountInOrderAtAnyStep) {
    // At a step of 3 s each stretch is 30 units long at speed 10. A crossing then falls deep
    // inside a stretch, and its time must come from interpolating along it.
    for (const float step : {0.016f, 0.1f, 1.0f, 3.0f}) {
        TRace race(Square(2));
        Driver car{race};
        car.Wait(2); // the clock waits for the start line
        EXPECT_FALSE(race.Started());
        EXPECT_EQ(race.RaceTime(), 0);
        // From 40 to 60 at 10 per second, the line at 50 is passed 1 s in. The remaining second is
        // lap time.
        car.Drive(20, 10, step); // crosses the line after 1 s
        EXPECT_TRUE(race.Started()) << step;
        EXPECT_EQ(race.Lap(), 1);
        EXPECT_NEAR(race.LapTime(), 1, 1e-3) << step;
        // The car goes from 60 to 460 and passes the line again at 450. That is 400 units, 40 s,
        // after the first crossing.
        car.Drive(400, 10, step); // one lap in 40 s
        ASSERT_EQ(race.Laps().size(), 1u) << step;
        EXPECT_NEAR(race.Laps()[0], 40, 1e-3) << step;
        EXPECT_EQ(race.Lap(), 2);
        EXPECT_EQ(race.NextGate(), 1);
        // From 460 to 860, the line at 850 ends lap 2. The lap time is 1 s (from 450 to 460) plus
        // 390 / 20 = 19.5 s, so 20.5 s. The race time is 40 + 20.5 = 60.5.
        car.Drive(400, 20, step); // the second: 10 units at 10, 390 at 20
        EXPECT_TRUE(race.Finished()) << step;
        EXPECT_NEAR(race.RaceTime(), 60.5, 1e-3) << step;
        EXPECT_NEAR(race.BestLap(), 20.5, 1e-3) << step;
        // Both laps set a new best: 40 s as the first, then 20.5 s beat it.
        EXPECT_EQ(race.NewBestLaps, 2);
        EXPECT_EQ(race.Lap(), 2);
        const double total = race.RaceTime();
        car.Drive(400, 10, step); // after the finish nothing counts
        EXPECT_EQ(race.RaceTime(), total);
        EXPECT_EQ(race.Laps().size(), 2u);
    }
}

TEST(RaceTiming, OnlyTheNextGateCounts) {
    struct Case {
        const char* What;
        std::vector<double> Legs; // distances driven in turn (negative: backwards)
        int Laps, NextGate;
        bool WrongWay;
    };
    // Traces on the square. In the second case the car goes 40 to 60 over the line, back over it
    // to 40 and forward again; only the last forward crossing starts the lap. In the third case
    // the car reaches 160, past gate 1, then backs to 130 over gate 1 again. That is wrong way,
    // and the next gate stays 2. In the fifth case the car reaches 260, then backs to 110 over
    // gates 2 and 1.
    const Case cases[] = {
        {"in order", {420}, 1, 1, false},
        {"over the start line, back and over again", {20, -20, 20}, 0, 1, false},
        {"backwards over the last gate", {120, -30}, 0, 2, true},
        {"and forwards over it again", {120, -30, 30}, 0, 2, false},
        {"backwards over two gates", {220, -150}, 0, 3, true},
        {"turned round after two back", {220, -150, 150}, 0, 3, false},
        {"round a whole lap backwards", {20, -400}, 0, 1, true},
    };
    for (const Case& c : cases) {
        TRace race(Square(3));
        Driver car{race};
        for (const double leg : c.Legs) car.Drive(leg, 10, 0.1f);
        EXPECT_EQ(static_cast<int>(race.Laps().size()), c.Laps) << c.What;
        EXPECT_EQ(race.NextGate(), c.NextGate) << c.What;
        EXPECT_EQ(race.WrongWay(), c.WrongWay) << c.What;
    }
}

// A gate further on than the next one does not count.
TEST(RaceTiming, AShortcutPastTheNextGateCountsNothing) {
    TRace race(Square(3));
    race.Advance({40, 0}, {60, 0}, 2);    // over the start line
    // This stretch meets x = 50 at y = 95, the end of gate 2. A stretch that grazes an end counts
    // as a crossing, so only the gate order keeps it from counting.
    race.Advance({60, 90}, {40, 100}, 2); // over gate 2 with gate 1 not passed
    EXPECT_EQ(race.NextGate(), 1);
    EXPECT_EQ(race.GatesPassed, 1);
    EXPECT_FALSE(race.WrongWay());
}

// Two gates in one long stretch are both passed, in the order the car met them.
TEST(RaceTiming, OneStretchCanPassSeveralGates) {
    TRaceLayout layout;
    layout.Laps = 1;
    // There is no start position. Gate 0 at x = 0 is the line, and gates 1 and 2 follow 2 and 4
    // units on.
    layout.Gates = {{{0, -5}, {0, 5}}, {{2, -5}, {2, 5}}, {{4, -5}, {4, 5}}, {{50, -5}, {50, 5}}};
    TRace race(layout);
    // The 6-unit stretch takes 0.6 s and passes x = 0 after 1 unit. The lap clock gets the other 5
    // / 6 of 0.6 s, which is 0.5 s, and gates 1 and 2 are passed in the same stretch.
    race.Advance({-1, 0}, {5, 0}, 0.6f);
    EXPECT_EQ(race.NextGate(), 3);
    EXPECT_EQ(race.GatesPassed, 3);
    EXPECT_NEAR(race.LapTime(), 0.5, 1e-5); // 5 of 6 units past the line
}

TEST(RaceTiming, SplitsCompareWithTheBestLap) {
    TRace race(Square(3));
    Driver car{race};
    car.Drive(20, 10, 0.1f);
    // Gates 1, 2 and 3 lie 100, 200 and 300 units past the line. At 10 per second that puts them
    // 10, 20 and 30 s into the lap, and these become the best lap's split times.
    car.Drive(400, 10, 0.1f); // best lap: 40 s, gates at 10, 20, 30 s
    EXPECT_FALSE(race.LastSplit().HasDelta) << "nothing to compare the first lap with";
    // The car was at 460, 1 s into lap 2. Gate 1 at 550 lies 90 units on.
    car.Drive(100, 20, 0.1f); // gate 1 after 1 + 90 / 20 = 5.5 s against 10: ahead
    EXPECT_EQ(race.LastSplit().Gate, 1);
    EXPECT_NEAR(race.LastSplit().Delta, -4.5, 1e-3);
    std::vector<THudLine> lines = TRaceHud::Lines(race.View());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].Text, "Lap 2/3");
    bool green = false;
    // A split ahead of the best lap must show as a negative delta in green.
    for (const THudLine& line : lines) green |= line.Text == "-4.500" && line.Color == TRaceHud::Green;
    EXPECT_TRUE(green);
    // Standing still keeps the race clock running. After SplitSeconds the split leaves the HUD,
    // and the lap time has grown by the same wait.
    car.Wait(static_cast<float>(TRace::SplitSeconds));
    for (const THudLine& line : TRaceHud::Lines(race.View()))
        EXPECT_NE(line.Text, "-4.500") << "the split goes";
    car.Drive(100, 2, 0.1f); // gate 2 at 6 + 3 + 90 / 2 = 54 s against 20: behind
    EXPECT_NEAR(race.LastSplit().Delta, 34, 1e-3);
}

TEST(RaceHud, TextsOfTheRace) {
    EXPECT_EQ(FormatRaceTime(0), "0:00.000");
    // Minutes, then seconds and milliseconds to three decimals. Minutes are not carried into
    // hours, so 3600 s reads 60:00.000.
    EXPECT_EQ(FormatRaceTime(61.2345), "1:01.235");
    EXPECT_EQ(FormatRaceTime(3600), "60:00.000");
    EXPECT_EQ(FormatTimeDelta(-0.4561), "-0.456");
    // A positive delta carries an explicit plus sign.
    EXPECT_EQ(FormatTimeDelta(12), "+12.000");

    TRace race(Square(1));
    Driver car{race};
    // Before the start the HUD already shows lap 1 of the layout's one lap and a zero time.
    EXPECT_EQ(TRaceHud::Lines(race.View())[0].Text, "Lap 1/1");
    EXPECT_EQ(TRaceHud::Lines(race.View())[1].Text, "Time 0:00.000");
    car.Drive(20, 10, 0.1f);
    car.Drive(-20, 10, 0.1f);
    // Backing over the start line after crossing it puts the wrong-way warning on the HUD's last
    // line.
    EXPECT_EQ(TRaceHud::Lines(race.View()).back().Text, "WRONG WAY");
    // The backward crossing did not restart the lap. After 3 s since the first crossing the car is
    // at 40, and going on to 450 takes 41 s more.
    car.Drive(420, 10, 0.1f); // the lap: 1 s out, 2 back, 41 round
    const std::vector<THudLine> finished = TRaceHud::Lines(race.View());
    ASSERT_GE(finished.size(), 3u);
    EXPECT_EQ(finished[0].Text, "FINISHED");
    EXPECT_EQ(finished[1].Text, "Total 0:44.000");
    EXPECT_EQ(finished[2].Text, "Best 0:44.000");
    EXPECT_LE(TRaceHud::TextHeight(480), TRaceHud::TextHeight(768));
    // Text height must not shrink with the screen. At 2160 lines it must be more than twice its
    // height at 768.
    EXPECT_GT(TRaceHud::TextHeight(2160), 2 * TRaceHud::TextHeight(768));
}

class RecordsFiles : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, so files written by one test never reach another.
    testing_support::TempDir Dir;
};

TEST_F(RecordsFiles, WrittenAndReadBack) {
    TTrackRecords records;
    records.Track = "test2";
    records.BestLap = 61.234;
    records.BestRace = 190.5;
    records.BestLapGates = {0, 5.12, 11.23};
    const std::string path = Dir / "deep/records/abc.txt";
    std::string error;
    // The nested folders do not exist yet, so the save succeeding shows SaveRecords makes them.
    ASSERT_TRUE(SaveRecords(path, records, error)) << error;
    TTrackRecords read;
    std::string problem;
    ASSERT_TRUE(LoadRecords(path, read, problem)) << problem;
    EXPECT_EQ(read.Track, "test2");
    EXPECT_DOUBLE_EQ(read.BestLap, 61.234);
    EXPECT_DOUBLE_EQ(read.BestRace, 190.5);
    ASSERT_EQ(read.BestLapGates.size(), 3u);
    EXPECT_DOUBLE_EQ(read.BestLapGates[2], 11.23);
    // A missing file is no records and no problem.
    EXPECT_TRUE(LoadRecords(Dir / "none.txt", read, problem));
    // The earlier read had set BestLap, so this 0 shows that loading a missing file clears the
    // records.
    EXPECT_EQ(read.BestLap, 0);
}

TEST_F(RecordsFiles, CorruptFilesAreRefusedWithAReason) {
    // Each text is refused. The cases are an empty file, a missing header, a negative time, a time
    // too large, a time that is not a number, an empty entry in the gate list, an unknown line and
    // one very long line.
    const std::string cases[] = {
        "",
        "garbage\n",
        "cinderpike records 1\nbest_lap_ms:-5\n",
        "cinderpike records 1\nbest_lap_ms:1e9\n",
        "cinderpike records 1\nbest_lap_ms:abc\n",
        "cinderpike records 1\nbest_lap_gates_ms:1,,2\n",
        "cinderpike records 1\nnonsense\n",
        std::string(100000, 'x'),
    };
    for (const std::string& text : cases) {
        TTrackRecords read;
        // A non-zero value beforehand lets the check below show that a refused file clears the
        // records, not just leaves them.
        read.BestLap = 5;
        std::string problem;
        EXPECT_FALSE(LoadRecords(Dir.Write("bad.txt", text), read, problem)) << text.substr(0, 40);
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(read.BestLap, 0) << "a corrupt file gives no records";
    }
    std::string problem;
    TTrackRecords read;
    // A folder carrying the file's name must be refused too, not read as an empty file.
    fs::create_directories(Dir / "folder.txt");
    EXPECT_FALSE(LoadRecords(Dir / "folder.txt", read, problem));
}

TEST_F(RecordsFiles, ARecordsFolderThatIsAFileIsAnErrorNotACrash) {
    // A plain file takes the place of the folder the save has to create. The save must fail with a
    // message, not throw.
    Dir.Write("records", "not a folder");
    std::string error;
    EXPECT_FALSE(SaveRecords(Dir / "records/abc.txt", TTrackRecords{}, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(RecordsFiles, TheHashFollowsEveryTrackFile) {
    const std::string track = Dir / "track";
    fs::create_directories(track);
    // Even an empty track folder gives a 16-character hash, and the same folder gives the same
    // hash each time.
    const std::string empty = TrackHash(track);
    EXPECT_EQ(empty.size(), 16u);
    EXPECT_EQ(TrackHash(track), empty);
    std::string last = empty;
    for (const char* name :
         {"terrain.txt", "vertices.txt", "lines.txt", "objects.txt", "lights.txt", "race.txt"}) {
        std::ofstream(track + "/" + name) << "x";
        const std::string now = TrackHash(track);
        EXPECT_NE(now, last) << name;
        last = now;
    }
    // The folder's place does not matter, only its files.
    fs::copy(track, Dir / "moved", fs::copy_options::recursive);
    EXPECT_EQ(TrackHash(Dir / "moved"), last);
}

TEST_F(RecordsFiles, TheFolderFollowsXdgDataHome) {
    // PrivateHome gives the test a home folder of its own to fall back on.
    const testing_support::PrivateHome home;
    setenv("XDG_DATA_HOME", "/data/here", 1);
    EXPECT_EQ(RecordsFolder(), "/data/here/cinderpike/records");
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to ~/.local/share under the
    // private home.
    setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(RecordsFolder(), home.Path().string() + "/.local/share/cinderpike/records");
}

} // namespace
