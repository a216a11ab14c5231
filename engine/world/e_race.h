// e_race: the race of a track, read from the optional race.txt of its folder:
// where the car starts, the gates it passes in order and how many laps make a
// race. A track without the file has no race and drives freely.
//
// race.txt, one record a line, fields separated by commas (the other track
// files' style; keys ignore ASCII case, blanks around fields are allowed):
//   start:X,Y,HEADING     the car's start on the ground plane and its heading
//                         in radians (the angle of the car's body: a positive
//                         angle turns +x toward +y)
//   gate:X1,Y1,X2,Y2      a gate, a segment of the ground plane; gates are
//                         listed in driving order and the first is the
//                         start/finish line
//   laps:N                laps in a race, 1 to 99 (default 3)
// Missing fields take 0 (laps: 3). Unknown lines, fields that are not finite
// numbers, gates of zero length, gates past MaxRaceGates, a second start or
// laps line, and laps out of range are skipped or defaulted with a warning
// naming the file and line. A race needs at least two gates; with fewer the
// track drives freely (a start still applies), with a warning.
//
// Readers: the driving session, the track inspector and the editor. The
// editor writes the file with FormatRace.
#pragma once

#include "engine/core/kvvector2d.h"

#include <cstdint>
#include <string>
#include <vector>

class TLoadWarnings;
class TTerrain;

struct TGate {
    TVector2D A, B;
};

constexpr int32_t DefaultRaceLaps = 3;
constexpr int32_t MaxRaceLaps = 99;
// The most gates read: a lap of many kilometres has a few hundred.
constexpr size_t MaxRaceGates = 1000;

class TRaceLayout {
public:
    // Replaces the layout with fileName's. A missing file leaves no race and
    // no start, without a warning (the file is optional); an unreadable one
    // the same with a warning.
    void LoadFromFile(const std::string& fileName, TLoadWarnings* warnings = nullptr);
    void Clear();

    // At least two gates: the track has a race.
    bool HasRace() const { return Gates.size() >= 2; }

    bool HasStart = false; // a start record was read
    TVector2D Start;
    float StartHeading = 0;
    std::vector<TGate> Gates;
    int32_t Laps = DefaultRaceLaps;
};

// The file's text as the editor writes it: start (when there is one), laps,
// then the gates in order, reals with two decimals, CR LF endings.
std::string FormatRace(const TRaceLayout& race);

// The midpoint of a gate.
TVector2D GateMiddle(const TGate& gate);

// Warns (naming fileName) of a start off the terrain and of gates with an end
// off it: the car cannot be put there, or cannot reach the gate.
void CheckRaceOnTerrain(const TRaceLayout& race, const TTerrain& terrain, const std::string& fileName,
                        TLoadWarnings& warnings);
// The start moved onto the terrain when it lies off it: to the nearest point
// of the terrain's tiles, a little inside. False when it was on the terrain
// (or there is no terrain), the start then unchanged.
bool ClampOntoTerrain(const TTerrain& terrain, TVector2D& point);
