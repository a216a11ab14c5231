/*
 * Loads a track folder with the game's readers and describes it as JSON for the trackinfo command.
 * ParseTrackInfoArguments fills the options, and InspectTrack runs Inspect. Inspect makes the
 * track folder current, then loads the terrain and, unless only a height is asked for, the walls,
 * objects, lights, race layout and, when asked, the car parameters. The Append helpers write each
 * of these through TJsonWriter, which keeps one "first item" flag per open container to know where
 * commas go. ControlLayer, MeshObjects and LightList are global lists that the loading fills and
 * DescribeTrack then reads. PrettyJson parses the compact text again and indents it.
 */
#include "tools/trackinfo/trackinfo.h"

#include "engine/core/commandline.h"
#include "engine/core/e_d3ddef.h"
#include "engine/core/fields.h"
#include "engine/core/textfile.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_race.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

// ---- JSON ----

void TJsonWriter::Separate() {
    // A value written just after Key needs no comma, because Key already separated. With no open
    // container nothing is written. For example, in {"a": 1, "b": 2}, Key("a") finds the flag
    // still true, Integer(1) only clears AfterKey, and Key("b") finds the flag false and adds ",
    // ".
    if (AfterKey) {
        AfterKey = false;
        return;
    }
    if (First.empty()) return;
    if (!First.back()) Out += ", ";
    First.back() = false;
}

// The object is itself an item of its parent, so it is separated first; then a new flag starts its
// own items.
void TJsonWriter::BeginObject() {
    Separate();
    Out += '{';
    First.push_back(true);
}

// No separator here. Each End must pair with the matching Begin so that the flag stack stays in
// step.
void TJsonWriter::EndObject() {
    Out += '}';
    First.pop_back();
}

void TJsonWriter::BeginArray() {
    Separate();
    Out += '[';
    First.push_back(true);
}

void TJsonWriter::EndArray() {
    Out += ']';
    First.pop_back();
}

// Sets AfterKey so that the value written next does not add a comma between the colon and itself.
void TJsonWriter::Key(std::string_view key) {
    Separate();
    Out += JsonString(key);
    Out += ": ";
    AfterKey = true;
}

// The text is taken as CP1252 and converted to UTF-8 by JsonString.
void TJsonWriter::String(std::string_view cp1252) {
    Separate();
    Out += JsonString(cp1252);
}

// An empty text is written as null rather than "".
void TJsonWriter::StringOrNull(std::string_view cp1252) {
    if (cp1252.empty())
        Null();
    else
        String(cp1252);
}

void TJsonWriter::Null() {
    Separate();
    Out += "null";
}

void TJsonWriter::Bool(bool value) {
    Separate();
    Out += value ? "true" : "false";
}

void TJsonWriter::Integer(int64_t value) {
    Separate();
    Out += std::to_string(value);
}

void TJsonWriter::Real(float value) {
    Separate();
    // NaN and infinities are not JSON numbers, so they are written as null.
    if (!std::isfinite(value)) {
        Out += "null";
        return;
    }
    char buffer[32];
    // std::to_chars without a format writes the shortest text that reads back to the same float,
    // for example "0.1" for 0.1f rather than a padded decimal.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    Out.append(buffer, ec == std::errc() ? end : buffer);
}

// Quoted, because the "$" that JsonColor writes first is not part of a JSON number.
void TJsonWriter::Color(uint32_t argb) {
    Separate();
    Out += '"';
    Out += JsonColor(argb);
    Out += '"';
}

void TJsonWriter::Reals(std::initializer_list<float> values) {
    BeginArray();
    for (float value : values) Real(value);
    EndArray();
}

// Always eight hex digits, most significant nibble first, leading zeros kept: 0x00000001 gives
// "$00000001".
std::string JsonColor(uint32_t argb) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string text = "$";
    for (int shift = 28; shift >= 0; shift -= 4) text += Digits[(argb >> shift) & 0xF];
    return text;
}

