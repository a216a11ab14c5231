/*
 * Reads a track's race records (start, gate, laps) into a TRaceLayout, writes a layout back as
 * text, and checks race points against the terrain. LoadFromFile clears the layout, then walks the
 * text line by line: TakeKey picks the record kind and TakeReals its numbers. Bad lines are warned
 * about one by one, while surplus gates and a lone gate are reported once after the loop.
 * CheckRaceOnTerrain and ClampOntoTerrain both test a point through OnTerrain, which asks the
 * terrain's HeightAt; ClampOntoTerrain searches every tile for the closest point that answers.
 */
#include "engine/world/e_race.h"

#include "engine/core/e_sys.h"
#include "engine/core/fields.h"
#include "engine/core/textfile.h"
#include "engine/world/e_terrain.h"
#include "platform/os/paths.h"

#include <cctype>
#include <cmath>
#include <string_view>

namespace {

// Strips the key (case ignored) from the line; false when it starts otherwise.
bool TakeKey(std::string_view& line, std::string_view key) {
    // Leading blanks are skipped, so "  Gate:" still matches; key itself is compared as given, so
    // callers pass it in lower case.
    size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    // Too short a remainder cannot hold the key; this also keeps the loop below from reading past
    // the end.
    if (line.size() - at < key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[at + i])) != key[i]) return false;
    // Drops the blanks and the key together, leaving only the fields.
    line.remove_prefix(at + key.size());
    return true;
}

// The record's numbers in order; a field that is missing gives 0, one that is
// present but not a finite number makes the record unusable.
template <size_t N> bool TakeReals(std::string_view line, float (&values)[N], std::string& problem) {
    // Only the first N fields are read; any further fields on the line are ignored.
    for (size_t i = 0; i < N; ++i) {
        std::string_view field;
        // Once the line runs out, each further field is empty and so takes 0.
        TakeField(line, ',', field);
        while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
        while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
        // Zeroed before parsing so that an empty field gives 0.
        values[i] = 0;
        if (field.empty()) continue;
        // A parser may accept "inf" or "nan"; isfinite turns those away as well.
        if (!ParseReal(field, values[i]) || !std::isfinite(values[i])) {
            problem = "field " + std::to_string(i + 1) + " is not a finite number";
            return false;
        }
    }
    return true;
}

} // namespace

void TRaceLayout::Clear() {
    HasStart = false;
    Start = TVector2D{};
    StartHeading = 0;
    Gates.clear();
    Laps = DefaultRaceLaps;
}

void TRaceLayout::LoadFromFile(const std::string& fileName, TLoadWarnings* warnings) {
    // Cleared first so that a missing file, which returns silently, leaves no race and no start.
    Clear();
    std::string text, reason;
    if (!os::FileExists(fileName)) return;
    if (!ReadTrackFile(fileName, text, reason, warnings)) {
        if (warnings) warnings->Add(fileName + ": cannot be read (" + reason + "); no race");
        Clear();
        return;
    }
    // Stops adding once the warnings are full; the record handling itself goes on.
    const auto warn = [&](int line, const std::string& why) {
        if (warnings && !warnings->Full()) warnings->Add(fileName, line, why);
    };
    bool sawLaps = false;
    size_t extraGates = 0;
    TLineReader lines(text);
    for (std::string_view line; lines.Next(line);) {
        const int number = lines.LineNumber();
        std::string problem;
        // Blank or all-whitespace lines are skipped without a warning.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (TakeKey(line, "start:")) {
            float v[3];
            // The check comes before parsing, so even a malformed second start only gets the
            // "second start" warning.
            if (HasStart) {
                warn(number, "a second start; the first one stays");
            } else if (!TakeReals(line, v, problem)) {
                warn(number, "start skipped: " + problem);
            } else {
                HasStart = true;
                Start = Vec2Make(v[0], v[1]);
                // Brings the heading into [-pi, pi]: 7.0 gives 7.0 - 6.283 = 0.717, and 4.0 gives
                // 4.0 - 6.283 = -2.283.
                StartHeading = std::remainder(v[2], 6.2831853f);
            }
        } else if (TakeKey(line, "gate:")) {
            float v[4];
            // Gates past the limit are only counted, valid or not, and reported once after the
            // loop.
            if (Gates.size() >= MaxRaceGates) {
                ++extraGates;
            } else if (!TakeReals(line, v, problem)) {
                warn(number, "gate skipped: " + problem);
            } else if (v[0] == v[2] && v[1] == v[3]) {
                warn(number, "gate skipped: its two ends are the same point");
            } else {
                Gates.push_back(TGate{Vec2Make(v[0], v[1]), Vec2Make(v[2], v[3])});
            }
        } else if (TakeKey(line, "laps:")) {
            std::string_view field;
            TakeField(line, ',', field);
            int32_t laps = DefaultRaceLaps;
            if (sawLaps) {
                warn(number, "a second laps line; the first one stays");
            } else if (!ParseInteger(field, laps) || laps < 1 || laps > MaxRaceLaps) {
                warn(number, "laps must be a whole number from 1 to " + std::to_string(MaxRaceLaps) + "; " +
                                 std::to_string(DefaultRaceLaps) + " laps");
                // Set even for a bad value, so any later laps line is reported as a second one.
                sawLaps = true;
            } else {
                Laps = laps;
                sawLaps = true;
            }
        } else {
            warn(number, "not a start, gate or laps record; skipped");
        }
    }
    if (extraGates > 0 && warnings)
        warnings->AddSummary(fileName + ": more than " + std::to_string(MaxRaceGates) + " gates; the last " +
                             std::to_string(extraGates) + " were skipped");
    // Only exactly one gate is warned about; a file with no gates at all is silent. The lone gate
    // stays in Gates, but HasRace is false.
    if (!Gates.empty() && Gates.size() < 2 && warnings)
        warnings->Add(fileName + ": a race needs at least two gates (the start/finish line and one more); "
                                 "the track drives without a race");
}

