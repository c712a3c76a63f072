/*
 * Runs the page that converts one chosen photo to a JPEG, with a preview, a size estimate and the
 * conversion itself. A one-shot timer starts the preview on a shared one-thread pool. When it
 * finishes, the preview's file size becomes the first estimate. After that, each settings change
 * increments m_generation and restarts a debounce timer, which runs one background size estimate
 * at a time; results made for an older generation are dropped. Start converts on the GUI thread
 * using the shared options, fills the run's tallies, shows the finish dialog and asks to move on.
 */
#include "single/Unit_frame_single_convert.h"

#include "app/Option.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_photo_view.h"
#include "convert/FileNames.h"
#include "convert/PhotoConversion.h"
#include "convert/PhotoGlance.h"
#include "convert/PictureFile.h"
#include "i18n/Language.h"
#include "shell/Navigation.h"
#include "shell/PictureButton.h"
#include "shell/PictureCheckBox.h"
#include "shell/SizeLimitBox.h"
#include "shell/Skin.h"
#include "shell/Unit_dlg_open_folder.h"
#include "shell/Unit_dlg_select_output_folder.h"
#include "single/PreviewArea.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QColor kQualityGrey(128, 128, 128);

// A busy pointer over the whole program for as long as it lives.
class BusyCursor
{
public:
    // Override cursors stack, so every constructor call must be matched by exactly one restore;
    // copying is deleted so no second restore can happen.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Long enough for a drag of the slider to end before the photo is converted again.
constexpr int kEstimateDelayMs = 400;

// An empty path is rejected before it reaches QFileInfo, and a folder does not count as a file.
bool IsExistingFile(const QByteArray &path)
{
    return !path.isEmpty() && QFileInfo(QFile::decodeName(path)).isFile();
}

} // namespace