std::string JsonString(std::string_view cp1252) {
    // The conversion comes first, so bytes of 0x80 and above arrive as UTF-8 sequences and pass
    // unchanged through the default branch; the unsigned cast at the control-character test keeps
    // them out of it.
    const std::string utf8 = os::Cp1252ToUtf8(std::string(cp1252));
    std::string text = "\"";
    for (char c : utf8) {
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\b':
            text += "\\b";
            break;
        case '\f':
            text += "\\f";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char Digits[] = "0123456789abcdef";
                text += "\\u00";
                text += Digits[(c >> 4) & 0xF];
                text += Digits[c & 0xF];
            } else {
                text += c;
            }
        }
    }
    text += '"';
    return text;
}

// ---- Indenting ----

namespace {

// Reads one JSON value of compact text at a time and writes it indented.
class TJsonIndenter {
public:
    // Text is a view, so the caller's string must outlive the indenter; PrettyJson keeps it alive
    // for the whole call.
    explicit TJsonIndenter(std::string_view text) : Text(text) {}

    // The value at the reading position, laid out as if it began at column
    // column of a line indented by depth levels.
    std::string Value(int depth) {
        // At the end of the text this returns an empty string, which the caller treats as an item
        // like any other.
        SkipBlanks();
        if (At >= Text.size()) return {};
        if (Text[At] == '{') return Container(depth, '{', '}');
        if (Text[At] == '[') return Container(depth, '[', ']');
        return Scalar();
    }

private:
    // Width is the widest a wrapped line of plain values may grow. ShortArray is the limit below
    // which a plain array is kept on one line, counting its opening bracket.
    static constexpr size_t Width = 100, ShortArray = 60;

    void SkipBlanks() {
        while (At < Text.size() &&
               (Text[At] == ' ' || Text[At] == '\n' || Text[At] == '\r' || Text[At] == '\t'))
            ++At;
    }

    // A string (with its escapes), number, true, false or null, as written.
    std::string Scalar() {
        const size_t start = At;
        // Inside a string a backslash skips the next character, so an escaped quote does not end
        // it; the ++At after the loop steps over the closing quote.
        if (Text[At] == '"') {
            for (++At; At < Text.size() && Text[At] != '"'; ++At)
                if (Text[At] == '\\') ++At;
            ++At;
        } else {
            // A number or word ends at a comma, a closing bracket or a space, as they appear in
            // the compact text.
            while (At < Text.size() && Text[At] != ',' && Text[At] != ']' && Text[At] != '}' &&
                   Text[At] != ' ')
                ++At;
        }
        // The min keeps the length in range when an unterminated string has run At past the end.
        return std::string(Text.substr(start, std::min(At, Text.size()) - start));
    }

    // All items are gathered first, so the layout can be chosen from their finished text. In an
    // object each item is "key: value".
    std::string Container(int depth, char open, char close) {
        ++At; // the bracket
        std::vector<std::string> items;
        bool plain = true;
        for (;;) {
            SkipBlanks();
            if (At >= Text.size() || Text[At] == close) break;
            std::string item;
            if (open == '{') {
                item = Scalar() + ": ";
                SkipBlanks();
                if (At < Text.size() && Text[At] == ':') ++At;
            }
            SkipBlanks();
            // A container counts as plain only when it is an array and none of its items starts
            // with { or [.
            plain = plain && open == '[' && At < Text.size() && Text[At] != '{' && Text[At] != '[';
            item += Value(depth + 1);
            items.push_back(std::move(item));
            SkipBlanks();
            if (At < Text.size() && Text[At] == ',') ++At;
        }
        ++At; // the closing bracket
        // An empty container stays as "{}" or "[]" with no line breaks.
        if (items.empty()) return {open, close};
        const std::string inner(static_cast<size_t>(depth + 1) * 2, ' '),
            outer(static_cast<size_t>(depth) * 2, ' ');
        std::string out(1, open);
        if (plain) {
            // A short run of plain values stays on its line ([x, y, z]).
            std::string inline_(1, open);
            for (size_t i = 0; i < items.size(); ++i) inline_ += (i ? ", " : "") + items[i];
            // For example [1.5, 2, 3] is 11 characters before the close, under 60, so it is
            // returned on one line.
            if (inline_.size() < ShortArray) return inline_ + close;
            // Longer ones fill lines side by side, wrapped before the width.
            std::string line = inner;
            out += '\n';
            for (size_t i = 0; i < items.size(); ++i) {
                const std::string piece = items[i] + (i + 1 < items.size() ? "," : "");
                // A new line is started only when the current one already holds a piece and adding
                // a space and the next piece would pass Width. A single piece that is too long
                // alone still gets its own line.
                if (line.size() > inner.size() && line.size() + 1 + piece.size() > Width) {
                    out += line + '\n';
                    line = inner;
                }
                line += (line.size() > inner.size() ? " " : "") + piece;
            }
            out += line + '\n' + outer + close;
            return out;
        }
        // Otherwise each item gets its own line, indented two spaces deeper than the closing
        // bracket.
        for (size_t i = 0; i < items.size(); ++i)
            out += '\n' + inner + items[i] + (i + 1 < items.size() ? "," : "");
        out += '\n' + outer + close;
        return out;
    }

