/*
 * Keeps one function-local console state: a four-vertex panel, the font, every printed line and
 * the input being typed. InitConsole builds them, and DrawConsole paints them each frame while the
 * console is visible. ConsoleKey edits the input and hands a finished line to ConsoleExecute,
 * which only prints it. DoneConsole releases the storage of the lines and the font.
 */
#include "engine/world/e_console.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_error.h"
#include "engine/core/e_video.h"
#include "engine/world/e_view.h"
#include "platform/gfx/font.h"

namespace {

struct ConsoleState {
    TEngineVertex Panel[4];
    bool Visible = false;
    gfx::FontPtr Font;
    std::vector<std::string> Lines;
    std::string Input;
    std::string Prompt; // ">" and the input line, rebuilt in place every frame
};

ConsoleState& Console() {
    static ConsoleState state;
    return state;
}

TEngineVertex PanelVertex(float x, float y, uint32_t color, float u, float v) {
    TEngineVertex vertex;
    vertex.X = x;
    vertex.Y = y;
    vertex.Z = 0;
    vertex.Normal = Vec3Make(0, 0, 1);
    vertex.Color = color;
    vertex.U = u;
    vertex.V = v;
    return vertex;
}

} // namespace

void InitConsole() {
    ConsoleState& c = Console();
    // Panel corners in overlay units, in two-triangle strip order, covering the full width and the
    // top half of the height; only the first corner has a different color.
    c.Panel[0] = PanelVertex(0, 0, 0x88EEEEFF, 0, 0);
    c.Panel[1] = PanelVertex(1, 0, 0xFFFFFFFF, 1, 0);
    c.Panel[2] = PanelVertex(0, 0.5f, 0xFFFFFFFF, 0, 1);
    c.Panel[3] = PanelVertex(1, 0.5f, 0xFFFFFFFF, 1, 1);
    c.Visible = false;

    // The font is dropped first, so a failed or skipped creation leaves none, and DrawConsole then
    // draws only the panel.
    c.Font.reset();
    if (const gfx::DevicePtr device = GetDevice()) {
        gfx::LogFont description;
        description.Height = -10;
        description.CharSet = 1; // default character set
        description.Quality = 4; // antialiased
        description.FaceName = "Tahoma";
        if (!CreatedOrLogged(gfx::CreateFontIndirect(*device, description, c.Font), "The console's font"))
            c.Font.reset();
    }

    // Lines are cleared so that a second init starts from an empty history.
    c.Lines.clear();
    ConsolePrint("Console initialized :)");
    ConsolePrint("Testing");
    ConsolePrint("Multiple Lines and \xE6\xE5\xF8");
}

void DoneConsole() {
    ConsoleState& c = Console();
    c.Lines.clear();
    // shrink_to_fit gives back the storage of the history, which is never trimmed while the
    // console runs.
    c.Lines.shrink_to_fit();
    c.Font.reset();
}

void DrawConsole() {
    ConsoleState& c = Console();
    if (!c.Visible) return;
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;

    SetOverlayView();
    device->SetVertexShader(EngineVertexFormat);
    device->SetStreamSource(0, nullptr, 0);
    device->SetRenderState(gfx::RenderState::CullMode, gfx::CULL_NONE);
    device->SetRenderState(gfx::RenderState::Lighting, 0);
    device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, c.Panel, EngineVertexSize);

    if (!c.Font) return;
    c.Font->Begin();
    for (size_t i = 0; i < c.Lines.size(); ++i) {
        const int32_t offset = 11 * static_cast<int32_t>(i);
        const gfx::Rect rect{2, 260 - offset, 800, 400 - offset};
        // Text is clipped to its rectangle, so from here on every line lies
        // wholly above the picture; the never-trimmed history costs nothing.
        if (rect.Bottom <= 0) break;
        const std::string& line = c.Lines[i];
        c.Font->DrawText(line.data(), static_cast<int32_t>(line.size()), rect, 0, 0xFF000000);
    }
    // The storage of Prompt is reused rather than built anew each frame.
    c.Prompt.assign(1, '>');
    c.Prompt += c.Input;
    c.Font->DrawText(c.Prompt.data(), static_cast<int32_t>(c.Prompt.size()), gfx::Rect{2, 285, 800, 400}, 0,
                     0xFF440000);
    c.Font->End();
}

void SetConsoleVisible(bool visible) {
    Console().Visible = visible;
}

bool IsConsoleVisible() {
    return Console().Visible;
}

void ConsolePrint(const std::string& text) {
    Console().Lines.push_back(text);
}

bool ConsoleKey(char ch) {
    ConsoleState& c = Console();
    if (!c.Visible) return false;
    // 8 is backspace and 13 is return; return on an empty input does nothing, otherwise the line
    // is executed and then cleared.
    if (ch == 8) {
        if (!c.Input.empty()) c.Input.pop_back();
    } else if (ch == 13) {
        if (!c.Input.empty()) {
            ConsoleExecute(c.Input);
            c.Input.clear();
        }
    } else {
        c.Input += ch;
    }
    // Returns true for every key while the console is visible, whether or not the input changed.
    return true;
}

void ConsoleExecute(const std::string& text) {
    ConsolePrint(text);
}

const std::vector<std::string>& ConsoleLines() {
    return Console().Lines;
}

const std::string& ConsoleInputLine() {
    return Console().Input;
}
