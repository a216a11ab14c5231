/*
 * Makes a pixel-sized font that prefers the given family, then Liberation Sans, then Arial.
 */
#include "editor/ui/formfont.h"

#include <QStringList>

QFont FormFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setFamilies({family, QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setPixelSize(pixelSize);
    return font;
}