    std::string_view Text;
    size_t At = 0;
};

} // namespace

std::string PrettyJson(std::string_view compact) {
    // Only the first value in the text is read; the output ends with one newline.
    return TJsonIndenter(compact).Value(0) + "\n";
}

// ---- The description ----

namespace {

// The grid, origin, vertex counts and texture name of one tile, followed by the height and colour
// of each vertex.
void AppendTile(TJsonWriter& json, const TTile& tile) {
    json.BeginObject();
    json.Key("grid");
    json.BeginArray();
    json.Integer(tile.GridX);
    json.Integer(tile.GridY);
    json.EndArray();
    json.Key("origin");
    json.Reals({tile.OriginX, tile.OriginY});
    json.Key("verts");
    json.BeginArray();
    json.Integer(tile.VertsX);
    json.Integer(tile.VertsY);
    json.EndArray();
    json.Key("texture");
    json.StringOrNull(tile.TextureName);
    json.Key("texture_loaded");
    json.Bool(tile.Texture != nullptr);

    // The vertices as the game has them; none when the buffer cannot be read.
    const TEngineVertex* vertices = nullptr;
    uint8_t* data = nullptr;
    const int count = tile.VertexCount();
    // The buffer is locked read-only. When the count is zero or the lock fails, "heights" and
    // "colors" are both written as empty arrays, so the keys are always present.
    if (count > 0 && tile.VertexBuffer &&
        gfx::Succeeded(tile.VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY)))
        vertices = reinterpret_cast<const TEngineVertex*>(data);
    json.Key("heights");
    json.BeginArray();
    for (int k = 0; vertices && k < count; ++k) json.Real(vertices[k].Z);
    json.EndArray();
    json.Key("colors");
    json.BeginArray();
    for (int k = 0; vertices && k < count; ++k) json.Color(vertices[k].Color);
    json.EndArray();
    // Unlocked only when the lock succeeded.
    if (vertices) tile.VertexBuffer->Unlock();
    json.EndObject();
}

void AppendTerrain(TJsonWriter& json, const TTerrain& terrain) {
    json.BeginObject();
    json.Key("tile_size");
    json.Reals({terrain.TileSizeX, terrain.TileSizeY});
    json.Key("cells");
    json.BeginArray();
    json.Integer(terrain.CellsX);
    json.Integer(terrain.CellsY);
    json.EndArray();
    json.Key("tiles");
    json.BeginArray();
    for (int i = 0; i < terrain.Tiles.Count(); ++i) AppendTile(json, *terrain.Tiles.Tile(i));
    json.EndArray();
    json.EndObject();
}

