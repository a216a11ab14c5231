/*
 * Finds what is wrong with the open track and keeps that list current. FindTrackProblems builds
 * one entry per problem: reader warnings first, then a missing terrain, objects and their models,
 * tile and light textures, zero-length walls and the race. Each entry records the item it points
 * at and, when known, a place. GoToProblem turns an entry back into an edit mode, a selection and
 * a camera move. TProblemList registers with the document as a listener, recomputes the list
 * through Refresh at once or when Schedule lets it, and tells its own listeners only when the list
 * really changed.
 */
#include "editor/core/trackproblems.h"

#include "editor/core/editorstate.h"
#include "engine/core/fields.h"
#include "engine/world/e_textures.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

// At most this many problems are listed; the last line says how many more.
constexpr size_t MaxProblems = 1000;

// Which tiles may hold a point: the tiles sorted into a grid of buckets over
// their bounding box, so a lookup looks at a few tiles, not all of them.
class TTileIndex {
public:
    // Takes the bounding box of all tile rectangles and picks Side as the square root of the tile
    // count, clamped to 1..256, so 100 tiles give a 10 by 10 grid. Each tile is filed in every
    // bucket its rectangle overlaps, so a tile across a bucket border appears in several buckets.
    // With no tiles, Buckets stays empty and Holds always answers false.
    explicit TTileIndex(const TTerrain& terrain) : Terrain(terrain) {
        const int count = terrain.Tiles.Count();
        if (count == 0) return;
        for (int i = 0; i < count; ++i) {
            const TTile* t = terrain.Tiles.Tile(i);
            // The first tile seeds the box, and each later tile only widens it.
            MinX = i == 0 ? t->OriginX : std::min(MinX, t->OriginX);
            MinY = i == 0 ? t->OriginY : std::min(MinY, t->OriginY);
            MaxX = i == 0 ? t->OriginX + t->SizeX : std::max(MaxX, t->OriginX + t->SizeX);
            MaxY = i == 0 ? t->OriginY + t->SizeY : std::max(MaxY, t->OriginY + t->SizeY);
        }
        // A NaN or infinite corner would make Cell meaningless, so Buckets is left empty and every
        // lookup fails.
        if (!std::isfinite(MinX) || !std::isfinite(MinY) || !std::isfinite(MaxX) || !std::isfinite(MaxY))
            return;
        Side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(count))), 1, 256);
        Buckets.resize(static_cast<size_t>(Side) * static_cast<size_t>(Side));
        for (int i = 0; i < count; ++i) {
            const TTile* t = terrain.Tiles.Tile(i);
            // The span ends go through the same clamped Cell as lookups, so a point on a tile's
            // edge falls in a bucket that lists that tile.
            const int x0 = Cell(t->OriginX, MinX, MaxX), x1 = Cell(t->OriginX + t->SizeX, MinX, MaxX);
            const int y0 = Cell(t->OriginY, MinY, MaxY), y1 = Cell(t->OriginY + t->SizeY, MinY, MaxY);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) Buckets[static_cast<size_t>(y * Side + x)].push_back(i);
        }
    }

    // Whether a tile holds (x, y), edges included.
    bool Holds(float x, float y) const {
        // No tile can hold a point outside the box. The negated form also rejects NaN coordinates,
        // because every comparison with NaN is false.
        if (Buckets.empty() || !(x >= MinX && x <= MaxX && y >= MinY && y <= MaxY)) return false;
        // Only the bucket under the point is scanned. The exact rectangle test is still needed,
        // because a bucket also lists tiles that merely overlap it.
        for (const int i : Buckets[static_cast<size_t>(Cell(y, MinY, MaxY) * Side + Cell(x, MinX, MaxX))]) {
            const TTile* t = Terrain.Tiles.Tile(i);
            if (x >= t->OriginX && x <= t->OriginX + t->SizeX && y >= t->OriginY &&
                y <= t->OriginY + t->SizeY)
                return true;
        }
        return false;
    }

