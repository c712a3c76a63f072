#pragma once

#include "shell/Unit_framebase.h"

#include <QFutureWatcher>
#include <QImage>

class PictureButton;
class PictureCheckBox;
class PreviewArea;
class QLabel;
class QLineEdit;
class QSlider;
class QThreadPool;
class QTimer;

// Converts the photo chosen on the selection page (the context's singleFile) into a JPEG
// file: shows a preview, takes the quality, the EXIF choice and the output folder, and on
// Start converts, reports the result in the finish dialog and goes home.
class TFrame_single_convert : public TFrameBase
{
    Q_OBJECT
public:
    TFrame_single_convert(QWidget *owner, const QString &name);
    ~TFrame_single_convert() override;

    void LoadSkin() override;

    // The one thread that builds previews for the pages of this window, one at a time, so
    // two visits never share the preview file at once. It belongs to the page's window
    // and waits for a preview under way when that window goes.
    static QThreadPool *PreviewPool(QWidget *page);

    PreviewArea *Image1 = nullptr;
    QLabel *Label_photo = nullptr; // the photo's name
    QLabel *Label_L1 = nullptr;
    QLabel *Label_L2 = nullptr;
    QSlider *TrackBar1 = nullptr;
    QLabel *Label_quality = nullptr;
    PictureCheckBox *Image_check = nullptr;
    QLabel *Label_L3 = nullptr;
    // The JPEG goes into the photo's own folder; the folder field and its button grey out.
    PictureCheckBox *Image_check_location = nullptr;
    QLabel *Label_location = nullptr;
    PictureCheckBox *Image_check_beside = nullptr;
    QLabel *Label_beside = nullptr;
    QLabel *Label_L4 = nullptr;
    QLineEdit *Edit_folder = nullptr;
    PictureButton *Image_selectfolder = nullptr;
    PictureButton *Image_openfolder = nullptr;
    QLabel *Label_openfolder = nullptr;
    PictureButton *Image_convert = nullptr;
    QLabel *Label_convert = nullptr;
    QTimer *Timer1 = nullptr;

private:
    struct Preview
    {
        QImage picture; // scaled for the preview area
        QSize photoSize;
    };

    void LoadCaptions();
    void Timer1Timer();
    void PreviewBuilt();
    void TrackBar1Change(int position);
    void Image_checkClick();
    void ShowBesideChoice();
    void Image_openfolderClick(PictureButton *sender);
    void SelectFolder();
    void OpenOutputFolder();
    void Start();
    // The folder shown, when it names an existing folder; else the notice and empty.
    QString ExistingOutputFolder();

    QFutureWatcher<Preview> m_preview;
};
