// contentgen icons: the application icons of the game and the track editor,
// drawn at each size of the desktop's hicolor icon theme.
//
// Both are rounded squares on a transparent background, drawn from the same
// shapes at every size (not scaled down from one large picture), so the small
// sizes stay sharp. The game's shows a snowy peak under a night sky with an
// ember glowing at its summit; the editor's a track's curve with its control
// vertices on a light grid. The content writer saves them as
// data/icons/hicolor/NxN/apps/<program>.png.
#pragma once

#include "tools/contentgen/canvas.h"

#include <array>

namespace contentgen {

// Pixel sizes of the icons, smallest first.
inline constexpr std::array<int, 8> IconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

TCanvas MakeGameIcon(int size);
TCanvas MakeEditorIcon(int size);

} // namespace contentgen