private:
    // Maps v linearly onto 0..Side-1 in double. With low 0, high 100 and Side 10, v 37 gives 3.7
    // and so cell 3, while v 100 gives 10 and is clamped to 9. When the range is empty or
    // reversed, every value goes to cell 0.
    int Cell(float v, float low, float high) const {
        if (!(high > low)) return 0;
        const double at = (static_cast<double>(v) - low) / (static_cast<double>(high) - low) * Side;
        return std::clamp(static_cast<int>(at), 0, Side - 1);
    }

    // Held by reference: the index must not outlive the terrain or be used after its tiles change.
    const TTerrain& Terrain;
    float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
    int Side = 0;
    std::vector<std::vector<int>> Buckets;
};

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += "\"";
    return quoted;
}

std::string Point(const TVector2D& p) {
    std::string text = "(";
    text += FormatReal2(p.X);
    text += ", ";
    text += FormatReal2(p.Y);
    text += ")";
    return text;
}

// "1, 4, 7" (1-based), shortened after a few.
std::string Numbers(const std::vector<int>& indices) {
    // Turns 0-based indices into 1-based ones, listing at most five. For example,
    // {0,3,6,8,9,11,12} gives "1, 4, 7, 9, 10 and 2 more", and an empty list gives "".
    std::string text;
    for (size_t i = 0; i < indices.size() && i < 5; ++i)
        text += (i ? ", " : "") + std::to_string(indices[i] + 1);
    if (indices.size() > 5) text += " and " + std::to_string(indices.size() - 5) + " more";
    return text;
}

// Whether segments p0-p1 and q0-q1 meet, ends included.
bool SegmentsMeet(const TVector2D& p0, const TVector2D& p1, const TVector2D& q0, const TVector2D& q1) {
    // Solves p0 + s·d = q0 + t·e with 2D cross products, where s and t are the fractions along
    // each segment. For (0,0)-(2,0) against (1,-1)-(1,1), the denominator is 4 and s = t = 0.5, so
    // the segments meet.
    const TVector2D d = Vec2Sub(p1, p0), e = Vec2Sub(q1, q0), w = Vec2Sub(q0, p0);
    const float denominator = Vec2Cross(d, e);
    if (denominator == 0) return false; // parallel: a gate along a wall crosses nothing
    const float s = Vec2Cross(w, e) / denominator, t = Vec2Cross(w, d) / denominator;
    return s >= 0 && s <= 1 && t >= 0 && t <= 1;
}

// One user of a texture or model that has a problem: the first one is where a
// double-click goes.
struct TUser {
    TProblemItem Item;
    int Index;
    TVector2D Place;
};

// For textures Reason stays empty. For models it holds the load error of the last user whose mesh
// record exists.
struct TGroup {
    std::vector<TUser> Users;
    std::string Reason;
};

// Sorts users into tiles, lights and objects; any other item counts as an object. Tiles 2 and 5
// with light 1 give "tiles 3, 6; light 2".
std::string UsersText(const std::vector<TUser>& users) {
    std::vector<int> tiles, lights, objects;
    for (const TUser& u : users)
        (u.Item == TProblemItem::Tile    ? tiles
         : u.Item == TProblemItem::Light ? lights
                                         : objects)
            .push_back(u.Index);
    std::string text;
    const auto add = [&](const char* one, const char* many, const std::vector<int>& list) {
        if (list.empty()) return;
        text += (text.empty() ? "" : "; ") + std::string(list.size() == 1 ? one : many) + " " + Numbers(list);
    };
    add("tile", "tiles", tiles);
    add("light", "lights", lights);
    add("object", "objects", objects);
    return text;
}

} // namespace

