#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

// The preview area of the conversion page: a photo fitted whole into the area, centred,
// on a background colour. The picture it is given is already scaled for the area at the
// screen's pixel density, so it is drawn without further loss.
class PreviewArea : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewArea(QWidget *parent);

    void SetBackColour(const QColor &colour);
    // picture: the photo, of size photoSize, as ScaledFor made it.
    void SetPicture(const QImage &picture, const QSize &photoSize);
    bool HasPicture() const { return !m_picture.isNull(); }
    const QImage &Picture() const { return m_picture; }
    QSize PhotoSize() const { return m_photoSize; }
    // Where the photo is drawn in this area; empty while there is none.
    QRectF PictureRect() const;

    // The rectangle a photo of that size takes in an area of that size: the smaller of the
    // two scale factors, so the whole photo fits and a small one is enlarged, centred.
    // Empty for a photo without pixels.
    static QRectF FittedRect(const QSizeF &area, const QSize &photo);
    // The photo smoothly scaled to its rectangle in the area, in device pixels.
    static QImage ScaledFor(const QImage &photo, const QSizeF &area, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backColour = Qt::white;
    QImage m_picture;
    QSize m_photoSize;
};