TFrame_single_convert::TFrame_single_convert(QWidget *owner, const QString &name) : TFrameBase(owner)
{
    // Double-clicks on the preview area reach eventFilter through the filter installed below.
    Image1 = new PreviewArea(this);
    Image1->setGeometry(118, 150, 217, 281);
    Image1->SetBackColour(QColor(QRgb(theOption->previewBackColor)));
    // The chosen photo's name under its preview, whole in its tooltip.
    Label_photo = MakeLabel(this, QRect(118, 437, 217, 18), 13, false, Qt::AlignHCenter | Qt::AlignTop);
    // A long name is elided in the middle, so its start and its extension both stay visible; the
    // full path is in the tooltip.
    const QString photo = QFile::decodeName(theOption->singleFile);
    Label_photo->setText(QFontMetrics(Label_photo->font())
                             .elidedText(QFileInfo(photo).fileName(), Qt::ElideMiddle, Label_photo->width()));
    Label_photo->setToolTip(photo);
    SetTextColour(Label_photo, clSkinGrey);
    Label_pixels = MakeLabel(this, QRect(118, 456, 217, 18), 12, false, Qt::AlignHCenter | Qt::AlignTop);
    SetTextColour(Label_pixels, clSkinGrey);
    // Stays hidden until ShowProblem fills it and raises it over the preview area.
    Label_problem = MakeLabel(this, QRect(128, 200, 197, 150), 13, false, Qt::AlignCenter);
    Label_problem->setWordWrap(true);
    SetTextColour(Label_problem, QColor(200, 40, 40));
    Label_problem->hide();
    Image1->installEventFilter(this);

    Label_L1 = MakeLabel(this, QRect(488, 163, 273, 23), 16);
    Label_L2 = MakeLabel(this, QRect(488, 192, 129, 23), 16);

    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setGeometry(616, 197, 163, 15);
    // The range matches the qBound applied to the stored quality further down.
    TrackBar1->setRange(0, 100);
    TrackBar1->setPageStep(10);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    TrackBar1->setCursor(Qt::PointingHandCursor);
    // With the keyboard's focus the handle wears the focus mark's dark green ring.
    TrackBar1->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
                       "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                       "QSlider::handle:horizontal { width: 10px; margin: -3px 0; border-radius: 5px; background: %2; }"
                       "QSlider::handle:horizontal:focus { width: 9px; margin: -4px 0; border-radius: 6px;"
                       " border: 2px solid %3; }")
            .arg(Css(clSkinHandle), Css(clSkinGreen), Css(clSkinFocus)));
    connect(TrackBar1, &QSlider::valueChanged, this, &TFrame_single_convert::TrackBar1Change);

    Label_quality = new QLabel(this);
    Label_quality->setFont(SkinFont(13));
    Label_quality->setTextFormat(Qt::PlainText);
    Label_quality->move(784, 195);
    SetTextColour(Label_quality, kQualityGrey);
    Label_estimate = MakeLabel(this, QRect(616, 214, 240, 16), 12);
    SetTextColour(Label_estimate, kQualityGrey);

    Label_limit = MakeLabel(this, QRect(488, 232, 129, 23), 16);
    Box_limit = new SizeLimitBox(this);
    PlaceDropDown(Box_limit, QRect(616, 233, 110, 22));
    // The limit is written to the options straight away, and the estimate is redone.
    connect(Box_limit, &SizeLimitBox::BytesChanged, this, [this](qint64 bytes) {
        theOption->maxBytes = bytes;
        SettingsChanged();
    });

    Image_check = new PictureCheckBox(this);
    Image_check->PlacePicture(QRect(488, 262, 12, 12));
    connect(Image_check, &PictureCheckBox::clicked, this, [this] {
        Image_checkClick();
        SettingsChanged();
    });
    Label_L3 = MakeLabel(this, QRect(506, 256, 190, 23), 16);
    Image_check_location = new PictureCheckBox(this);
    Image_check_location->PlacePicture(QRect(488, 286, 12, 12));
    // The location choice is only stored; unlike the other choices it does not start a new
    // estimate.
    connect(Image_check_location, &PictureCheckBox::clicked, this,
            [this] { theOption->removeLocation = Image_check_location->IsChecked(); });
    Label_location = MakeLabel(this, QRect(506, 280, 290, 23), 16);
    Label_colours = MakeLabel(this, QRect(488, 304, 110, 23), 16);
    ComboBox_colours = new QComboBox(this);
    PlaceDropDown(ComboBox_colours, QRect(600, 304, 200, 22));
    // Index 0: as in the photo, 1: sRGB; the words come from the language file.
    ComboBox_colours->addItems({QString(), QString()});
    connect(ComboBox_colours, &QComboBox::currentIndexChanged, this, [this](int index) {
        theOption->toSrgb = index == 1;
        SettingsChanged();
    });
    Image_check_hdr = new PictureCheckBox(this);
    Image_check_hdr->PlacePicture(QRect(700, 262, 12, 12));
    connect(Image_check_hdr, &PictureCheckBox::clicked, this, [this] {
        theOption->keepHdr = Image_check_hdr->IsChecked();
        SettingsChanged(); // the estimate's size counts the gain map
    });
    Label_hdr = MakeLabel(this, QRect(718, 256, 138, 23), 16);
    Image_check_beside = new PictureCheckBox(this);
    Image_check_beside->PlacePicture(QRect(488, 334, 12, 12));
    connect(Image_check_beside, &PictureCheckBox::clicked, this, [this] {
        // The folder controls are greyed out or enabled again to match.
        theOption->saveBeside = Image_check_beside->Tag() == 1;
        ShowBesideChoice();
    });
    Label_beside = MakeLabel(this, QRect(506, 328, 290, 23), 16);
    Label_L4 = MakeLabel(this, QRect(488, 357, 140, 23), 16);

    Edit_folder = new QLineEdit(this);
    Edit_folder->setGeometry(493, 386, 210, 22);
    // Read-only: the text changes only through SelectFolder, and it is empty until a folder is
    // picked.
    Edit_folder->setReadOnly(true);
    Edit_folder->setFrame(false);
    Edit_folder->setFont(SkinFont(13));
    Edit_folder->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid transparent; background: transparent; }"
                                              "QLineEdit:focus { border-color: %1; }")
                                   .arg(Css(clSkinFocus)));

    Image_selectfolder = new PictureButton(QStringLiteral("location"), this);
    Image_selectfolder->setGeometry(711, 383, 45, 26);
    Image_openfolder = new PictureButton(QStringLiteral("openfolder"), this);
    Image_openfolder->setGeometry(762, 383, 83, 26);
    // At the size the other open-folder buttons use: at 14 pixels the text ran into the
    // rounded ends of the button.
    Label_openfolder = MakeLabel(this, QRect(762, 388, 83, 18), 13, false, Qt::AlignHCenter | Qt::AlignTop);
    Image_openfolder->AttachLabel(Label_openfolder, PictureButton::LabelColour::FollowsState);
    Image_convert = new PictureButton(QStringLiteral("start"), this);
    Image_convert->setGeometry(488, 441, 140, 40);
    Label_convert = MakeLabel(this, QRect(492, 447, 133, 30), 20, false, Qt::AlignCenter);
    Image_convert->AttachLabel(Label_convert, PictureButton::LabelColour::FollowsState);
    // The three buttons share one handler, which picks the action by comparing the sender.
    for (PictureButton *button : {Image_selectfolder, Image_openfolder, Image_convert})
        connect(button, &PictureButton::clicked, this, [this, button] { Image_openfolderClick(button); });

    // These finished signals are the only way the two background jobs report back.
    connect(&m_preview, &QFutureWatcher<Preview>::finished, this, &TFrame_single_convert::PreviewBuilt);
    connect(&m_estimate, &QFutureWatcher<Estimate>::finished, this, &TFrame_single_convert::EstimateMade);
    // Single-shot, and every start restarts the countdown. A series of changes, such as a slider
    // drag, therefore gives one estimate 400 ms after the last change.
    Timer_estimate = new QTimer(this);
    Timer_estimate->setSingleShot(true);
    Timer_estimate->setInterval(kEstimateDelayMs);
    connect(Timer_estimate, &QTimer::timeout, this, &TFrame_single_convert::EstimateNow);
    // The first tick comes only after the constructor has returned and the event loop runs.
    // Timer1Timer stops the timer, so the preview is started exactly once.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &TFrame_single_convert::Timer1Timer);
    Timer1->start();

    // This runs before the check boxes get their tags from the options, so the re-applied pictures
    // are refreshed again by the SetTag calls below.
    LoadSkin(); // its captions too
    setObjectName(name);
    NavMessage = WM_LEAVE_SINGLE_CONVERT;
    // Keyboard focus moves through the settings in this order, ending on the convert button.
    SetTabChain({TrackBar1, Box_limit, Image_check, Image_check_hdr, Image_check_location, ComboBox_colours,
                 Image_check_beside, Edit_folder, Image_selectfolder, Image_openfolder, Image_convert});
    Image_home->show();
    Label_home->show();
    // A stored quality outside 0..100 is clamped. For example, 140 becomes 100.
    TrackBar1->setValue(qBound(0, theOption->quality, 100));
    // The slider starts at 0, so setValue emits nothing when the stored quality is also 0. The
    // direct call makes sure the number label is set anyway.
    TrackBar1Change(TrackBar1->value()); // also when the position did not move
    Image_check->SetTag(theOption->exif ? 1 : 0);
    Image_check_location->SetTag(theOption->removeLocation ? 1 : 0);
    ComboBox_colours->setCurrentIndex(theOption->toSrgb ? 1 : 0);
    Image_check_hdr->SetTag(theOption->keepHdr ? 1 : 0);
    Image_check_beside->SetTag(theOption->saveBeside ? 1 : 0);
    Box_limit->SetBytes(theOption->maxBytes);
    ShowBesideChoice();
    // The field starts empty, so Start and the open-folder button show the notice until a folder
    // is chosen.
    Edit_folder->clear();
}