std::vector<TTrackProblem> FindTrackProblems(const TTrackDocument& document,
                                             const std::vector<std::string>& readerWarnings) {
    std::vector<TTrackProblem> problems;
    // Copies the place only when one is given, so HasPlace tells GoToProblem whether the camera
    // may move.
    const auto add = [&](std::string text, TProblemItem item = TProblemItem::None, int index = -1,
                         const TVector2D* place = nullptr) {
        TTrackProblem p;
        p.Text = std::move(text);
        p.Item = item;
        p.Index = index;
        if (place) {
            p.HasPlace = true;
            p.Place = *place;
        }
        problems.push_back(std::move(p));
    };
    for (const std::string& warning : readerWarnings) add(warning);

    const TTerrain& terrain = document.Terrain();
    const TTileIndex tiles(terrain);
    const bool hasTerrain = terrain.Tiles.Count() > 0;
    // With no tiles, every off-terrain test below is skipped through hasTerrain, since Holds would
    // then reject every point.
    if (!hasTerrain) add("The track has no terrain: the car has nothing to drive on.", TProblemItem::Terrain);
    const auto onTerrain = [&](const TVector2D& p) { return tiles.Holds(p.X, p.Y); };

    // Objects: off the terrain, models that did not load (one line per model).
    std::map<std::string, TGroup> models;
    for (int i = 0; i < document.Objects.Count(); ++i) {
        const TMeshObject* object = document.Objects.Objects(i);
        const TVector2D at = Vec2Make(object->Position.X, object->Position.Y);
        // An object with no mesh record, or with a record that holds no mesh, is grouped by model
        // file name. Each model therefore gets one line, and the map puts these lines in name
        // order.
        if (!object->Mesh || !object->Mesh->Mesh) {
            const std::string name = os::ExtractFileName(MeshManager.NameOf(object->Mesh));
            TGroup& group = models[name];
            group.Users.push_back({TProblemItem::Object, i, at});
            if (object->Mesh) group.Reason = object->Mesh->LoadError;
        }
        if (hasTerrain && !onTerrain(at))
            add("Object " + std::to_string(i + 1) + " lies off the terrain at " + Point(at) + ".",
                TProblemItem::Object, i, &at);
    }
    // Each grouped entry points at its first user.
    for (const auto& [name, group] : models)
        add("The model " + Quoted(name) + " did not load" +
                (group.Reason.empty() ? "" : ": " + group.Reason) + " (" + UsersText(group.Users) + ").",
            group.Users[0].Item, group.Users[0].Index, &group.Users[0].Place);

    // Textures of tiles and lights: missing, or outside the track's folder.
    std::map<std::string, TGroup> missing, outside;
    // Remembers per texture name whether it lies outside the folder, so RelativePath runs once per
    // name and not once per tile or light.
    std::map<std::string, bool> outsideName; // each name is looked up once
    const std::string folder = document.Folder();
    // The name is the manager's name for a loaded texture, else the requested one, and a texture
    // with neither is ignored. Unloaded textures go into missing under the requested name. Loaded
    // ones are checked against the folder only when the track has a folder, so an untitled track
    // reports none outside.
    const auto texture = [&](const gfx::TexturePtr& loaded, const std::string& requested, const TUser& user) {
        std::string name = loaded ? TextureManager.NameOf(loaded.get()) : std::string();
        if (name.empty()) name = requested;
        if (name.empty()) return;
        if (!loaded) {
            missing[requested.empty() ? name : requested].Users.push_back(user);
            return;
        }
        if (folder.empty()) return;
        auto [found, fresh] = outsideName.try_emplace(name, false);
        if (fresh) {
            // Any separator left in the relative path counts as outside, so a texture in a
            // subfolder of the track's folder counts too.
            const std::string relative = os::RelativePath(folder, os::ExpandFileName(name));
            found->second =
                relative.find('/') != std::string::npos || relative.find('\\') != std::string::npos;
        }
        if (found->second) outside[name].Users.push_back(user);
    };
    // A tile's place is its centre: origin 10 and size 4 give 12.
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        const TTile* tile = terrain.Tiles.Tile(i);
        texture(tile->Texture, tile->TextureName,
                {TProblemItem::Tile, i,
                 Vec2Make(tile->OriginX + tile->SizeX / 2, tile->OriginY + tile->SizeY / 2)});
    }
    for (int i = 0; i < document.Lights.Count(); ++i) {
        const TLight* light = document.Lights.Light(i);
        const TVector2D at = Vec2Make(light->X, light->Y);
        // Both of a light's textures are checked, so a light may be listed under two texture
        // names.
        texture(light->FlareTexture, light->FlareTextureName, {TProblemItem::Light, i, at});
        texture(light->LightTexture, light->LightTextureName, {TProblemItem::Light, i, at});
        if (hasTerrain && !onTerrain(at))
            add("Light " + std::to_string(i + 1) + " lies off the terrain at " + Point(at) + ".",
                TProblemItem::Light, i, &at);
    }
    for (const auto& [name, group] : missing)
        add("The texture " + Quoted(name) + " did not load (" + UsersText(group.Users) + ").",
            group.Users[0].Item, group.Users[0].Index, &group.Users[0].Place);
    for (const auto& [name, group] : outside)
        add("The texture " + Quoted(name) + " lies outside the track's folder; the next save copies it in (" +
                UsersText(group.Users) + ").",
            group.Users[0].Item, group.Users[0].Index, &group.Users[0].Place);

    // Walls of zero length.
    const TControlLayer& control = document.Control;
    // A wall counts as zero length only when both ends have exactly equal coordinates, and walls
    // missing an end are skipped. The entry points at the first end by its index in the vertex
    // list.
    for (int i = 0; i < control.Lines->Count(); ++i) {
        const TLine* line = control.Lines->Line(i);
        if (!line->V1 || !line->V2) continue;
        if (line->V1->Position.X != line->V2->Position.X || line->V1->Position.Y != line->V2->Position.Y)
            continue;
        const TVector2D at = line->V1->Position;
        add("Wall " + std::to_string(i + 1) + " has zero length at " + Point(at) + ".", TProblemItem::Vertex,
            control.Vertices->IndexOfObject(line->V1), &at);
    }

    // The race.
    const TRaceLayout& race = document.Race;
    if (race.HasStart && hasTerrain && !onTerrain(race.Start))
        add("The start lies off the terrain at " + Point(race.Start) + ": the game moves the car onto it.",
            TProblemItem::Start, -1, &race.Start);
    // A single gate is reported here and still gets the per-gate checks below.
    if (race.Gates.size() == 1) {
        const TVector2D at = GateMiddle(race.Gates[0]);
        add("The race has one gate: a race needs two, so the track drives freely.", TProblemItem::Gate, 0,
            &at);
    }
    for (size_t g = 0; g < race.Gates.size(); ++g) {
        const TGate& gate = race.Gates[g];
        const int index = static_cast<int>(g);
        const std::string name = "Gate " + std::to_string(g + 1);
        const TVector2D middle = GateMiddle(gate);
        const TVector2D along = Vec2Sub(gate.B, gate.A);
        const float length = Vec2Length(along);
        // The negated form also catches a NaN length.
        if (!(length > 0)) {
            add(name + " has zero length: no car crosses it.", TProblemItem::Gate, index, &middle);
            continue;
        }
        if (hasTerrain && (!onTerrain(gate.A) || !onTerrain(gate.B)))
            add(name + " reaches off the terrain.", TProblemItem::Gate, index, &middle);
        // With no walls at all, the crossing test is skipped, so no "crosses no wall" lines
        // appear.
        if (control.Lines->Count() == 0) continue;
        // A gate across the road meets the walls either side; ends that stop
        // just short of a wall count (a unit's slack at each end).
        const TVector2D slack = Vec2Scale(along, 1.0f / length);
        // slack is the unit vector along the gate, so gate (0,0)-(10,0) is tested as
        // (-1,0)-(11,0).
        const TVector2D a = Vec2Sub(gate.A, slack), b = Vec2Add(gate.B, slack);
        int walls = 0;
        // Counting stops at two walls, so crossing three or more walls also passes.
        for (int i = 0; i < control.Lines->Count() && walls < 2; ++i) {
            const TLine* line = control.Lines->Line(i);
            if (line->V1 && line->V2 && SegmentsMeet(a, b, line->V1->Position, line->V2->Position)) ++walls;
        }
        if (walls < 2)
            add(name + " crosses " + (walls == 0 ? "no wall" : "only one wall") +
                    ": it does not reach across the road, and a car can drive round it.",
                TProblemItem::Gate, index, &middle);
    }

    // With 1500 problems, 999 are kept and the last line reads "... and 501 more", giving 1000
    // entries in all.
    if (problems.size() > MaxProblems) {
        const size_t more = problems.size() - (MaxProblems - 1);
        problems.resize(MaxProblems - 1);
        add("... and " + std::to_string(more) + " more.");
    }
    return problems;
}