void AppendControl(TJsonWriter& json, const TControlLayer& control) {
    json.BeginObject();
    json.Key("vertices");
    json.BeginArray();
    // Vertices are written in list order; each line names its end points by the numbers
    // TVertexNumbers gives them.
    for (int i = 0; i < control.Vertices->Count(); ++i) {
        const TVector2D p = control.Vertices->Vertex(i)->Position;
        json.Reals({p.X, p.Y});
    }
    json.EndArray();
    json.Key("lines");
    json.BeginArray();
    const TVertexNumbers numbers(*control.Vertices);
    for (int i = 0; i < control.Lines->Count(); ++i) {
        const TLine& line = *control.Lines->Line(i);
        json.BeginObject();
        json.Key("v1");
        json.Integer(numbers.Of(line.V1));
        json.Key("v2");
        json.Integer(numbers.Of(line.V2));
        json.Key("normal");
        json.Reals({line.Normal.X, line.Normal.Y});
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void AppendObjects(TJsonWriter& json, const TMeshObjectList& objects) {
    json.BeginArray();
    for (int i = 0; i < objects.Count(); ++i) {
        const TMeshObject& object = *objects.Objects(i);
        json.BeginObject();
        json.Key("mesh");
        // The name is written even when the mesh did not load; "loaded" is true only when both the
        // object's mesh entry and its Mesh are set.
        json.String(MeshManager.NameOf(object.Mesh));
        json.Key("loaded");
        json.Bool(object.Mesh && object.Mesh->Mesh);
        json.Key("position");
        json.Reals({object.Position.X, object.Position.Y, object.Position.Z});
        json.Key("rotation");
        json.Reals({object.Rotation.X, object.Rotation.Y, object.Rotation.Z});
        json.EndObject();
    }
    json.EndArray();
}

// Textures by the name the texture cache loaded them under.
void AppendLights(TJsonWriter& json, const TLightList& lights) {
    // An empty texture pointer gives an empty name, which StringOrNull writes as null.
    const auto textureName = [](const gfx::TexturePtr& texture) {
        return texture ? TextureManager.NameOf(texture.get()) : std::string();
    };
    json.BeginArray();
    for (int i = 0; i < lights.Count(); ++i) {
        const TLight& light = *lights.Light(i);
        json.BeginObject();
        json.Key("position");
        json.Reals({light.X, light.Y, light.Z});
        json.Key("angle");
        json.Real(light.Angle);
        json.Key("color");
        json.Color(light.Color);
        json.Key("extent");
        json.Reals({light.ExtentX, light.ExtentY});
        json.Key("flare_size");
        json.Real(light.FlareSize);
        json.Key("light_texture");
        json.StringOrNull(textureName(light.LightTexture));
        json.Key("flare_texture");
        json.StringOrNull(textureName(light.FlareTexture));
        json.EndObject();
    }
    json.EndArray();
}

void AppendRace(TJsonWriter& json, const TRaceLayout& race) {
    json.BeginObject();
    json.Key("start");
    // The start is [x, y, heading], or null when the file gave none; each gate is [ax, ay, bx,
    // by].
    if (race.HasStart)
        json.Reals({race.Start.X, race.Start.Y, race.StartHeading});
    else
        json.Null();
    json.Key("laps");
    json.Integer(race.Laps);
    json.Key("gates");
    json.BeginArray();
    for (const TGate& gate : race.Gates) json.Reals({gate.A.X, gate.A.Y, gate.B.X, gate.B.Y});
    json.EndArray();
    json.EndObject();
}

void AppendCar(TJsonWriter& json, const TCarReport& car) {
    json.BeginObject();
    json.Key("params_file");
    json.String(car.ParamsFile);
    json.Key("script_ran");
    json.Bool(car.ScriptRan);
    json.Key("handling");
    json.BeginObject();
    // The handling keys follow the order of CarParamRanges, and each value is read through that
    // range's member pointer.
    for (const TCarParamRange& range : CarParamRanges) {
        json.Key(range.Name);
        json.Real(car.Params.*range.Field);
    }
    json.EndObject();
    json.EndObject();
}

} // namespace

std::string DescribeTrack(const TTerrain& terrain, const TControlLayer& control,
                          const TMeshObjectList& objects, const TLightList& lights,
                          const TLoadWarnings& warnings, const TCarReport* car, const TRaceLayout* race) {
    TJsonWriter json;
    json.BeginObject();
    json.Key("terrain");
    AppendTerrain(json, terrain);
    json.Key("control");
    AppendControl(json, control);
    json.Key("objects");
    AppendObjects(json, objects);
    json.Key("lights");
    AppendLights(json, lights);
    // "race" appears only when the layout has a start or at least one gate, and "car" only when a
    // report is passed.
    if (race && (race->HasStart || !race->Gates.empty())) {
        json.Key("race");
        AppendRace(json, *race);
    }
    if (car) {
        json.Key("car");
        AppendCar(json, *car);
    }
    // Warnings are written last, so the list includes everything the loaders added, including the
    // car's problems that Inspect appended.
    json.Key("warnings");
    json.BeginArray();
    for (const std::string& warning : warnings.All()) json.String(warning);
    json.EndArray();
    json.EndObject();
    return json.Text() + "\n";
}

std::string DescribeHeight(const TTerrain& terrain, float x, float y) {
    TVector3D normal;
    float height = 0;
    bool inside = false;
    // The first tile whose HeightAt succeeds gives the answer. When no tile covers (x, y),
    // "inside" is false, the height is 0 and the normal is as default-constructed.
    for (int i = 0; i < terrain.Tiles.Count() && !inside; ++i) {
        TVector3D tileNormal;
        float tileHeight = 0;
        if (terrain.Tiles.Tile(i)->HeightAt(tileNormal, tileHeight, x, y)) {
            inside = true;
            normal = tileNormal;
            height = tileHeight;
        }
    }
    TJsonWriter json;
    json.BeginObject();
    json.Key("inside");
    json.Bool(inside);
    json.Key("height");
    json.Real(height);
    json.Key("normal");
    json.Reals({normal.X, normal.Y, normal.Z});
    json.EndObject();
    return json.Text() + "\n";
}

// ---- The program's steps ----

std::string TrackInfoUsage() {
    return "usage: trackinfo [--pretty] [--objects DIR] [--car DIR] [--height X Y] TRACKDIR\n"
           "\n"
           "Loads a track folder (terrain.txt, vertices.txt, lines.txt, objects.txt,\n"
           "lights.txt and the optional race.txt) with the game's readers and prints what\n"
           "the game sees as JSON.\n"
           "File names in it are relative to TRACKDIR.\n"
           "\n"
           "  --pretty       indent the JSON\n"
           "  --objects DIR  folder of the .x meshes objects.txt names\n"
           "                 (default: data/objects in the game's data folder)\n"
           "  --car DIR      also read the car's params.txt in DIR as the game does\n"
           "  --height X Y   print only the terrain's height and normal at (X, Y)\n"
           "  --help         print this text\n"
           "  --version      print the version\n"
           "\n"
           "Exit codes: 0 loaded, 1 terrain.txt cannot be read or the track does not fit in\n"
           "memory, 2 usage error.\n";
}

TTrackInfoCommand ParseTrackInfoArguments(const std::vector<std::string>& arguments,
                                          TTrackInfoOptions& options, std::string& error) {
    // The options are reset first. --help and --version return at once, even when later arguments
    // would be errors.
    options = TTrackInfoOptions();
    bool haveFolder = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") return TTrackInfoCommand::Help;
        if (argument == "--version") return TTrackInfoCommand::Version;
        if (argument == "--pretty") {
            options.Pretty = true;
        } else if (argument == "--objects") {
            // --objects refuses a next word that looks like an option; --car takes whatever word
            // follows it.
            if (i + 1 >= arguments.size() || LooksLikeOption(arguments[i + 1])) {
                error = "--objects needs a folder";
                return TTrackInfoCommand::UsageError;
            }
            options.MeshFolder = arguments[++i];
        } else if (argument == "--car") {
            if (i + 1 >= arguments.size()) {
                error = "--car needs a folder";
                return TTrackInfoCommand::UsageError;
            }
            options.CarFolder = arguments[++i];
        } else if (argument == "--height") {
            // Both numbers must be present and parse; a negative value such as "-5" is accepted
            // here because it is never tested as an option.
            if (i + 2 >= arguments.size() || !ParseReal(arguments[i + 1], options.X) ||
                !ParseReal(arguments[i + 2], options.Y)) {
                error = "--height needs two numbers";
                return TTrackInfoCommand::UsageError;
            }
            options.HeightQuery = true;
            i += 2;
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option " + argument;
            return TTrackInfoCommand::UsageError;
        } else if (haveFolder) {
            error = "more than one track folder";
            return TTrackInfoCommand::UsageError;
        } else {
            options.TrackFolder = argument;
            haveFolder = true;
        }
    }
    if (!haveFolder) {
        error = "no track folder";
        return TTrackInfoCommand::UsageError;
    }
    return TTrackInfoCommand::Run;
}

