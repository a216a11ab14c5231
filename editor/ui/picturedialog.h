// picturedialog: the picture dialog of the lights window: a file dialog with a
// preview of the picture under the cursor. .tga files are decoded by
// TTargaImage (kvtarga.h) and drawn with their premultiplied alpha over the
// preview's background; other pictures go through Qt's image readers.
#pragma once

#include "editor/core/kvtarga.h"

#include <QFileDialog>
#include <QImage>
#include <QString>

class QLabel;
class QPainter;
class QRect;

// The decoded picture as a premultiplied 32-bit image (empty without a bitmap).
QImage TargaToImage(const TTargaImage& image);
// Draws the whole picture stretched into rect, source over (nothing without a bitmap).
void DrawTarga(const TTargaImage& image, QPainter& painter, const QRect& rect);
// Reads a picture file, .tga through TTargaImage; false with a message when it
// cannot be read.
bool LoadPicture(const QString& path, QImage& image, QString& error);

class TPictureDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TPictureDialog(QWidget* parent);

    // The chosen file, or "" on Cancel; the dialog opens in folder (the
    // track's) when one is given, else where the last one was.
    static QString Choose(QWidget* parent, const QString& folder = {});

    QLabel* Preview;
    QLabel* PreviewText; // the picture's size, or why it cannot be shown

private:
    void ShowPreview(const QString& path);
};
