// The chase view (F8) on the OpenGL device: through the whole scripted lap of
// test2, and of test2 repeated 4 x 4 (so nothing of a region made for one
// track helps), the red car stays in the middle third of the picture.
#include "engine/world/e_physics.h"
#include "game/car.h"
#include "game/gamesession.h"
#include "game/main.h"
#include "platform/os/os.h"
#include "tests/render/engine_gl_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace render_test {
namespace {

// The session's frame steps, open to the test.
class TestSession : public TGameSession {
public:
    explicit TestSession(const std::string& track) : TGameSession(nullptr, TGameSessionInfo{track, ""}) {}
    using TGameSession::Draw;
};

class ChaseCameraRender : public EngineGlTest {
protected:
    void SetUp() override {
        EngineGlTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(CINDERPIKE_BIN_DIR); // the game's data, as the game finds it
    }
    void TearDown() override {
        std::filesystem::current_path(Previous);
        EngineGlTest::TearDown();
    }

    // The middle of the car's red body in the picture (-1 when no red shows).
    static std::pair<double, double> RedCentre(const Picture& picture) {
        double sx = 0, sy = 0;
        int n = 0;
        for (uint32_t y = 0; y < picture.Height; ++y)
            for (uint32_t x = 0; x < picture.Width; ++x) {
                const uint32_t p = picture.At(x, y);
                if (Red(p) > 150 && Green(p) < 70 && Blue(p) < 70) sx += x, sy += y, ++n;
            }
        return n > 20 ? std::make_pair(sx / n / picture.Width, sy / n / picture.Height)
                      : std::make_pair(-1.0, -1.0);
    }

    // Drives the scripted lap in the chase view, drawing every 100th frame.
    void DriveTheLap(const std::string& track) {
        std::vector<os::InputEvent> events;
        std::string error;
        ASSERT_TRUE(os::ParseInputScript(
            testing_support::ReadFile(testing_support::Fixture("good/input/test2_lap_16ms.txt")), events,
            error))
            << error;
        TestSession session(track);
        session.Start();
        session.SelectCameraPreset(ChaseCameraPreset);
        TCar& car = *session.Cars[0];
        size_t next = 0;
        int drawn = 0;
        // As the game runs the script at --fixed-step 16: the first driving
        // frame ends at 64 ms and sees the events up to a step before.
        for (uint32_t frame = 0, end = 64; frame < 2050; ++frame, end += 16) {
            for (; next < events.size() && events[next].Time <= end - 16; ++next) {
                const bool down = events[next].Type == os::InputEvent::Kind::KeyDown;
                switch (events[next].Key) {
                case os::VK_UP:
                    car.KeyAccelerate = down;
                    break;
                case os::VK_DOWN:
                    car.KeyBrake = down;
                    break;
                case os::VK_LEFT:
                    car.KeySteerLeft = down;
                    break;
                case os::VK_RIGHT:
                    car.KeySteerRight = down;
                    break;
                default:
                    break;
                }
            }
            session.Simulate(0.016f);
            if (frame % 100 != 50) continue;
            session.Draw();
            const auto [x, y] = RedCentre(Read());
            ++drawn;
            EXPECT_GT(x, 1.0 / 3) << track << " frame " << frame;
            EXPECT_LT(x, 2.0 / 3) << track << " frame " << frame;
            EXPECT_GT(y, 1.0 / 3) << track << " frame " << frame;
            EXPECT_LT(y, 2.0 / 3) << track << " frame " << frame;
        }
        EXPECT_EQ(drawn, 20);
        session.Finish();
    }

    testing_support::PrivateHome Home; // records
    std::filesystem::path Previous;
};

TEST_F(ChaseCameraRender, TheCarStaysInTheMiddleThirdThroughTheLap) {
    DriveTheLap(DefaultTrackFolder);
}

TEST_F(ChaseCameraRender, AndOnATrackFourTimesTheSizeEachWay) {
    testing_support::TempDir temp;
    const std::string tiled = temp / "test2x4";
    const std::string command = "python3 '" + std::string(CINDERPIKE_SOURCE_DIR) + "/bench/tile_track.py' '" +
                                std::string(CINDERPIKE_BIN_DIR) + "/data/tracks/test2' '" + tiled + "' 4";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    DriveTheLap(tiled);
}

} // namespace
} // namespace render_test