namespace {

// Makes the track folder current for its lifetime, so that every name the
// readers form (folder + name) is relative to it.
class TInsideFolder {
public:
    // The previous folder is saved before the switch, and it is restored only when the switch
    // worked.
    explicit TInsideFolder(const std::string& folder) : Previous(os::CurrentFolder()) {
        Entered = os::SetCurrentFolder(folder);
    }
    ~TInsideFolder() {
        if (Entered) os::SetCurrentFolder(Previous);
    }
    TInsideFolder(const TInsideFolder&) = delete;
    TInsideFolder& operator=(const TInsideFolder&) = delete;
    bool Entered = false;

private:
    std::string Previous;
};

int Inspect(const TTrackInfoOptions& options, std::string& out, std::string& error) {
    const std::string folder = os::ResolvePath(os::ExpandFileName(options.TrackFolder));
    // Checked against the path as named, relative to the caller's folder, before the folder
    // changes; an empty result means the file is usable.
    error = TerrainFileProblem(os::ResolvePath(os::JoinPath(options.TrackFolder, "terrain.txt")));
    if (!error.empty()) return 1;
    // The mesh and car folders are made relative to the track folder, because after the change
    // every relative name is resolved from there.
    const std::string meshFolder = os::RelativePath(
        folder, os::ExpandFileName(options.MeshFolder.empty() ? DefaultMeshFolder() : options.MeshFolder));
    const std::string carFolder = options.CarFolder.empty()
                                      ? std::string()
                                      : os::RelativePath(folder, os::ExpandFileName(options.CarFolder));
    const TInsideFolder inside(folder);
    if (!inside.Entered) {
        error = "cannot open the track folder " + options.TrackFolder;
        return 1;
    }
    TLoadWarnings warnings;
    TTerrain terrain;
    try {
        // Only a terrain that cannot be read stops the inspection here; the other readers report
        // through the warnings.
        terrain.LoadFromFile("terrain.txt", &warnings);
    } catch (const ETerrainFileError& e) {
        error = e.what();
        return 1;
    }
    // A height query loads the terrain only.
    if (options.HeightQuery) {
        out = DescribeHeight(terrain, options.X, options.Y);
    } else {
        ControlLayer.LoadFromFiles("vertices.txt", "lines.txt", &warnings);
        MeshObjects.LoadFromFile("objects.txt", meshFolder, &warnings);
        LightList.LoadFromFile("lights.txt", &warnings);
        TRaceLayout race;
        race.LoadFromFile("race.txt", &warnings);
        if (race.HasStart || !race.Gates.empty()) CheckRaceOnTerrain(race, terrain, "race.txt", warnings);
        TCarReport car;
        if (!carFolder.empty()) {
            car.ParamsFile = os::JoinPath(carFolder, "params.txt");
            std::vector<std::string> problems;
            // ScriptRan is what LoadCarParams returns; its problems join the track's warnings so
            // that they appear in the JSON.
            car.ScriptRan = LoadCarParams(car.ParamsFile, car.Params, &problems);
            for (const std::string& problem : problems) warnings.Add(problem);
        }
        out = DescribeTrack(terrain, ControlLayer, MeshObjects, LightList, warnings,
                            carFolder.empty() ? nullptr : &car, &race);
    }
    // Pretty printing applies to either output, the height answer or the full description.
    if (options.Pretty) out = PrettyJson(out);
    return 0;
}

} // namespace

int InspectTrack(const TTrackInfoOptions& options, std::string& out, std::string& error) {
    // The readers bound what they allocate; should memory still run out, the
    // inspector says so rather than dying.
    try {
        return Inspect(options, out, error);
    } catch (const std::bad_alloc&) {
        // Partial output is cleared so that nothing half-written gets printed; exceptions other
        // than bad_alloc are not caught here.
        out.clear();
        error = "there is not enough memory to load the track " + options.TrackFolder;
        return 1;
    }
}