TFrame_single_convert::~TFrame_single_convert()
{
    // A preview that has not started yet is not built at all; one under way finishes on
    // its thread, and its result goes nowhere since the watcher goes with this page.
    m_preview.disconnect(this);
    m_preview.future().cancel();
    m_estimate.disconnect(this);
    m_estimate.future().cancel();
}

// Both the preview and the estimates run through this pool, so each visit to the page shares the
// same single thread. A new page's preview waits until an earlier page's job has finished with the
// preview file.
QThreadPool *TFrame_single_convert::PreviewPool(QWidget *page)
{
    QWidget *home = page->window();
    const QString name = QStringLiteral("previewPool");
    // Only direct children of the window are searched, so the pool is found by its object name and
    // is created at most once per window.
    if (auto *pool = home->findChild<QThreadPool *>(name, Qt::FindDirectChildrenOnly))
        return pool;
    auto *pool = new QThreadPool(home);
    pool->setObjectName(name);
    pool->setMaxThreadCount(1);
    return pool;
}

void TFrame_single_convert::LoadSkin()
{
    Option::LoadBitmapResource(Image_back, QStringLiteral("PngImage_5"));
    TFrameBase::LoadSkin();
    Image_openfolder->ShowNormal();
    Image_selectfolder->ShowNormal();
    Image_convert->ShowNormal();
    // Re-setting each tag to its own value redraws the check box picture in the new skin.
    Image_check->SetTag(Image_check->Tag()); // its picture, for the state it has
    Image_check_location->SetTag(Image_check_location->Tag());
    Image_check_hdr->SetTag(Image_check_hdr->Tag());
    Image_check_beside->SetTag(Image_check_beside->Tag());
    LoadCaptions();
}