// 0 gives "No problems", 1 gives "1 problem" and 3 gives "3 problems".
std::string ProblemCountText(size_t count) {
    if (count == 0) return "No problems";
    return count == 1 ? "1 problem" : std::to_string(count) + " problems";
}

// Indices are checked against the document again, since the list may be older than the latest
// edits. A tile or start only switches the mode. Terrain and None select nothing and return false,
// so the camera stays.
bool GoToProblem(const TTrackProblem& problem, TTrackDocument& document, TEditorState& state) {
    bool found = false;
    switch (problem.Item) {
    case TProblemItem::Object:
        found = problem.Index >= 0 && problem.Index < document.Objects.Count();
        if (found) {
            state.SetMode(TEditMode::Meshes);
            document.SetCurrentObject(problem.Index);
        }
        break;
    case TProblemItem::Light:
        found = problem.Index >= 0 && problem.Index < document.Lights.Count();
        if (found) {
            state.SetMode(TEditMode::Lights);
            document.SetCurrentLight(problem.Index);
        }
        break;
    case TProblemItem::Vertex:
        found = problem.Index >= 0 && problem.Index < document.Control.Vertices->Count();
        if (found) {
            state.SetMode(TEditMode::Control);
            // No setter exists for the vertex selection, so listeners are told through
            // SelectionEdited.
            document.SelectedVertex = problem.Index;
            document.SelectionEdited();
        }
        break;
    case TProblemItem::Gate:
        found = problem.Index >= 0 && problem.Index < static_cast<int>(document.Race.Gates.size());
        if (found) {
            state.SetMode(TEditMode::Race);
            document.SetCurrentGate(problem.Index);
        }
        break;
    case TProblemItem::Start:
        found = document.Race.HasStart;
        if (found) state.SetMode(TEditMode::Race);
        break;
    case TProblemItem::Tile:
        found = problem.Index >= 0 && problem.Index < document.Terrain().Tiles.Count();
        if (found) state.SetMode(TEditMode::Terrain);
        break;
    case TProblemItem::Terrain:
    case TProblemItem::None:
        break;
    }
    // Only the eye's X and Y move, and only to a finite place.
    if (found && problem.HasPlace && std::isfinite(problem.Place.X) && std::isfinite(problem.Place.Y)) {
        state.Camera.Eye.X = problem.Place.X;
        state.Camera.Eye.Y = problem.Place.Y;
        state.ViewChanged();
    }
    return found;
}

