/*
 * Tests stretches of the car's path against gate segments and keeps the race clock, laps, splits
 * and wrong-way state. Advance adds the stretch's time to the clock, then takes crossings of the
 * gate ahead and the gate behind in their order along the stretch. It hands forward crossings of
 * the next gate to Pass and counts the others in Behind. Pass moves Next on, records splits at
 * inner gates, and at gate 0 starts the clock or closes a lap. Restart keeps the best times.
 */
#include "game/race.h"

#include <cmath>

// Solves p0 + along·d = a + across·e with cross products. For the stretch (0,0) to (2,0) and the
// gate (1,-1)-(1,1), the denominator is ±4 and along and across both come out 0.5.
bool StretchCrossesGate(const TVector2D& p0, const TVector2D& p1, const TVector2D& a, const TVector2D& b,
                        float& t) {
    const TVector2D d = Vec2Sub(p1, p0), e = Vec2Sub(b, a), w = Vec2Sub(a, p0);
    const float denominator = Vec2Cross(d, e);
    if (denominator == 0 || !std::isfinite(denominator)) return false;
    const float along = Vec2Cross(w, e) / denominator;  // along the stretch
    const float across = Vec2Cross(w, d) / denominator; // along the gate
    // along > 0 drops a stretch that only starts on the gate, so a crossing that ends exactly on
    // it is not counted again by the next step. The negated form also rejects NaN.
    if (!(along > 0 && along <= 1 && across >= 0 && across <= 1)) return false;
    t = along;
    return true;
}

TRace::TRace(const TRaceLayout& layout) : Course(layout) {
    Restart();
}

void TRace::Restart() {
    Time = 0;
    HasStarted = HasFinished = false;
    Next = 0;
    StartTime = LapStart = FinishTime = 0;
    LapTimes.clear();
    GateTimes.assign(Course.Gates.size(), 0.0);
    Backwards = false;
    Behind = 0;
    Split = TSplit{};
}

void TRace::SetBest(double lapSeconds, const std::vector<double>& gateSeconds) {
    // A nonpositive or non-finite lap means none. BestGates is sized to the gate count so Pass can
    // index any gate; a 0 entry gives no delta.
    Best = lapSeconds > 0 && std::isfinite(lapSeconds) ? lapSeconds : 0;
    BestGates = gateSeconds;
    BestGates.resize(Course.Gates.size(), 0.0);
}

double TRace::RaceTime() const {
    if (!HasStarted) return 0;
    return (HasFinished ? FinishTime : Time) - StartTime;
}

double TRace::LapTime() const {
    if (!HasStarted) return 0;
    if (HasFinished) return LapTimes.empty() ? 0 : LapTimes.back();
    return Time - LapStart;
}

TRaceView TRace::View() const {
    TRaceView view;
    view.Laps = Course.Laps;
    view.Lap = Lap();
    view.NextGate = Next;
    view.Finished = HasFinished;
    view.WrongWay = Backwards;
    view.LapTime = static_cast<float>(LapTime());
    view.RaceTime = static_cast<float>(RaceTime());
    view.LastLap = LapTimes.empty() ? 0.0f : static_cast<float>(LapTimes.back());
    view.BestLap = static_cast<float>(Best);
    view.SplitShown = Split.HasDelta && Time - Split.At < SplitSeconds;
    view.SplitDelta = static_cast<float>(Split.Delta);
    return view;
}

void TRace::Advance(const TVector2D& from, const TVector2D& to, float seconds) {
    const double begin = Time;
    Time += seconds;
    // The clock runs even after the finish, so Now and the split's age keep moving.
    if (HasFinished || !Course.HasRace()) return;
    const int n = GateCount();
    // Crossings in the order the car makes them: the stretch may cross more
    // than one gate (a long step, gates close together).
    float done = 0;
    // At most 8 crossings are taken from one stretch.
    for (int guard = 0; guard < 8; ++guard) {
        int gate = -1;
        float first = 2;
        const auto consider = [&](int g) {
            if (g < 0) return;
            float t = 0;
            const TGate& gt = Course.Gates[static_cast<size_t>(g)];
            if (StretchCrossesGate(from, to, gt.A, gt.B, t) && t > done && t < first) {
                first = t;
                gate = g;
            }
        };
        // Forwards: the next gate, or the one behind the car to recover.
        // Backwards: the gate behind that one.
        const int ahead = (Next - Behind + n) % n, back = (Next - Behind - 1 + 2 * n) % n;
        consider(ahead);
        // Backing up can never go round every gate.
        if (HasStarted && Behind < n - 1) consider(back);
        if (gate < 0) return;
        done = first;
        // Interpolated: begin 10 s, seconds 0.02 and first 0.5 give 10.01 s.
        const double at = begin + static_cast<double>(first) * seconds;
        if (gate == ahead && Behind == 0) {
            Backwards = false;
            Pass(gate, at);
            if (HasFinished) return;
        } else if (gate == ahead) {
            --Behind; // turned round: back over a gate it had passed
            Backwards = false;
        } else {
            ++Behind;
            Backwards = true;
        }
    }
}

void TRace::Pass(int gate, double at) {
    const int n = GateCount();
    ++GatesPassed;
    Next = (gate + 1) % n;
    if (gate != 0) {
        GateTimes[static_cast<size_t>(gate)] = at - LapStart;
        Split = TSplit{gate, at - LapStart, 0, false, at};
        if (Best > 0 && BestGates[static_cast<size_t>(gate)] > 0) {
            Split.Delta = Split.Time - BestGates[static_cast<size_t>(gate)];
            Split.HasDelta = true;
        }
        return;
    }
    // The first crossing of gate 0 only starts the clock; no lap ends there.
    if (!HasStarted) {
        HasStarted = true;
        StartTime = LapStart = at;
        return;
    }
    const double lap = at - LapStart;
    LapTimes.push_back(lap);
    ++LapsFinished;
    Split = TSplit{0, lap, 0, false, at};
    if (Best > 0) {
        Split.Delta = lap - Best;
        Split.HasDelta = true;
    }
    // A new best copies this lap's gate times, so later splits compare against it.
    if (Best <= 0 || lap < Best) {
        Best = lap;
        BestGates = GateTimes;
        ++NewBestLaps;
    }
    LapStart = at;
    GateTimes.assign(Course.Gates.size(), 0.0);
    if (static_cast<int>(LapTimes.size()) >= Course.Laps) {
        HasFinished = true;
        FinishTime = at;
    }
}