void TFrame_single_convert::LoadCaptions()
{
    // Every caption falls back to an empty string when its key is missing.
    const QString path = LanguageFilePath(theOption->lang);
    const QString section = QStringLiteral("convert_single_pic");
    const QString button = QStringLiteral("button");
    Label_caption->setText(ReadCaption(section, QStringLiteral("L0"), QString(), path));
    Label_L1->setText(ReadCaption(section, QStringLiteral("L1"), QString(), path));
    Label_L2->setText(ReadCaption(section, QStringLiteral("L2"), QString(), path));
    Label_L3->setText(ReadCaption(section, QStringLiteral("L3"), QString(), path));
    Label_L4->setText(ReadCaption(section, QStringLiteral("L4"), QString(), path));
    Label_openfolder->setText(ReadCaption(button, QStringLiteral("OpenFolder"), QString(), path));
    Label_convert->setText(ReadCaption(button, QStringLiteral("Start"), QString(), path));
    Image_check->setAccessibleName(Label_L3->text());
    Label_location->setText(ReadCaption(section, QStringLiteral("NoLocation"), QString(), path));
    Image_check_location->setAccessibleName(Label_location->text());
    Label_colours->setText(ReadCaption(section, QStringLiteral("Colours"), QString(), path));
    ComboBox_colours->setItemText(0, ReadCaption(section, QStringLiteral("ColoursPhoto"), QString(), path));
    ComboBox_colours->setItemText(1, ReadCaption(section, QStringLiteral("ColoursSrgb"), QString(), path));
    ComboBox_colours->setAccessibleName(Label_colours->text());
    Label_hdr->setText(ReadCaption(section, QStringLiteral("KeepHdr"), QString(), path));
    Image_check_hdr->setAccessibleName(Label_hdr->text());
    Label_beside->setText(ReadCaption(section, QStringLiteral("SaveBeside"), QString(), path));
    Label_limit->setText(ReadCaption(section, QStringLiteral("LargestFile"), QString(), path));
    Box_limit->setAccessibleName(Label_limit->text());
    const QString batchSection = QStringLiteral("batch_settings");
    // The size box's unit words come from the batch settings section, and its numbers use the
    // language's locale.
    Box_limit->SetCaptions(ReadCaption(section, QStringLiteral("SizeOff"), QString(), path),
                           ReadCaption(batchSection, QStringLiteral("Kilobytes"), QString(), path),
                           ReadCaption(batchSection, QStringLiteral("Megabytes"), QString(), path),
                           LanguageLocale(theOption->lang));
    Image_check_beside->setAccessibleName(Label_beside->text());
    // A shown estimate is reworded in the new language; -1 means there is none to show.
    if (m_estimatedBytes >= 0)
        ShowEstimate(m_estimatedBytes);
    // The pixel size is shown only once a preview picture exists.
    if (Image1->HasPicture())
        Label_pixels->setText(ReadCaption(section, QStringLiteral("PixelSize"), QString(), path)
                                  .arg(Image1->PhotoSize().width())
                                  .arg(Image1->PhotoSize().height()));
    Image_selectfolder->setAccessibleName(ReadCaption(button, QStringLiteral("ChooseFolder"), QString(), path));
    SetTextColour(Label_openfolder, clSkinGreen);
    SetTextColour(Label_convert, clSkinGreen);
    for (QLabel *label :
         {Label_L1, Label_L2, Label_limit, Label_L3, Label_L4, Label_location, Label_hdr, Label_colours, Label_beside})
        SetTextColour(label, clSkinGrey);
}

