#pragma once

#include "shell/Unit_framebase.h"

#include <QFutureWatcher>
#include <QImage>

#include "convert/PhotoOutcome.h"

class PictureButton;
class QComboBox;
class PictureCheckBox;
class PreviewArea;
class QLabel;
class QLineEdit;
class QSlider;
class SizeLimitBox;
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
    QLabel *Label_limit = nullptr;
    SizeLimitBox *Box_limit = nullptr; // the largest file
    QLabel *Label_quality = nullptr;
    // The JPEG's size at the chosen quality and EXIF choice, found by converting in the
    // background a moment after the choice last changed.
    QLabel *Label_estimate = nullptr;
    QLabel *Label_pixels = nullptr; // the photo's pixel size, under its name
    QLabel *Label_problem = nullptr; // over the preview: why the photo cannot be converted
    PictureCheckBox *Image_check = nullptr;
    QLabel *Label_L3 = nullptr;
    // The JPEG goes into the photo's own folder; the folder field and its button grey out.
    PictureCheckBox *Image_check_location = nullptr;
    QLabel *Label_location = nullptr;
    QLabel *Label_colours = nullptr;
    QComboBox *ComboBox_colours = nullptr;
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
    QTimer *Timer_estimate = nullptr;

    // The settings the shown estimate was made for, and its bytes (-1 while there is none).
    qint64 EstimatedBytes() const { return m_estimatedBytes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Preview
    {
        QImage picture; // scaled for the preview area
        QSize photoSize;
        PhotoOutcome outcome;
        qint64 bytes = 0; // the preview's JPEG, made at the page's first settings
    };
    struct Estimate
    {
        int generation = 0;
        PhotoOutcome outcome;
        qint64 bytes = 0;
    };

    void LoadCaptions();
    void Timer1Timer();
    void PreviewBuilt();
    void TrackBar1Change(int position);
    // The settings changed: the shown estimate is stale, a new one follows shortly.
    void SettingsChanged();
    void EstimateNow();
    void EstimateMade();
    void ShowEstimate(qint64 bytes);
    void ShowProblem(const PhotoOutcome &outcome);
    void ViewPhoto();
    void Image_checkClick();
    void ShowBesideChoice();
    void Image_openfolderClick(PictureButton *sender);
    void SelectFolder();
    void OpenOutputFolder();
    void Start();
    // The folder shown, when it names an existing folder; else the notice and empty.
    QString ExistingOutputFolder();

    QFutureWatcher<Preview> m_preview;
    QFutureWatcher<Estimate> m_estimate;
    int m_generation = 0;
    int m_previewGeneration = 0; // of the settings, so a late estimate for older ones is dropped
    qint64 m_estimatedBytes = -1;
    bool m_decodable = true;
    bool m_previewDone = false;
};
