// trackinfo: the track inspector. Loads a track folder with the engine's own
// readers, as the game does, and describes what the game sees as JSON: the
// terrain's tiles with their heights and colours, the control layer, the
// placed objects, the lights and every warning the readers gave; with --car,
// also the car's handling numbers as the game reads them from its script.
//
// JSON here is our own small writer: strings are Windows-1252 names turned
// into UTF-8 and escaped; reals are the shortest text that reads back as the
// same 32-bit float (null for infinities, which JSON cannot hold); colours are
// "$" and eight upper-case hexadecimal digits. The program loads the folder
// from inside it, so every file name in its output (textures, models,
// warnings) is relative to the track folder.
//
// The program (main.cpp) makes the device; everything else lives here so the
// tests can drive it with a device of their own.
#pragma once

#include "game/car_physics.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TTerrain;
class TControlLayer;
class TMeshObjectList;
class TLightList;
class TLoadWarnings;
class TRaceLayout;

class TJsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The next value is the member key of the current object.
    void Key(std::string_view key);
    void String(std::string_view cp1252);
    // A string, or null when text is empty.
    void StringOrNull(std::string_view cp1252);
    void Null();
    void Bool(bool value);
    void Integer(int64_t value);
    void Real(float value);
    void Color(uint32_t argb);
    void Reals(std::initializer_list<float> values);
    const std::string& Text() const { return Out; }

private:
    void Separate();
    std::string Out;
    std::vector<bool> First; // per open object or array: nothing written yet
    bool AfterKey = false;
};

// "$" and eight upper-case hexadecimal digits.
std::string JsonColor(uint32_t argb);
// Escaped and quoted, from Windows-1252 bytes.
std::string JsonString(std::string_view cp1252);
// The same JSON indented by two spaces a level, one member or element to a
// line, except arrays of plain values: short ones stay on one line, longer
// ones fill lines of up to 100 columns.
// compact is JSON as TJsonWriter writes it.
std::string PrettyJson(std::string_view compact);

struct TTrackInfoOptions {
    std::string TrackFolder;
    std::string MeshFolder; // "" takes data/objects of the programs' data folder
    std::string CarFolder;  // "" describes no car
    bool HeightQuery = false;
    float X = 0, Y = 0;
    bool Pretty = false;
};

enum class TTrackInfoCommand { Run, Help, Version, UsageError };

// Reads the command line (without the program name); on a usage error, error
// says what was wrong.
TTrackInfoCommand ParseTrackInfoArguments(const std::vector<std::string>& arguments,
                                          TTrackInfoOptions& options, std::string& error);
std::string TrackInfoUsage();

// A car's handling as the game reads it: the script's file, whether it ran,
// and the numbers after the checks.
struct TCarReport {
    std::string ParamsFile;
    bool ScriptRan = false;
    TCarParams Params;
};

// The whole description, one JSON object; the car's part only when car is given.
std::string DescribeTrack(const TTerrain& terrain, const TControlLayer& control,
                          const TMeshObjectList& objects, const TLightList& lights,
                          const TLoadWarnings& warnings, const TCarReport* car = nullptr,
                          const TRaceLayout* race = nullptr);
// {"inside", "height", "normal"} of the first tile in list order that holds
// (x, y): inside false, height 0 and a zero normal when none does.
std::string DescribeHeight(const TTerrain& terrain, float x, float y);

// Loads the folder into the engine's global lists (a device must be open),
// from inside the folder, and writes the description (or the height answer)
// to out. Returns the exit code: 0 loaded, 1 terrain.txt could not be read or
// memory ran out (the reason goes to error).
int InspectTrack(const TTrackInfoOptions& options, std::string& out, std::string& error);