void TFrame_single_convert::Timer1Timer()
{
    // The timer is stopped so this runs once per page.
    Timer1->stop();
    const QByteArray photo = theOption->singleFile;
    // Without the file, no preview starts and m_previewDone stays false. SettingsChanged then
    // never schedules an estimate.
    if (!IsExistingFile(photo))
        return;
    // The preview is written to a fixed name in the temp folder. That is why the pool allows only
    // one job at a time.
    const QByteArray previewPath = QFile::encodeName(theOption->tempDir) + "preview";
    const uint32_t decoder = theOption->decoderHandle;
    // The preview's size is the first estimate: it is made as the photo will be.
    const ConvertSettings settings = theOption->PhotoSettings();
    const QSizeF area = Image1->size();
    const qreal pixelRatio = Image1->devicePixelRatioF();
    Image1->setCursor(Qt::BusyCursor);
    Label_estimate->setText(ReadCaption(QStringLiteral("convert_single_pic"), QStringLiteral("Estimating"), QString(),
                                        LanguageFilePath(theOption->lang)));
    // The generation is captured before the job starts, so PreviewBuilt can tell whether the
    // settings changed while the preview was being built.
    const int generation = m_generation;
    // Everything the preview needs goes with it by value: it reads nothing shared.
    m_preview.setFuture(QtConcurrent::run(PreviewPool(this), [=]() -> Preview {
        Preview preview;
        preview.outcome = ConvertPhoto(decoder, photo, previewPath, settings);
        if (!preview.outcome.Converted())
            return preview;
        // The size of the written file is the byte count that PreviewBuilt can show as the first
        // estimate.
        preview.bytes = QFileInfo(QFile::decodeName(previewPath)).size();
        const std::unique_ptr<QImage> picture = ReadPictureFile(QFile::decodeName(previewPath));
        // A preview file that cannot be read back still keeps its outcome and bytes. Only the
        // picture stays empty, so the estimate can still be shown.
        if (!picture || picture->isNull())
            return preview;
        preview.picture = PreviewArea::ScaledFor(*picture, area, pixelRatio);
        preview.photoSize = picture->size();
        return preview;
    }));
    // This is set right after setFuture, in the same event-loop turn, so it is in place before the
    // finished slot can run.
    m_previewGeneration = generation;
}

void TFrame_single_convert::PreviewBuilt()
{
    Image1->unsetCursor();
    // The flag is set even when there is no result, so later changes are no longer left to the
    // preview's end.
    m_previewDone = true;
    // A cancelled future, from the destructor, carries no result to read.
    if (m_preview.future().isCanceled() || m_preview.future().resultCount() == 0)
        return;
    const Preview preview = m_preview.result();
    // A photo that does not convert shows its reason, and estimates stop.
    if (!preview.outcome.Converted()) {
        ShowProblem(preview.outcome);
        return;
    }
    if (!preview.picture.isNull()) {
        Image1->SetPicture(preview.picture, preview.photoSize);
        Label_pixels->setText(ReadCaption(QStringLiteral("convert_single_pic"), QStringLiteral("PixelSize"), QString(),
                                          LanguageFilePath(theOption->lang))
                                  .arg(preview.photoSize.width())
                                  .arg(preview.photoSize.height()));
    }
    // The preview is the very JPEG the page's first settings give; later ones are made anew.
    if (m_previewGeneration == m_generation)
        ShowEstimate(preview.bytes);
    else
        EstimateNow();
}

