/*
 * Fits a photo into the widget's area and draws it centred on a background colour. ScaledFor and
 * paintEvent (through PictureRect) use the same FittedRect, so the drawn rectangle matches the
 * scaled image's logical size.
 */
#include "single/PreviewArea.h"

#include <QPainter>

#include <cmath>

PreviewArea::PreviewArea(QWidget *parent) : QWidget(parent) {}

void PreviewArea::SetBackColour(const QColor &colour)
{
    m_backColour = colour;
    update();
}

void PreviewArea::SetPicture(const QImage &picture, const QSize &photoSize)
{
    m_picture = picture;
    m_photoSize = photoSize;
    update();
}

QRectF PreviewArea::PictureRect() const
{
    return HasPicture() ? FittedRect(size(), m_photoSize) : QRectF();
}

QRectF PreviewArea::FittedRect(const QSizeF &area, const QSize &photo)
{
    if (photo.width() <= 0 || photo.height() <= 0)
        return {};
    // In single precision, so a 4032 x 3024 photo takes exactly 217 x 162.75 at 59.125.
    const float w = float(photo.width());
    const float h = float(photo.height());
    const float sx = float(area.width()) / w;
    const float sy = float(area.height()) / h;
    // The smaller factor wins. An 800 x 400 photo in a 400 x 300 area gets 0.5, giving the
    // rectangle (0, 50, 400, 200).
    const float s = sy < sx ? sy : sx;
    return QRectF((float(area.width()) - w * s) * 0.5f, (float(area.height()) - h * s) * 0.5f, w * s, h * s);
}

QImage PreviewArea::ScaledFor(const QImage &photo, const QSizeF &area, qreal devicePixelRatio)
{
    const QRectF target = FittedRect(area, photo.size());
    if (target.isEmpty())
        return {};
    // The size is rounded to device pixels with at least one pixel each way, so a very thin
    // rectangle still yields an image. At ratio 2, a 400 x 200 rectangle gives 800 x 400 pixels.
    const QSize pixels(std::max(1, int(std::lround(target.width() * devicePixelRatio))),
                       std::max(1, int(std::lround(target.height() * devicePixelRatio))));
    QImage scaled = photo.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Setting the ratio lets painting treat the image at its logical size.
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

void PreviewArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backColour);
    if (!HasPicture())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), m_picture);
}
