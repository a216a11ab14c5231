// race: a race in progress on a track's layout (engine/world/e_race): the
// race clock, the laps and gates passed, lap and split times, wrong way and
// the finish.
//
// The session hands it every stretch the car's centre travels (one physics
// step at a time) with that stretch's game time. A gate is passed when the
// stretch crosses its segment (an end point counts; a stretch that only starts
// on it does not), and only the next gate in order counts; the times of
// crossings are interpolated inside the stretch, so no frame time moves a lap
// time by more than rounding. The race clock starts at the first crossing of
// the start/finish line (gate 0); a lap ends there once every other gate was
// passed; after the last lap the race is finished and the clock stops.
// Crossing gates backwards (the one passed last, then the ones before it)
// shows "wrong way" until the car turns round and crosses one of them
// forwards again; it must cross all of them forwards before the next gate
// counts. Times are in seconds.
#pragma once

#include "engine/core/kvvector2d.h"
#include "engine/world/e_race.h"

#include <vector>

// What the corner of the screen shows of a race at one moment: plain data,
// so a replay can keep it per frame and show it again exactly.
struct TRaceView {
    int Laps = 0;     // laps in the race
    int Lap = 0;      // as TRace::Lap
    int NextGate = 0; // as TRace::NextGate
    bool Finished = false;
    bool WrongWay = false;
    float LapTime = 0;  // seconds, as TRace::LapTime
    float RaceTime = 0; // seconds, as TRace::RaceTime
    float LastLap = 0;  // seconds; 0: none yet
    float BestLap = 0;  // seconds; 0: none
    bool SplitShown = false;
    float SplitDelta = 0; // seconds against the best lap at the last gate
};

class TRace {
public:
    // How long a split stays on screen, seconds of race time.
    static constexpr double SplitSeconds = 3.0;

    explicit TRace(const TRaceLayout& layout);

    // The car's centre went from `from` to `to` in `seconds` of game time.
    void Advance(const TVector2D& from, const TVector2D& to, float seconds);
    // A new race from the start: nothing passed, the clock not started. The
    // best times stay.
    void Restart();

    // The best lap to compare with (from earlier runs or this one): its time
    // and the time of each gate within it (index 0 unused). 0: none.
    void SetBest(double lapSeconds, const std::vector<double>& gateSeconds);

    const TRaceLayout& Layout() const { return Course; }
    int GateCount() const { return static_cast<int>(Course.Gates.size()); }
    bool Started() const { return HasStarted; }
    bool Finished() const { return HasFinished; }
    // The lap in progress, from 1 (the last lap once finished); 0 before the start.
    int Lap() const { return HasStarted ? static_cast<int>(LapTimes.size()) + (HasFinished ? 0 : 1) : 0; }
    int NextGate() const { return Next; }
    // The gate passed last, -1 before the start.
    int LastGate() const { return HasStarted ? (Next + GateCount() - 1) % GateCount() : -1; }
    // Seconds since the start (the total once finished); 0 before.
    double RaceTime() const;
    // Seconds into the lap in progress (the last lap's time once finished).
    double LapTime() const;
    const std::vector<double>& Laps() const { return LapTimes; }
    double BestLap() const { return Best; } // 0: none yet
    const std::vector<double>& BestGateTimes() const { return BestGates; }
    bool WrongWay() const { return Backwards; }

    // The last gate passed: its index, the lap time there, and the difference
    // to the best lap there (negative: ahead); HasDelta is false without a
    // best lap to compare with. SplitAt is the game time it happened.
    struct TSplit {
        int Gate = -1;
        double Time = 0;
        double Delta = 0;
        bool HasDelta = false;
        double At = -1;
    };
    const TSplit& LastSplit() const { return Split; }
    // Game time since the race was made (or restarted).
    double Now() const { return Time; }
    // What the screen shows of the race now.
    TRaceView View() const;

    // Counters of what happened, for whoever reacts (sounds, records): they
    // only grow.
    int GatesPassed = 0;
    int LapsFinished = 0;
    int NewBestLaps = 0; // laps that beat the best lap

private:
    void Pass(int gate, double at);

    TRaceLayout Course;
    double Time = 0;
    bool HasStarted = false;
    bool HasFinished = false;
    int Next = 0;
    double StartTime = 0, LapStart = 0, FinishTime = 0;
    std::vector<double> LapTimes;
    std::vector<double> GateTimes; // this lap, by gate
    double Best = 0;
    std::vector<double> BestGates;
    bool Backwards = false; // heading the wrong way
    int Behind = 0;         // gates crossed backwards and not yet again forwards
    TSplit Split;
};

// Where a stretch from p0 to p1 crosses the segment a-b: t in (0, 1] along
// the stretch; false when it does not (parallel, or outside either).
bool StretchCrossesGate(const TVector2D& p0, const TVector2D& p1, const TVector2D& a, const TVector2D& b,
                        float& t);