void TFrame_single_convert::ShowProblem(const PhotoOutcome &outcome)
{
    // With this false, SettingsChanged and EstimateNow do nothing more for this page.
    m_decodable = false;
    const QString path = LanguageFilePath(theOption->lang);
    Label_problem->setText(
        ReadCaption(QStringLiteral("convert_single_pic"), QStringLiteral("NotDecoded"), QString(), path)
            .arg(FailureCaption(outcome, path)));
    Label_problem->show();
    Label_problem->raise();
    Label_estimate->clear();
    // -1 keeps LoadCaptions from showing an estimate again.
    m_estimatedBytes = -1;
}

void TFrame_single_convert::SettingsChanged()
{
    // The count is bumped even when no estimate follows, so any result already under way becomes
    // stale.
    ++m_generation;
    if (!m_decodable || !m_previewDone)
        return; // the preview's end starts the estimate
    Label_estimate->setText(ReadCaption(QStringLiteral("convert_single_pic"), QStringLiteral("Estimating"), QString(),
                                        LanguageFilePath(theOption->lang)));
    // A restart while the timer is running delays the estimate further.
    Timer_estimate->start();
}

void TFrame_single_convert::EstimateNow()
{
    if (!m_decodable || !IsExistingFile(theOption->singleFile))
        return;
    // Only one estimate runs at a time. The timer is re-armed, and the next attempt uses the
    // widgets' values at that point.
    if (m_estimate.isRunning()) {
        Timer_estimate->start(); // one at a time; the newest settings follow this one
        return;
    }
    const uint32_t decoder = theOption->decoderHandle;
    const QByteArray photo = theOption->singleFile;
    // The settings are read from the widgets rather than the options. The format is always JPEG.
    ConvertSettings settings;
    settings.format = OutputFormat::Jpeg;
    settings.quality = TrackBar1->value();
    settings.keepExif = Image_check->Tag() == 1;
    settings.toSrgb = ComboBox_colours->currentIndex() == 1;
    settings.maxBytes = Box_limit->Bytes();
    settings.keepHdr = Image_check_hdr->IsChecked();
    // The generation is captured with the job so EstimateMade can drop a result made for older
    // settings.
    const int generation = m_generation;
    m_estimate.setFuture(QtConcurrent::run(PreviewPool(this), [=]() -> Estimate {
        Estimate estimate;
        estimate.generation = generation;
        estimate.outcome = OutputSize(decoder, photo, settings, &estimate.bytes);
        return estimate;
    }));
}

void TFrame_single_convert::EstimateMade()
{
    if (m_estimate.future().isCanceled() || m_estimate.future().resultCount() == 0)
        return;
    const Estimate estimate = m_estimate.result();
    if (!estimate.outcome.Converted()) {
        ShowProblem(estimate.outcome);
        return;
    }
    // A stale result is not shown. The "Estimating" text stays until the estimate for the newest
    // settings arrives.
    if (estimate.generation == m_generation)
        ShowEstimate(estimate.bytes);
}

void TFrame_single_convert::ShowEstimate(qint64 bytes)
{
    m_estimatedBytes = bytes;
    // One decimal with 1024-based units. For example, 1572864 bytes becomes "1.5 MB" before being
    // placed into the caption's %1.
    const QString size = QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    Label_estimate->setText(ReadCaption(QStringLiteral("convert_single_pic"), QStringLiteral("Estimate"), QString(),
                                        LanguageFilePath(theOption->lang))
                                .arg(size));
}

void TFrame_single_convert::ViewPhoto()
{
    const QString photo = QFile::decodeName(theOption->singleFile);
    if (photo.isEmpty())
        return;
    // The viewer opens modally on the original photo, not on the preview JPEG.
    TForm_photo_view view(window(), {photo}, 0);
    view.exec();
}

bool TFrame_single_convert::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left double-click on the preview is handled and consumed; every other event goes to
    // the base filter.
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        ViewPhoto();
        return true;
    }
    return TFrameBase::eventFilter(watched, event);
}

void TFrame_single_convert::TrackBar1Change(int position)
{
    Label_quality->setText(QString::number(position));
    // The label was only moved, never given a size, so it is resized to fit. For example, "5" and
    // "100" need different widths.
    Label_quality->adjustSize();
    // The guard skips the estimate while the estimate label does not exist yet.
    if (Label_estimate)
        SettingsChanged();
}

