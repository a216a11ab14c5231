/*
 * Turns picture files into QImages for the preview pane of an open-file dialog. TargaToImage
 * copies a decoded .tga bitmap row by row into a premultiplied ARGB image. LoadPicture chooses
 * that route by the file's suffix and hands any other file to QImageReader. TPictureDialog is a
 * widget-based QFileDialog with a side pane: each currentChanged signal runs ShowPreview, which
 * loads the file through LoadPicture and draws it, fitted, into a 128 by 128 label. Choose wraps
 * the whole exchange in one modal call.
 */
#include "editor/ui/picturedialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstring>

// Pixels are read as packed rows of Width 32-bit values and written through scanLine(y), so the
// copy follows the image's own row layout; a 3 by 2 bitmap copies 2 rows of 12 bytes, from pixel
// offsets 0 and 3.
QImage TargaToImage(const TTargaImage& image) {
    if (!image.Bitmap || image.Bitmap->Width <= 0 || image.Bitmap->Height <= 0) return {};
    const TTargaBitmap& bitmap = *image.Bitmap;
    QImage result(bitmap.Width, bitmap.Height, QImage::Format_ARGB32_Premultiplied);
    // A QImage too large to allocate comes back null; returning empty then keeps memcpy away from
    // a null scan line.
    if (result.isNull()) return {};
    for (int y = 0; y < bitmap.Height; ++y)
        std::memcpy(result.scanLine(y), bitmap.Pixels.data() + static_cast<size_t>(y) * bitmap.Width,
                    static_cast<size_t>(bitmap.Width) * sizeof(uint32_t));
    return result;
}

void DrawTarga(const TTargaImage& image, QPainter& painter, const QRect& rect) {
    const QImage picture = TargaToImage(image);
    if (picture.isNull()) return;
    // save and restore keep the composition mode and render hint from carrying over into the
    // caller's later drawing on the same painter.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, picture);
    painter.restore();
}

bool LoadPicture(const QString& path, QImage& image, QString& error) {
    // The suffix test ignores case, so picture.TGA also goes through TTargaImage. Only
    // EInvalidGraphic is caught here; any other exception leaves the function.
    if (QFileInfo(path).suffix().compare(QStringLiteral("tga"), Qt::CaseInsensitive) == 0) {
        TTargaImage targa;
        try {
            targa.LoadFromFile(path.toStdString());
        } catch (const EInvalidGraphic& e) {
            error = QString::fromStdString(e.what());
            return false;
        }
        image = TargaToImage(targa);
        return true;
    }
    QImageReader reader(path);
    image = reader.read();
    if (image.isNull()) {
        error = reader.errorString();
        return false;
    }
    return true;
}

TPictureDialog::TPictureDialog(QWidget* parent) : QFileDialog(parent) {
    // The preview pane is added to the widget-based dialog's own layout, which a platform dialog
    // does not use.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);

    auto* pane = new QWidget(this);
    auto* paneLayout = new QVBoxLayout(pane);
    Preview = new QLabel(pane);
    Preview->setFixedSize(128, 128);
    Preview->setAlignment(Qt::AlignCenter);
    Preview->setFrameShape(QFrame::StyledPanel);
    PreviewText = new QLabel(pane);
    PreviewText->setWordWrap(true);
    PreviewText->setFixedWidth(128);
    paneLayout->addWidget(Preview);
    paneLayout->addWidget(PreviewText);
    paneLayout->addStretch(1);
    // The pane goes into a new column right of everything else and spans all rows (-1); if the
    // layout is not a grid, the pane is left out of any layout.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(pane, 0, grid->columnCount(), -1, 1);
    connect(this, &QFileDialog::currentChanged, this, &TPictureDialog::ShowPreview);
}

void TPictureDialog::ShowPreview(const QString& path) {
    // Both labels are cleared first, so a folder, a missing file or a failed load never leaves the
    // last picture showing.
    Preview->clear();
    PreviewText->clear();
    if (!QFileInfo(path).isFile()) return;
    QImage image;
    QString error;
    if (!LoadPicture(path, image, error)) {
        PreviewText->setText(error);
        return;
    }
    // The picture is drawn over a pixmap filled with the label's window colour, so its transparent
    // parts blend with that colour.
    QPixmap pixmap(Preview->size());
    pixmap.fill(Preview->palette().color(QPalette::Window));
    {
        // The painter lives in its own scope, so painting has ended before the pixmap is handed to
        // the label.
        QPainter painter(&pixmap);
        // The picture is fitted inside 128 by 128 keeping its shape, then centred: 256 by 64
        // becomes 128 by 32 at (0, 48). Small pictures scale up, so 32 by 16 becomes 128 by 64.
        QSize fitted = image.size().scaled(Preview->size(), Qt::KeepAspectRatio);
        const QRect rect((Preview->width() - fitted.width()) / 2, (Preview->height() - fitted.height()) / 2,
                         fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, image);
    }
    Preview->setPixmap(pixmap);
    PreviewText->setText(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height()));
}

QString TPictureDialog::Choose(QWidget* parent, const QString& folder) {
    TPictureDialog dialog(parent);
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    // Gives empty on Cancel or when nothing is selected; with an empty folder, the dialog keeps
    // its own starting directory.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}
