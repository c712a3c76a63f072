#pragma once

#include "convert/PhotoGlance.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QStringList>
#include <QThreadPool>

class PictureButton;
class QLabel;

// The large look at one photo of a list: the window fills the screen's free area, shows
// the photo upright and fitted whole, with its pixel size, date taken and camera below.
// Left and Right step through the list, Escape or the cross closes it.
class TForm_photo_view : public QDialog
{
    Q_OBJECT
public:
    TForm_photo_view(QWidget *owner, const QStringList &photos, int current);
    ~TForm_photo_view() override;

    int Current() const { return m_current; }
    // True while the shown photo is still being decoded.
    bool Loading() const { return m_loading; }
    // The picture shown, as decoded (null while loading or when it failed).
    const QImage &Picture() const { return m_picture; }

    QLabel *Label_caption = nullptr;
    PictureButton *Image_x = nullptr;
    QLabel *Label_photo = nullptr; // the picture, or why there is none
    QLabel *Label_size = nullptr;
    QLabel *Label_taken = nullptr;
    QLabel *Label_camera = nullptr;
    QLabel *Label_position = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Viewed
    {
        PhotoOutcome outcome;
        QImage picture;
        PhotoDetails details;
    };

    void Show(int index);
    void Loaded();
    void FitPicture();
    QString Caption(const char *key) const;

    QStringList m_photos;
    int m_current = -1;
    bool m_loading = false; // until the decoded photo is on show
    QImage m_picture;
    QThreadPool m_pool;
    QFutureWatcher<Viewed> m_watcher;
};