void TFrame_single_convert::Image_checkClick()
{
    // The check box has flipped its Tag and picture already.
    theOption->exif = Image_check->IsChecked();
}

void TFrame_single_convert::Image_openfolderClick(PictureButton *sender)
{
    if (sender == Image_selectfolder)
        SelectFolder();
    else if (sender == Image_openfolder)
        OpenOutputFolder();
    else if (sender == Image_convert)
        Start();
}

void TFrame_single_convert::SelectFolder()
{
    const QString shown = Edit_folder->text();
    // The dialog opens in the shown folder only when it still exists; otherwise it opens in its
    // default place.
    const QString start = !shown.isEmpty() && QFileInfo(shown).isDir() ? shown : QString();
    const QString folder = QFileDialog::getExistingDirectory(
        window(), QStringLiteral("Save Folder"), start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Cancelling the dialog returns an empty string, and then the field and the option are left as
    // they were.
    if (folder.isEmpty())
        return;
    Edit_folder->setText(folder);
    theOption->outputDir = folder;
}

QString TFrame_single_convert::ExistingOutputFolder()
{
    const QString folder = Edit_folder->text();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    // The notice is modal, and the empty return tells the caller to stop.
    TForm_Dlg_select_output_folder notice(window());
    notice.exec();
    return {};
}

void TFrame_single_convert::OpenOutputFolder()
{
    const QString folder = ExistingOutputFolder();
    if (!folder.isEmpty())
        OpenFolderOrTell(window(), folder);
}

void TFrame_single_convert::ShowBesideChoice()
{
    // A tag of 1 means the JPEG is saved beside the photo, so the folder field, its button and its
    // heading are disabled.
    const bool beside = Image_check_beside->Tag() == 1;
    Edit_folder->setEnabled(!beside);
    Image_selectfolder->setEnabled(!beside);
    Label_L4->setEnabled(!beside);
}

void TFrame_single_convert::Start()
{
    // Beside the photo no folder is asked for; one that cannot be written is the photo's failure.
    const bool beside = Image_check_beside->Tag() == 1;
    // Beside the photo, the folder is the photo's own and no notice is shown. Otherwise a missing
    // folder shows the notice and gives an empty result.
    const QByteArray folder = beside ? FolderOf(theOption->singleFile) : PathBytes(ExistingOutputFolder());
    // Nothing is converted without a folder, or when the photo has gone since it was chosen.
    if (folder.isEmpty() || !IsExistingFile(theOption->singleFile))
        return;
    const QByteArray output = Option::OutputPath(folder, theOption->JpegName(theOption->singleFile));
    // The slider's value is written to the options here because the conversion below reads its
    // settings from them.
    theOption->quality = TrackBar1->value();
    theOption->totalCount = 1;
    PhotoOutcome outcome;
    {
        const BusyCursor busy;
        theOption->DecodeToJpeg(theOption->singleFile, output, &outcome);
    }
    // The counts and lists are reset to describe a run of exactly one photo: one success or one
    // failure, with the failure and any fit-to-size scaling recorded against it.
    theOption->succeededCount = outcome.Converted() ? 1 : 0;
    theOption->failedCount = outcome.Converted() ? 0 : 1;
    theOption->failedPhotos.clear();
    theOption->notedPhotos.clear();
    if (!outcome.Converted())
        theOption->failedPhotos << FailedPhoto{theOption->singleFile, outcome};
    theOption->scaledPhotos.clear();
    if (outcome.ScaledToFit())
        theOption->scaledPhotos << ScaledPhoto{theOption->singleFile, outcome.scaledWidth, outcome.scaledHeight};
    theOption->notConvertedCount = 0;
    {
        TForm_batch_convert_progress_finish finish(this);
        // Only when saving beside the photo is the dialog given the photo's folder to open.
        if (beside)
            finish.SetFolderToOpen(PathText(folder));
        finish.exec();
    }
    // This is sent after the modal dialog closes, so the page leaves only once the result has been
    // seen.
    SendNavMessage(NavMessage, NAV_NEXT); // the main window disposes of this page
}