// Registers with the document here and unregisters in the destructor, so the document never calls
// a destroyed list.
TProblemList::TProblemList(TTrackDocument& document) : Document(document) {
    Document.AddListener(this);
}

TProblemList::~TProblemList() {
    Document.RemoveListener(this);
}

// Without Schedule the list refreshes at once. With it, the list only stays stale until whatever
// Schedule triggers calls Refresh.
void TProblemList::MarkStale() {
    IsStale = true;
    if (!Schedule) {
        Refresh();
        return;
    }
    Schedule(); // the editor waits for the edits to pause
}

void TProblemList::SetReaderWarnings(std::vector<std::string> warnings) {
    ReaderWarnings = std::move(warnings);
    IsStale = false; // a refresh follows at once
    MarkStale();
}

void TProblemList::AddReaderWarnings(const std::vector<std::string>& warnings) {
    // Adding nothing triggers no refresh.
    if (warnings.empty()) return;
    ReaderWarnings.insert(ReaderWarnings.end(), warnings.begin(), warnings.end());
    MarkStale();
}

void TProblemList::Refresh() {
    IsStale = false;
    std::vector<TTrackProblem> found = FindTrackProblems(Document, ReaderWarnings);
    const auto same = [](const TTrackProblem& a, const TTrackProblem& b) {
        return a.Text == b.Text && a.Item == b.Item && a.Index == b.Index;
    };
    // Entries are compared by text, item and index only. An equal list still replaces Items,
    // because places may differ, but listeners are not told.
    if (std::equal(found.begin(), found.end(), Items.begin(), Items.end(), same)) {
        Items = std::move(found); // places may have moved with their items
        return;
    }
    Items = std::move(found);
    // Works on a copy, so a listener that adds or removes listeners during ProblemsChanged cannot
    // disturb the loop.
    const std::vector<TProblemListener*> listeners = Listeners;
    for (TProblemListener* listener : listeners) listener->ProblemsChanged();
}

// A listener already present is not added twice, and RemoveListener erases every occurrence.
void TProblemList::AddListener(TProblemListener* listener) {
    if (std::find(Listeners.begin(), Listeners.end(), listener) == Listeners.end())
        Listeners.push_back(listener);
}

void TProblemList::RemoveListener(TProblemListener* listener) {
    std::erase(Listeners, listener);
}