std::string FormatRace(const TRaceLayout& race) {
    std::string text;
    if (race.HasStart)
        text += "start:" + FormatReal2(race.Start.X) + "," + FormatReal2(race.Start.Y) + "," +
                FormatReal2(race.StartHeading) + "\r\n";
    // Laps is always written, even at its default, after the start and before the gates.
    text += "laps:" + std::to_string(race.Laps) + "\r\n";
    for (const TGate& gate : race.Gates)
        text += "gate:" + FormatReal2(gate.A.X) + "," + FormatReal2(gate.A.Y) + "," + FormatReal2(gate.B.X) +
                "," + FormatReal2(gate.B.Y) + "\r\n";
    return text;
}

TVector2D GateMiddle(const TGate& gate) {
    return Vec2Scale(Vec2Add(gate.A, gate.B), 0.5f);
}

namespace {

bool OnTerrain(const TTerrain& terrain, const TVector2D& p) {
    TVector3D normal;
    float height = 0;
    // Only the answer counts; the normal and height found are thrown away.
    return terrain.HeightAt(normal, height, p.X, p.Y);
}

} // namespace

void CheckRaceOnTerrain(const TRaceLayout& race, const TTerrain& terrain, const std::string& fileName,
                        TLoadWarnings& warnings) {
    if (race.HasStart && !OnTerrain(terrain, race.Start))
        warnings.Add(fileName + ": the start (" + FormatReal2(race.Start.X) + ", " +
                     FormatReal2(race.Start.Y) +
                     ") is off the terrain; the car starts at the nearest point on it");
    for (size_t i = 0; i < race.Gates.size(); ++i) {
        const TGate& gate = race.Gates[i];
        // The number in the warning is the gate's 0-based place in the file's gate order.
        if (!OnTerrain(terrain, gate.A) || !OnTerrain(terrain, gate.B))
            warnings.Add(fileName + ": gate " + std::to_string(i) + " has an end off the terrain");
    }
}

bool ClampOntoTerrain(const TTerrain& terrain, TVector2D& point) {
    // On the terrain already: the point is left as it is.
    if (OnTerrain(terrain, point)) return false;
    // The nearest point of any tile, pulled half a cell inside so the ground
    // there answers.
    // Distances in double: a start far beyond any track (1e38 away) has a
    // square that no float holds, and every tile would seem equally far.
    double best = INFINITY;
    TVector2D nearest = point;
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        const TTile& tile = *terrain.Tiles.Tile(i);
        // The negated test also skips tiles whose size is NaN.
        if (!(tile.SizeX > 0) || !(tile.SizeY > 0)) continue;
        // Half a unit in, or a quarter of the tile when it is smaller, because tile HeightAt
        // refuses points on the edges; a 1-unit tile gets a 0.25 inset.
        const float insetX = std::fmin(0.5f, tile.SizeX / 4), insetY = std::fmin(0.5f, tile.SizeY / 4);
        // Clamping each coordinate into the inset rectangle gives that rectangle's closest point
        // to the start.
        const TVector2D p = Vec2Make(
            std::fmax(tile.OriginX + insetX, std::fmin(tile.OriginX + tile.SizeX - insetX, point.X)),
            std::fmax(tile.OriginY + insetY, std::fmin(tile.OriginY + tile.SizeY - insetY, point.Y)));
        const double dx = double(p.X) - double(point.X), dy = double(p.Y) - double(point.Y);
        const double d = dx * dx + dy * dy;
        // A candidate must be finite and must actually answer; strict < keeps the earlier tile
        // when two are equally near.
        if (std::isfinite(p.X) && std::isfinite(p.Y) && d < best && OnTerrain(terrain, p)) {
            best = d;
            nearest = p;
        }
    }
    // No tile gave a usable point, for example when the terrain has no tiles; the point is left
    // unchanged.
    if (!(best < INFINITY)) return false;
    point = nearest;
    return true;
}
