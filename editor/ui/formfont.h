// formfont: the fonts of the editor's windows. The windows are laid out in
// pixels for narrow sans-serif faces (MS Sans Serif, Arial); where those are
// not installed, the metric-compatible Liberation Sans stands in, so that
// captions fit their controls.
#pragma once

#include <QFont>
#include <QString>

// family at pixelSize, falling back to Liberation Sans, then Arial.
QFont FormFont(const QString& family, int pixelSize);
