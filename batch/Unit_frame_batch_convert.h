#pragma once

#include "convert/ConvertSettings.h"
#include "convert/Presets.h"
#include "shell/Unit_framebase.h"

#include <QStringList>

class BatchFileModel;
class ThumbnailCache;
class PictureButton;
class PictureCheckBox;
class SizeLimitBox;
class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QTreeView;

// The page on which a batch is put together and started: a checkable list of photos with
// running totals over the checked rows, adding by dialog or drop, delete and clear, the
// output format, quality, EXIF choice and output folder, and Start, which runs the batch
// behind the progress dialog, shows the finish dialog and returns home.
class TFrame_batch_convert : public TFrameBase
{
    Q_OBJECT
public:
    TFrame_batch_convert(QWidget *owner, const QString &name);

    void LoadSkin() override;

    PictureButton *Image_add = nullptr;
    QLabel *Label_add = nullptr;
    PictureButton *Image_del = nullptr;
    QLabel *Label_del = nullptr;
    PictureButton *Image_clear = nullptr;
    QLabel *Label_clear = nullptr;
    PictureCheckBox *Image_check_selected = nullptr;
    QLabel *Label_name = nullptr;
    QLabel *Label_size = nullptr;
    QLabel *Label_dir = nullptr;
    QTreeView *ListView1 = nullptr;
    BatchFileModel *ListModel = nullptr;
    ThumbnailCache *Thumbnails = nullptr;
    QLabel *Label_sum = nullptr;
    QLabel *Label_L4 = nullptr;
    // One choice for the common cases; it shows the preset the settings below match.
    QLabel *Label_preset = nullptr;
    QComboBox *ComboBox_preset = nullptr;
    QLabel *Label_L5 = nullptr;
    QComboBox *ComboBox_format = nullptr;
    QLabel *Label_L6 = nullptr;
    QLineEdit *Edit_quality = nullptr;
    PictureButton *Image_up = nullptr;
    PictureButton *Image_down = nullptr;
    QLabel *Label_longest = nullptr;
    QComboBox *ComboBox_longest = nullptr;
    QLabel *Label_limit = nullptr;
    SizeLimitBox *Box_limit = nullptr; // the largest file, for JPEG, WebP and AVIF
    PictureCheckBox *Image_check = nullptr;
    QLabel *Label_L7 = nullptr;
    QLabel *Label_pageSize = nullptr;
    QComboBox *ComboBox_pageSize = nullptr;
    QLabel *Label_colours = nullptr;
    QComboBox *ComboBox_colours = nullptr;
    // The one PDF's name, shown while "To one PDF" is chosen; empty: the first photo's.
    QLineEdit *Edit_pdfName = nullptr;
    PictureCheckBox *Image_check_location = nullptr;
    QLabel *Label_location = nullptr;
    PictureCheckBox *Image_check_tree = nullptr;
    QLabel *Label_tree = nullptr;
    PictureCheckBox *Image_check_beside = nullptr;
    QLabel *Label_beside = nullptr;
    QLabel *Label_L8 = nullptr;
    QLineEdit *Edit_folder = nullptr;
    PictureButton *Image_selectfolder = nullptr;
    PictureButton *Image_openfolder = nullptr;
    QLabel *Label_openfolder = nullptr;
    PictureButton *Image_convert = nullptr;
    QLabel *Label_convert = nullptr;
    QTimer *Timer1 = nullptr;
    QFileDialog *OpenDialog1 = nullptr;
    // The add button's drop-down: photos by the file dialog, or a folder with its sub-folders.
    QMenu *Menu_add = nullptr;
    QAction *Action_addPhotos = nullptr;
    QAction *Action_addFolder = nullptr;

    // Adds rows for the paths, checked. With tests, only HEIC paths not yet listed are
    // added; the first fill takes the handed-over list as it is.
    void AddFilesToList(const QStringList &paths, bool withTests);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool MayGoHome() override;

private:
    void LoadCaptions();
    // The conversion settings as the controls show them.
    ConvertSettings ShownSettings() const;
    void ChoosePreset(Preset preset);
    void ShowPreset();
    void Timer1Timer();
    void Image_addClick(PictureButton *sender);
    void Image_check_selectedClick();
    void Image_checkClick();
    void ShowPdfChoices();
    void Edit_qualityChange();
    void CheckToggled(bool checked, qint64 bytes);
    void RewriteTotals();
    void SortBy(int column);
    void MoveCurrentRow(int step);
    // The status column shows while some row says why a batch left it.
    void ShowStatusColumn();
    bool OutputFolderExists() const;

    void AddByDialog();
    void AddFolderByDialog();
    // Greys the folder field and its button while outputs go beside their photos.
    void ShowBesideChoice();
    // Fades the quality while the format has none.
    void ShowFormatChoice();
    void DeleteChecked();
    void ClearAll();
    void StepQuality(int step);
    // The large preview of the row's photo, stepping through the listed photos.
    void ViewPhoto(int row);
    void SelectFolder();
    void OpenOutputFolder();
    void Start();
    // After a batch: the list holds just the photos it left, failed or not started, each
    // with why.
    void ListAgain(const QStringList &batch, const QStringList &notStarted);

    // The checked rows' size, kept exactly; totalSizeMB is made from it.
    qint64 m_checkedBytes = 0;
    bool m_choosingPreset = false;
    bool m_showingPreset = false;
    QString m_sumCaption;
    QString m_sumOfListedCaption;
};
