/*
 * Builds the batch page: a list of photos, a BatchFileModel shown in a QTreeView with tick boxes,
 * beside the conversion settings, each of which is copied into theOption as it changes. The count
 * and bytes of the ticked rows are kept in theOption->totalCount and m_checkedBytes. Adding,
 * ticking, tick-all, delete, clear and ListAgain update them, and RewriteTotals shows them. After
 * every settings change ShowPreset matches the shown settings to a preset, while ChoosePreset
 * writes one into the controls. Start copies the settings into theOption, runs the progress dialog
 * and then the finish dialog, and either lists the photos left behind again or moves to the next
 * page.
 */
#include "batch/Unit_frame_batch_convert.h"

#include "app/Option.h"
#include "batch/BatchFileModel.h"
#include "batch/ThumbnailCache.h"
#include "batch/Unit_batch_convert_progress.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_frame_batch_select.h"
#include "batch/Unit_photo_view.h"
#include "convert/FileNames.h"
#include "convert/OutputFormat.h"
#include "convert/PhotoOutcome.h"
#include "convert/Presets.h"
#include "i18n/Language.h"
#include "shell/HeicOpenDialog.h"
#include "shell/Navigation.h"
#include "shell/PictureButton.h"
#include "shell/PictureCheckBox.h"
#include "shell/SizeLimitBox.h"
#include "shell/Skin.h"
#include "shell/Unit_dlg_check_files.h"
#include "shell/Unit_dlg_clearall.h"
#include "shell/Unit_dlg_delete.h"
#include "shell/Unit_dlg_leave_list.h"
#include "shell/Unit_dlg_open_folder.h"
#include "shell/Unit_dlg_select_output_folder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace {

// One photo at a time, so a stop or pause leaves the photos after the one under way
// untouched, as the progress dialog shows them. Two at once were measured at 0.93 of the
// time on eight 12 MP phone photos (two cores, busy machine): each photo's tiles already
// take both cores.
constexpr int kPhotosAtOnce = 1;

// Thin, flat scroll bars and a plain white list, in the skin's colours. The focus mark
// frames the whole list; its rows show where the current one is by their selection.
QString ListStyle()
{
    // The placeholders are filled in the order of the arg call; %1, the text colour, is used for
    // both the text and the selected rows' text.
    return QStringLiteral(
               "QTreeView { background: white; background-clip: padding; border: 2px solid transparent;"
               " outline: none; color: %1; selection-background-color: %2; selection-color: %1; }"
               "QTreeView:focus { border-color: %3; }"
               "QScrollBar:vertical { background: %4; width: 10px; margin: 0; }"
               "QScrollBar:horizontal { background: %4; height: 10px; margin: 0; }"
               "QScrollBar::handle:vertical { background: %5; min-height: 24px; border-radius: 4px; margin: 1px; }"
               "QScrollBar::handle:horizontal { background: %5; min-width: 24px; border-radius: 4px; margin: 1px; }"
               "QScrollBar::handle:hover { background: %6; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
               "QTreeView::indicator { width: 12px; height: 12px; }"
               "QTreeView::indicator:checked { image: url(:/skin/check1.png); }"
               "QTreeView::indicator:unchecked { image: url(:/skin/check2.png); }"
               "QHeaderView { background: transparent; }"
               "QHeaderView::section { background: transparent; color: %7; border: none;"
               " border-right: 1px solid %8; border-bottom: 1px solid %8; padding: 0 4px 0 8px; }")
        .arg(Css(clSkinText), Css(clSkinSelection), Css(clSkinFocus), Css(clSkinTrack), Css(clSkinHandle),
             Css(clSkinGreen), Css(clSkinGrey), Css(clSkinLine));
}

// A field without a frame of its own; the keyboard focus draws one.
QString EditStyle()
{
    // The border has the field's own colour, so no frame shows until the focus recolours it; being
    // 2 pixels either way, the text does not move.
    return QStringLiteral("QLineEdit { background: %1; border: 2px solid %1; color: %2; padding: 0 1px; }"
                          "QLineEdit:focus { border-color: %3; }")
        .arg(Css(clSkinField), Css(clSkinText), Css(clSkinFocus));
}

// The longest sides offered, beside the photo as it is.
constexpr int kLongestSides[] = {4096, 3840, 2048, 1920, 1280, 1024};

QString MenuStyle()
{
    // Matches the list's colours, with the skin's green for the highlighted entry.
    return QStringLiteral("QMenu { background: white; border: 1px solid %1; padding: 2px; color: %2; }"
                          "QMenu::item { padding: 4px 18px; }"
                          "QMenu::item:selected { background: %3; color: white; }")
        .arg(Css(clSkinLine), Css(clSkinText), Css(clSkinGreen));
}

} // namespace

TFrame_batch_convert::TFrame_batch_convert(QWidget *owner, const QString &name) : TFrameBase(owner)
{
    // Makes a bar button with a label of fixed colour; the label is handed back through labelOut
    // for LoadCaptions to fill.
    const auto barButton = [this](const char *baseName, const QRect &picture, const QRect &label, QLabel **labelOut) {
        auto *button = new PictureButton(QLatin1String(baseName), this);
        button->setGeometry(picture);
        *labelOut = MakeLabel(this, label, 14);
        button->AttachLabel(*labelOut, PictureButton::LabelColour::Fixed);
        return button;
    };
    Image_add = barButton("addHEIC", QRect(29, 51, 124, 28), QRect(55, 56, 83, 18), &Label_add);
    Image_del = barButton("delete", QRect(158, 51, 114, 28), QRect(189, 56, 83, 18), &Label_del);
    Image_clear = barButton("clear", QRect(278, 51, 114, 28), QRect(310, 56, 83, 18), &Label_clear);

    Image_check_selected = new PictureCheckBox(this);
    Image_check_selected->PlacePicture(QRect(11, 104, 12, 12));
    connect(Image_check_selected, &PictureCheckBox::clicked, this, [this] { Image_check_selectedClick(); });
    Label_name = MakeLabel(this, QRect(56, 100, 99, 18), 13);
    Label_size = MakeLabel(this, QRect(173, 100, 128, 18), 13);
    Label_dir = MakeLabel(this, QRect(325, 100, 294, 18), 13);

    // Every row added later is ticked: AddFilesToList and ListAgain count each added row into the
    // ticked totals.
    ListModel = new BatchFileModel(theOption->decoderHandle, this);
    // Every tick or untick in the model moves the totals by one photo and its bytes.
    connect(ListModel, &BatchFileModel::CheckToggled, this,
            [this](bool checked, qint64 bytes) { CheckToggled(checked, bytes); });
    ListView1 = new QTreeView(this);
    // The list's own header takes the place of the three titles, so the user can widen a
    // column by dragging its edge.
    ListView1->setGeometry(4, 94, 615, 457);
    ListView1->setModel(ListModel);
    ListView1->setStyleSheet(ListStyle());
    ListView1->setFont(SkinFont(12));
    ListView1->setFrameShape(QFrame::NoFrame);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setItemsExpandable(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setTextElideMode(Qt::ElideMiddle);
    // Key presses are watched on the view, and drags on its viewport, where the drop events
    // arrive.
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);
    // After the list, so it goes after it too: its threads are waited for while the list
    // can no longer ask.
    Thumbnails = new ThumbnailCache(theOption->decoderHandle, devicePixelRatioF(), this);
    // The caption function reads the language path on each call, so the reasons follow a change of
    // language.
    ListModel->SetThumbnails(Thumbnails, [](const PhotoOutcome &outcome) {
        return FailureCaption(outcome, LanguageFilePath(theOption->lang));
    });
    ListView1->setIconSize(QSize(ThumbnailCache::kSide, ThumbnailCache::kSide));
    // A double click on any column but the tick column opens the viewer at that row.
    connect(ListView1, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.column() != BatchFileModel::CheckColumn)
            ViewPhoto(index.row());
    });

    Label_sum = MakeLabel(this, QRect(16, 551, 600, 18), 13);

    Label_L4 = MakeLabel(this, QRect(656, 58, 203, 18), 15, true);
    // The titles take the room up to their fields, for the longer words of some languages.
    Label_preset = MakeLabel(this, QRect(656, 88, 72, 18), 13);
    // Its items are added empty below, in Preset order, and named in LoadCaptions.
    ComboBox_preset = new QComboBox(this);
    PlaceDropDown(ComboBox_preset, QRect(729, 85, 130, 22));
    // The index is the Preset number, Custom last; the words come from the language file.
    for (int each = 0; each <= int(Preset::Custom); ++each)
        ComboBox_preset->addItem(QString());
    // The six format items must stay in OutputFormat order, because ShownSettings and ChoosePreset
    // convert index and format straight into each other.
    Label_L5 = MakeLabel(this, QRect(656, 112, 60, 18), 13);
    ComboBox_format = new QComboBox(this);
    PlaceDropDown(ComboBox_format, QRect(717, 109, 124, 22));
    ComboBox_format->setEditable(false);
    // The two PDF entries, WebP and AVIF take their words from the language file; the index
    // is the OutputFormat number.
    ComboBox_format->addItems(
        {QStringLiteral("jpg/jpeg"), QStringLiteral("png"), QString(), QString(), QString(), QString()});

    Label_L6 = MakeLabel(this, QRect(656, 137, 64, 18), 13);
    Edit_quality = new QLineEdit(this);
    Edit_quality->setGeometry(721, 137, 91, 21);
    Edit_quality->setFrame(false);
    Edit_quality->setFont(SkinFont(13));
    Edit_quality->setStyleSheet(EditStyle());
    // At most nine digits, so toInt always fits in an int; Edit_qualityChange then keeps the value
    // between 1 and 100.
    Edit_quality->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), Edit_quality));
    Image_up = new PictureButton(QStringLiteral("up"), this);
    Image_up->setGeometry(818, 136, 23, 12);
    Image_down = new PictureButton(QStringLiteral("down"), this);
    Image_down->setGeometry(818, 147, 23, 12);

    Label_longest = MakeLabel(this, QRect(656, 164, 100, 18), 13);
    ComboBox_longest = new QComboBox(this);
    PlaceDropDown(ComboBox_longest, QRect(757, 161, 84, 22));
    // The first entry, the photo as it is, takes its word from the language file.
    ComboBox_longest->addItem(QString(), 0);
    // Each side is kept as the item's data; 0, the first item's data, means the photo's own size.
    for (const int side : kLongestSides)
        ComboBox_longest->addItem(QStringLiteral("%1 px").arg(side), side);

    Label_limit = MakeLabel(this, QRect(656, 188, 100, 18), 13);
    Box_limit = new SizeLimitBox(this);
    PlaceDropDown(Box_limit, QRect(757, 185, 84, 22));
    // The limit goes into theOption as soon as it changes, not only at Start.
    connect(Box_limit, &SizeLimitBox::BytesChanged, this, [](qint64 bytes) { theOption->maxBytes = bytes; });

    Label_pageSize = MakeLabel(this, QRect(656, 212, 85, 18), 13);
    ComboBox_pageSize = new QComboBox(this);
    PlaceDropDown(ComboBox_pageSize, QRect(742, 209, 99, 22));
    // The index is the PageSize number; the words come from the language file.
    ComboBox_pageSize->addItems({QString(), QString(), QString()});
    // max(index, 0) turns the -1 of an empty box into the first page size.
    connect(ComboBox_pageSize, &QComboBox::currentIndexChanged, this,
            [this](int index) { theOption->pageSize = std::max(index, 0); });
    Label_colours = MakeLabel(this, QRect(656, 236, 56, 18), 13);
    ComboBox_colours = new QComboBox(this);
    PlaceDropDown(ComboBox_colours, QRect(713, 233, 146, 22));
    // Index 0: as in the photo, 1: sRGB; the words come from the language file.
    ComboBox_colours->addItems({QString(), QString()});
    connect(ComboBox_colours, &QComboBox::currentIndexChanged, this,
            [this](int index) { theOption->toSrgb = index == 1; });
    // Shares row 212 with the page size; ShowPdfChoices shows one of the two.
    Label_live = MakeLabel(this, QRect(656, 212, 72, 18), 13);
    ComboBox_live = new QComboBox(this);
    PlaceDropDown(ComboBox_live, QRect(729, 209, 130, 22));
    // The index is the LiveMode number.
    ComboBox_live->addItems({QString(), QString(), QString()});
    // The open list is wider than the box, so the longer choices are not cut off.
    ComboBox_live->view()->setMinimumWidth(150);
    connect(ComboBox_live, &QComboBox::currentIndexChanged, this,
            [this](int index) { theOption->live = std::max(index, 0); });
    Edit_pdfName = new QLineEdit(this);
    // Placed beside the open-folder button and shown only for OnePdf.
    Edit_pdfName->setGeometry(746, 438, 113, 22);
    Edit_pdfName->setFrame(false);
    Edit_pdfName->setFont(SkinFont(12));
    Edit_pdfName->setStyleSheet(EditStyle());
    // Connected before any index is set, so the initial format choice already sets up the PDF
    // rows.
    connect(ComboBox_format, &QComboBox::currentIndexChanged, this, [this] { ShowPdfChoices(); });

    // Five rows in the room the skin gives four.
    const auto checkBox = [this](int top, QLabel **label) {
        // The tick rows are 17 pixels apart, at 284, 301, 318, 335, 352 and 369.
        auto *box = new PictureCheckBox(this);
        box->PlacePicture(QRect(657, top + 4, 12, 12));
        *label = MakeLabel(this, QRect(675, top, 184, 18), 13);
        return box;
    };
    Image_check = checkBox(284, &Label_L7);
    connect(Image_check, &PictureCheckBox::clicked, this, [this] { Image_checkClick(); });
    Image_check_location = checkBox(301, &Label_location);
    connect(Image_check_location, &PictureCheckBox::clicked, this,
            [this] { theOption->removeLocation = Image_check_location->Tag() == 1; });
    Image_check_hdr = checkBox(318, &Label_hdr);
    connect(Image_check_hdr, &PictureCheckBox::clicked, this,
            [this] { theOption->keepHdr = Image_check_hdr->Tag() == 1; });
    Image_check_tree = checkBox(335, &Label_tree);
    connect(Image_check_tree, &PictureCheckBox::clicked, this,
            [this] { theOption->keepFolderTree = Image_check_tree->Tag() == 1; });
    Image_check_beside = checkBox(352, &Label_beside);
    // Saving beside the photos also fades the folder controls, which have no use then.
    connect(Image_check_beside, &PictureCheckBox::clicked, this, [this] {
        theOption->saveBeside = Image_check_beside->Tag() == 1;
        ShowBesideChoice();
    });
    // Which images of a file of several, and the depth maps. The index is the number the
    // settings file keeps.
    Label_images = MakeLabel(this, QRect(656, 260, 106, 18), 13);
    ComboBox_images = new QComboBox(this);
    PlaceDropDown(ComboBox_images, QRect(763, 257, 96, 22));
    ComboBox_images->addItems({QString(), QString()});
    // Index 1 means all images of the file; index 0 means only the main one.
    connect(ComboBox_images, &QComboBox::currentIndexChanged, this,
            [this](int index) { theOption->allImages = index == 1; });
    Image_check_depth = checkBox(369, &Label_depth);
    connect(Image_check_depth, &PictureCheckBox::clicked, this,
            [this] { theOption->depthMap = Image_check_depth->Tag() == 1; });
    Label_L8 = MakeLabel(this, QRect(658, 388, 183, 18), 13);
    Edit_folder = new QLineEdit(this);
    Edit_folder->setGeometry(659, 408, 150, 22);
    Edit_folder->setFrame(false);
    // Read-only: the folder changes only through SelectFolder.
    Edit_folder->setReadOnly(true);
    Edit_folder->setFont(SkinFont(12));
    Edit_folder->setStyleSheet(EditStyle());
    Image_selectfolder = new PictureButton(QStringLiteral("location"), this);
    Image_selectfolder->setGeometry(814, 407, 45, 26);
    Image_openfolder = new PictureButton(QStringLiteral("openfolder"), this);
    Image_openfolder->setGeometry(657, 436, 83, 26);
    Label_openfolder = MakeLabel(this, QRect(657, 439, 83, 18), 13, false, Qt::AlignCenter);
    Image_openfolder->AttachLabel(Label_openfolder, PictureButton::LabelColour::FollowsState);
    Image_convert = new PictureButton(QStringLiteral("convert"), this);
    Image_convert->setGeometry(656, 472, 134, 40);
    Label_convert = MakeLabel(this, QRect(657, 479, 133, 30), 20, false, Qt::AlignCenter);
    Image_convert->AttachLabel(Label_convert, PictureButton::LabelColour::FollowsState);

    // The eight buttons share one handler, which tells them apart by the sender it is given.
    for (PictureButton *button :
         {Image_add, Image_del, Image_clear, Image_openfolder, Image_selectfolder, Image_convert, Image_down, Image_up})
        connect(button, &PictureButton::clicked, this, [this, button] { Image_addClick(button); });

    Timer1 = new QTimer(this);
    // A short one-shot delay: Timer1Timer stops the timer first, so the startup files are listed
    // once, after the constructor has returned.
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    OpenDialog1 = MakeHeicOpenDialog(this, QFileDialog::ExistingFiles);
    Menu_add = new QMenu(this);
    Menu_add->setStyleSheet(MenuStyle());
    Menu_add->setFont(SkinFont(13));
    Action_addPhotos = Menu_add->addAction(QString(), this, [this] { AddByDialog(); });
    // Add opens this menu instead of a dialog; each entry runs its own dialog.
    Action_addFolder = Menu_add->addAction(QString(), this, [this] { AddFolderByDialog(); });

    // LoadSkin also loads the captions, so every widget they name must exist before this line.
    LoadSkin(); // its captions too
    setObjectName(name);
    NavMessage = WM_LEAVE_BATCH_CONVERT;
    // The list covers the home button's usual place, so it moves to the free space under
    // the settings, where it can be seen and reached.
    const QPoint homeShift = QPoint(656, 538) - Image_home->pos();
    // The shift moves the home button to (656, 538), and its label moves by the same amount, so
    // the label keeps its place on the button.
    Image_home->move(Image_home->pos() + homeShift);
    Label_home->move(Label_home->pos() + homeShift);
    // The keyboard follows the page from the list buttons, through the list, down the settings to
    // Start.
    SetTabChain({Image_add,
                 Image_del,
                 Image_clear,
                 Image_check_selected,
                 ListView1,
                 ComboBox_preset,
                 ComboBox_format,
                 Edit_quality,
                 Image_up,
                 Image_down,
                 ComboBox_longest,
                 Box_limit,
                 ComboBox_pageSize,
                 ComboBox_live,
                 ComboBox_colours,
                 Image_check,
                 Image_check_location,
                 Image_check_hdr,
                 Image_check_tree,
                 Image_check_beside,
                 ComboBox_images,
                 Image_check_depth,
                 Edit_folder,
                 Image_selectfolder,
                 Image_openfolder,
                 Edit_pdfName,
                 Image_convert});
    // Names get the room: sizes are short.
    ListView1->header()->setStretchLastSection(false);
    // The five visible widths, 40 + 230 + 80 + 110 + 145, add up to 605 of the list's 615 pixels.
    ListView1->header()->setMinimumSectionSize(40);
    ListView1->header()->setSectionResizeMode(BatchFileModel::CheckColumn, QHeaderView::Fixed);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setFixedHeight(29);
    ListView1->header()->setFont(SkinFont(13));
    ListView1->setColumnWidth(BatchFileModel::CheckColumn, 40);
    ListView1->setColumnWidth(BatchFileModel::NameColumn, 230);
    ListView1->setColumnWidth(BatchFileModel::SizeColumn, 80);
    ListView1->setColumnWidth(BatchFileModel::DateColumn, 110);
    ListView1->setColumnWidth(BatchFileModel::PathColumn, 145);
    // The megabyte column is never shown; the status column appears only when a row has a reason,
    // as ShowStatusColumn decides.
    ListView1->setColumnHidden(BatchFileModel::SizeMBColumn, true);
    ListView1->setColumnHidden(BatchFileModel::StatusColumn, true);
    // The date taken stands beside the size.
    ListView1->header()->moveSection(ListView1->header()->visualIndex(BatchFileModel::DateColumn),
                                     ListView1->header()->visualIndex(BatchFileModel::SizeColumn) + 1);
    // A click on a title sorts by that column, a second one the other way round.
    ListView1->header()->setSectionsClickable(true);
    // The arrow starts on whatever column and order the model is sorted by.
    ListView1->header()->setSortIndicatorShown(true);
    ListView1->header()->setSortIndicator(ListModel->SortColumn(), ListModel->SortOrder());
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
    // When the model drops its sort, the header shows no arrow (column -1).
    connect(ListModel, &BatchFileModel::SortDropped, this,
            [this] { ListView1->header()->setSortIndicator(-1, Qt::AscendingOrder); });
    for (QLabel *title : {Label_name, Label_size, Label_dir})
        title->hide();
    // Lies over the header's tick column, so it has to be raised above the list to be clicked.
    Image_check_selected->raise(); // over the header of the check column
    // Emptied here; Timer1 adds the startup files and counts them again.
    theOption->totalCount = 0;
    theOption->totalSizeMB = 0;
    m_checkedBytes = 0;
    Edit_folder->setText(theOption->outputDir);
    Label_sum->clear();
    Image_check->SetTag(theOption->exif ? 1 : 0);
    Image_check_location->SetTag(theOption->removeLocation ? 1 : 0);
    Image_check_hdr->SetTag(theOption->keepHdr ? 1 : 0);
    // A stored value out of range falls to the nearest valid entry.
    ComboBox_pageSize->setCurrentIndex(std::clamp(theOption->pageSize, 0, 2));
    ComboBox_colours->setCurrentIndex(theOption->toSrgb ? 1 : 0);
    ComboBox_live->setCurrentIndex(std::clamp(theOption->live, 0, 2));
    Edit_pdfName->clear();
    Image_check_tree->SetTag(theOption->keepFolderTree ? 1 : 0);
    Image_check_beside->SetTag(theOption->saveBeside ? 1 : 0);
    ComboBox_images->setCurrentIndex(theOption->allImages ? 1 : 0);
    Image_check_depth->SetTag(theOption->depthMap ? 1 : 0);
    ShowBesideChoice();
    ShowPdfChoices();
    // findData gives -1 for a side that is not offered, which falls to the first entry, the photo
    // as it is.
    ComboBox_longest->setCurrentIndex(qMax(0, ComboBox_longest->findData(theOption->maxSide)));
    Box_limit->SetBytes(theOption->maxBytes);
    // Connected only after the initial index is set, so setting it does not write back to
    // theOption.
    connect(ComboBox_longest, &QComboBox::currentIndexChanged, this,
            [this] { theOption->maxSide = ComboBox_longest->currentData().toInt(); });
    Edit_quality->setText(QString::number(theOption->quality));
    // Connected after the initial text, for the same reason.
    connect(Edit_quality, &QLineEdit::textChanged, this, [this] { Edit_qualityChange(); });
    ListView1->viewport()->setAcceptDrops(true);
    // The connect at construction time already fires here, so ShowPdfChoices follows the JPEG
    // choice.
    ComboBox_format->setCurrentIndex(0);
    connect(ComboBox_format, &QComboBox::currentIndexChanged, this, [this] { ShowFormatChoice(); });
    ShowFormatChoice();
    // The format box opens on JPEG; a kept preset the other settings still match gives its
    // format back (the settings file restores no PDF by itself).
    if (theOption->preset != Preset::Custom) {
        // Example: with a kept PDF preset, the box shows JPEG at first. kept takes the preset's
        // format, and if the preset still matches with it, the box is set to that format.
        ConvertSettings kept = ShownSettings();
        kept.format = PresetSettings(theOption->preset).format;
        if (PresetMatching(kept) == theOption->preset)
            ComboBox_format->setCurrentIndex(int(kept.format));
    }
    // m_showingPreset is set while ShowPreset writes the box, so showing a match does not apply
    // the preset again; index -1, from an emptied box, is ignored.
    connect(ComboBox_preset, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_showingPreset && index >= 0)
            ChoosePreset(Preset(index));
    });
    // Every setting a preset covers matches the preset again when it changes; the HDR, tree,
    // beside, images and depth choices are not among them.
    for (QComboBox *box : {ComboBox_format, ComboBox_longest, ComboBox_pageSize, ComboBox_colours})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ShowPreset(); });
    connect(Edit_quality, &QLineEdit::textChanged, this, [this] { ShowPreset(); });
    connect(Box_limit, &SizeLimitBox::BytesChanged, this, [this] { ShowPreset(); });
    for (PictureCheckBox *box : {Image_check, Image_check_location})
        connect(box, &PictureCheckBox::clicked, this, [this] { ShowPreset(); });
    ShowPreset();
    // Ticked at start; RewriteTotals keeps it true to the rows from then on.
    Image_check_selected->SetTag(1);
    Timer1->start();
}

// Reads the controls, not theOption, so the result is what the page shows even halfway through a
// change.
ConvertSettings TFrame_batch_convert::ShownSettings() const
{
    ConvertSettings settings;
    settings.format = OutputFormat(ComboBox_format->currentIndex());
    // An empty quality field reads as 0.
    settings.quality = Edit_quality->text().toInt();
    settings.keepExif = Image_check->Tag() == 1;
    settings.removeLocation = Image_check_location->Tag() == 1;
    settings.toSrgb = ComboBox_colours->currentIndex() == 1;
    settings.maxSide = ComboBox_longest->currentData().toInt();
    settings.maxBytes = Box_limit->Bytes();
    settings.pageSize = PageSize(std::clamp(ComboBox_pageSize->currentIndex(), 0, 2));
    return settings;
}

void TFrame_batch_convert::ChoosePreset(Preset preset)
{
    // ApplyPreset starts from the shown settings and changes them by the preset.
    ConvertSettings values = ShownSettings();
    ApplyPreset(preset, values);
    // Each control change below would call ShowPreset with the preset only half written; the flag
    // holds those calls back until the end.
    m_choosingPreset = true;
    ComboBox_format->setCurrentIndex(int(values.format));
    Edit_quality->setText(QString::number(values.quality));
    Image_check->SetTag(values.keepExif ? 1 : 0);
    // The tick boxes' state is also written into theOption here, beside their Tags.
    theOption->exif = values.keepExif;
    Image_check_location->SetTag(values.removeLocation ? 1 : 0);
    theOption->removeLocation = values.removeLocation;
    ComboBox_colours->setCurrentIndex(values.toSrgb ? 1 : 0);
    ComboBox_longest->setCurrentIndex(qMax(0, ComboBox_longest->findData(values.maxSide)));
    Box_limit->SetBytes(values.maxBytes);
    // Stores what the box holds after SetBytes, rather than the preset's value.
    theOption->maxBytes = Box_limit->Bytes();
    ComboBox_pageSize->setCurrentIndex(int(values.pageSize));
    m_choosingPreset = false;
    ShowPreset();
}

void TFrame_batch_convert::ShowPreset()
{
    // The controls change one by one while a preset is chosen; it is shown once they all have.
    if (m_choosingPreset)
        return;
    // theOption->preset always follows the match, Custom included.
    const Preset matching = PresetMatching(ShownSettings());
    theOption->preset = matching;
    // Writing the index fires the preset box's handler, which this flag turns into a no-op.
    m_showingPreset = true;
    ComboBox_preset->setCurrentIndex(int(matching));
    m_showingPreset = false;
}

// LoadCaptions comes last, after the skin's pictures and the base class's skin.
void TFrame_batch_convert::LoadSkin()
{
    Option::LoadBitmapResource(Image_back, QStringLiteral("PngImage_2"));
    TFrameBase::LoadSkin();
    // Each tick box is set again to its own Tag after the skin has been reloaded.
    for (PictureCheckBox *box : {Image_check, Image_check_location, Image_check_hdr, Image_check_selected,
                                 Image_check_tree, Image_check_beside, Image_check_depth})
        box->SetTag(box->Tag());
    for (PictureButton *button :
         {Image_add, Image_del, Image_clear, Image_openfolder, Image_selectfolder, Image_convert, Image_down, Image_up})
        button->ShowNormal();
    LoadCaptions();
}

void TFrame_batch_convert::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    // Every caption is read with an empty default from the current language file.
    const auto read = [&path](const char *section, const char *key) {
        return ReadCaption(QLatin1String(section), QLatin1String(key), QString(), path);
    };
    Label_caption->setText(read("batch_settings", "L0"));
    Label_name->setText(read("batch_settings", "L1"));
    Label_size->setText(read("batch_settings", "L2"));
    Label_dir->setText(read("batch_settings", "L3"));
    // The list's headers reuse the three labels' words, which are hidden themselves.
    ListModel->SetHeaderTexts(Label_name->text(), Label_size->text(), Label_dir->text(),
                              read("batch_settings", "Status"), read("batch_settings", "DateTaken"));
    ListModel->SetUnits(LanguageLocale(theOption->lang), read("batch_settings", "Kilobytes"),
                        read("batch_settings", "Megabytes"));
    ListModel->SetLiveMark(read("batch_settings", "LiveMark"));
    ListModel->SetImageCountText(read("batch_settings", "ImageCount"));
    Label_L4->setText(read("batch_settings", "L4"));
    Label_L5->setText(read("batch_settings", "L5"));
    Label_preset->setText(read("batch_settings", "Preset"));
    {
        // The keys must stay in Preset order, from the first preset up to Custom.
        const char *const presetKeys[] = {"PresetShare",    "PresetBest",  "PresetLossless",
                                          "PresetSmallest", "PresetPrint", "PresetCustom"};
        for (int each = 0; each <= int(Preset::Custom); ++each)
            ComboBox_preset->setItemText(each, read("batch_settings", presetKeys[each]));
    }
    Label_L6->setText(read("batch_settings", "L6"));
    Label_L7->setText(read("batch_settings", "L7"));
    Label_longest->setText(read("batch_settings", "LongestSide"));
    ComboBox_longest->setItemText(0, read("batch_settings", "Original"));
    Label_limit->setText(read("batch_settings", "LargestFile"));
    Box_limit->SetCaptions(read("batch_settings", "SizeOff"), read("batch_settings", "Kilobytes"),
                           read("batch_settings", "Megabytes"), LanguageLocale(theOption->lang));
    Label_location->setText(read("batch_settings", "NoLocation"));
    Label_hdr->setText(read("batch_settings", "KeepHdr"));
    Label_pageSize->setText(read("batch_settings", "PageSize"));
    ComboBox_pageSize->setItemText(0, read("batch_settings", "PhotoSize"));
    ComboBox_pageSize->setItemText(1, read("batch_settings", "A4"));
    ComboBox_pageSize->setItemText(2, read("batch_settings", "Letter"));
    Label_colours->setText(read("batch_settings", "Colours"));
    ComboBox_colours->setItemText(0, read("batch_settings", "ColoursPhoto"));
    ComboBox_colours->setItemText(1, read("batch_settings", "ColoursSrgb"));
    Label_live->setText(read("batch_settings", "LivePhotos"));
    ComboBox_live->setItemText(int(LiveMode::PhotoOnly), read("batch_settings", "LivePhotoOnly"));
    ComboBox_live->setItemText(int(LiveMode::Keep), read("batch_settings", "LiveKeepVideo"));
    ComboBox_live->setItemText(int(LiveMode::Motion), read("batch_settings", "LiveMotion"));
    ComboBox_live->setAccessibleName(Label_live->text());
    Edit_pdfName->setPlaceholderText(read("batch_settings", "PdfName"));
    Label_tree->setText(read("batch_settings", "KeepTree"));
    Label_beside->setText(read("batch_settings", "SaveBeside"));
    Label_images->setText(read("batch_settings", "ImagesInFile"));
    ComboBox_images->setItemText(0, read("batch_settings", "MainImage"));
    ComboBox_images->setItemText(1, read("batch_settings", "AllImages"));
    Label_depth->setText(read("batch_settings", "DepthMap"));
    Action_addPhotos->setText(read("batch_settings", "AddPhotos"));
    Action_addFolder->setText(read("batch_settings", "AddFolder"));
    Label_L8->setText(read("batch_settings", "L8"));
    Label_clear->setText(read("button", "ClearAll"));
    Label_add->setText(read("button", "AddHEIC"));
    Label_del->setText(read("button", "Delete"));
    Label_openfolder->setText(read("button", "OpenFolder"));
    Label_convert->setText(read("button", "Start"));
    // Items 2 to 5 are named here; the two PDF items are OnePdf and PdfEach, as ShowPdfChoices
    // tests them.
    ComboBox_format->setItemText(2, read("batch_settings", "OnePdf"));
    ComboBox_format->setItemText(3, read("batch_settings", "EachPdf"));
    ComboBox_format->setItemText(4, read("batch_settings", "Webp"));
    ComboBox_format->setItemText(5, read("batch_settings", "Avif"));
    m_sumCaption = read("batch_settings", "Sum");
    m_sumOfListedCaption = read("batch_settings", "SumOfListed");
    // The sum line is rewritten in the new language only once it shows something, so an empty page
    // stays blank.
    if (!Label_sum->text().isEmpty())
        RewriteTotals();
    Image_check_selected->setAccessibleName(read("button", "TickAll"));
    Image_up->setAccessibleName(read("button", "QualityUp"));
    Image_down->setAccessibleName(read("button", "QualityDown"));
    Image_check->setAccessibleName(Label_L7->text());
    Image_check_location->setAccessibleName(Label_location->text());
    Image_check_hdr->setAccessibleName(Label_hdr->text());
    ComboBox_pageSize->setAccessibleName(Label_pageSize->text());
    ComboBox_colours->setAccessibleName(Label_colours->text());
    ComboBox_preset->setAccessibleName(Label_preset->text());
    Edit_pdfName->setAccessibleName(Edit_pdfName->placeholderText());
    Image_check_tree->setAccessibleName(Label_tree->text());
    Image_check_beside->setAccessibleName(Label_beside->text());
    ComboBox_longest->setAccessibleName(Label_longest->text());
    Box_limit->setAccessibleName(Label_limit->text());
    ComboBox_images->setAccessibleName(Label_images->text());
    Image_check_depth->setAccessibleName(Label_depth->text());
    Image_selectfolder->setAccessibleName(read("button", "ChooseFolder"));

    for (QLabel *label : {Label_name,    Label_size,  Label_dir,      Label_L4,     Label_L5,      Label_L6,
                          Label_L7,      Label_L8,    Label_clear,    Label_add,    Label_del,     Label_sum,
                          Label_longest, Label_limit, Label_pageSize, Label_live,   Label_colours, Label_location,
                          Label_hdr,     Label_tree,  Label_beside,   Label_images, Label_depth,   Label_preset})
        SetTextColour(label, clSkinGrey);
    SetTextColour(Label_openfolder, clSkinGreen);
    SetTextColour(Label_convert, clSkinGreen);
}

void TFrame_batch_convert::Timer1Timer()
{
    // Stopped first, so this runs once.
    Timer1->stop();
    // The startup files are listed as given: they are not checked as HEIC and not searched for
    // duplicates.
    AddFilesToList(theOption->fileList, false);
}

void TFrame_batch_convert::AddFilesToList(const QStringList &paths, bool withTests)
{
    std::vector<BatchFileModel::Row> rows;
    rows.reserve(size_t(paths.size()));
    QSet<QString> added; // repeats within one choice are duplicates too
    for (const QString &path : paths) {
        if (withTests) {
            // Repeats are found by the lowercased path within one call, but against the list
            // through Contains with the path as given.
            const QString key = path.toLower();
            // Example: choosing "a.heic" and "A.HEIC" together lists only the first.
            if (!theOption->IsHeicFile(PathBytes(path)) || ListModel->Contains(path) || added.contains(key))
                continue;
            added.insert(key);
        }
        rows.push_back(BatchFileModel::RowForFile(path));
        // Every new row starts ticked, so its bytes and one photo go into the totals.
        m_checkedBytes += rows.back().bytes;
        ++theOption->totalCount;
    }
    // When nothing was added, neither the list nor the totals change.
    if (rows.empty())
        return;
    ListModel->Append(std::move(rows));
    RewriteTotals();
}

void TFrame_batch_convert::RewriteTotals()
{
    theOption->totalSizeMB = BatchFileModel::Megabytes(m_checkedBytes);
    const QString size = ListModel->SizeText(m_checkedBytes);
    // Example: 5 rows listed with 3 ticked give SumOfListed with 3, 5 and the size; with all 5
    // ticked, Sum with 5 and the size. The tick-all box is ticked only in the second case.
    const int listed = ListModel->Count();
    // With some rows unticked, the line says how many of the listed photos will go.
    if (theOption->totalCount == listed)
        Label_sum->setText(m_sumCaption.arg(theOption->totalCount).arg(size));
    else
        Label_sum->setText(m_sumOfListedCaption.arg(theOption->totalCount).arg(listed).arg(size));
    // The tick-all box stays true to the rows: ticked when every row is.
    Image_check_selected->SetTag(theOption->totalCount == listed ? 1 : 0);
}

void TFrame_batch_convert::SortBy(int column)
{
    // Only these four columns sort; any other column only set the header's arrow.
    if (column != BatchFileModel::NameColumn && column != BatchFileModel::SizeColumn
        && column != BatchFileModel::PathColumn && column != BatchFileModel::DateColumn) {
        // The header moved its arrow to a column that sorts nothing: put it back.
        ListView1->header()->setSortIndicator(ListModel->SortColumn(), ListModel->SortOrder());
        return;
    }
    // The same column sorted ascending turns descending; any other click sorts ascending. Example:
    // name ascending, a click on name gives descending, then a click on size gives size ascending.
    const Qt::SortOrder order = ListModel->SortColumn() == column && ListModel->SortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    // Dates are read from the photos the first time they are sorted by.
    const bool dates = column == BatchFileModel::DateColumn;
    // A busy cursor while the dates may be read from the photos.
    if (dates)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    ListModel->sort(column, order);
    if (dates)
        QApplication::restoreOverrideCursor();
    ListView1->header()->setSortIndicator(column, order);
    // The current row may have moved while sorting; this keeps it in view.
    ListView1->scrollTo(ListView1->currentIndex());
}

void TFrame_batch_convert::MoveCurrentRow(int step)
{
    const QModelIndex current = ListView1->currentIndex();
    // Nothing happens without a current row, or when MoveRow declines the move.
    if (!current.isValid() || !ListModel->MoveRow(current.row(), step))
        return;
    // The moved row stays the current and only selected one, so the keys can carry it on.
    const QModelIndex moved = ListModel->index(current.row() + step, current.column());
    // current.row() + step is the row's new place, since MoveRow moved it by step.
    ListView1->selectionModel()->setCurrentIndex(moved,
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ListView1->scrollTo(moved);
}

void TFrame_batch_convert::ShowStatusColumn()
{
    // Acts only when whether any row has a reason has changed.
    const bool shown = ListModel->AnyStatus();
    if (shown == !ListView1->isColumnHidden(BatchFileModel::StatusColumn))
        return;
    ListView1->setColumnHidden(BatchFileModel::StatusColumn, !shown);
    // The reasons take room from the folders, so they are seen without scrolling sideways.
    ListView1->setColumnWidth(BatchFileModel::NameColumn, shown ? 170 : 230);
    // With the status column the widths are 40 + 170 + 65 + 130 + 200 = 605, the same total as
    // without it, and the date column is hidden.
    ListView1->setColumnWidth(BatchFileModel::SizeColumn, shown ? 65 : 80);
    ListView1->setColumnWidth(BatchFileModel::DateColumn, shown ? 0 : 110);
    ListView1->setColumnHidden(BatchFileModel::DateColumn, shown);
    ListView1->setColumnWidth(BatchFileModel::PathColumn, shown ? 130 : 145);
    ListView1->setColumnWidth(BatchFileModel::StatusColumn, 200);
}

void TFrame_batch_convert::CheckToggled(bool checked, qint64 bytes)
{
    // The model reports each single change; the totals move by one photo and its bytes.
    theOption->totalCount += checked ? 1 : -1;
    m_checkedBytes += checked ? bytes : -bytes;
    RewriteTotals();
}

void TFrame_batch_convert::Image_check_selectedClick()
{
    // The check box has flipped its Tag already.
    const bool checkAll = Image_check_selected->Tag() == 1;
    {
        // The blocker stops the model's signals, including one CheckToggled per row, while every
        // row changes; the totals are rebuilt once below.
        const QSignalBlocker blocker(ListModel);
        ListModel->SetAllChecked(checkAll);
    }
    // The model's change signals were blocked, so the view is told to repaint.
    ListView1->viewport()->update();
    theOption->totalCount = 0;
    m_checkedBytes = 0;
    // After unticking all, the totals stay at zero.
    if (checkAll) {
        for (int row = 0; row < ListModel->Count(); ++row) {
            ++theOption->totalCount;
            m_checkedBytes += ListModel->At(row).bytes;
        }
    }
    RewriteTotals();
}

void TFrame_batch_convert::ShowPdfChoices()
{
    const int format = ComboBox_format->currentIndex();
    // The two PDF formats share the page size; only OnePdf also has a name for its single file.
    const bool pdf = format == int(OutputFormat::OnePdf) || format == int(OutputFormat::PdfEach);
    Label_pageSize->setEnabled(pdf);
    ComboBox_pageSize->setEnabled(pdf);
    // A PDF page holds the photo alone: the Live Photo choice gives its row to the paper.
    Label_pageSize->setVisible(pdf);
    // Page size and Live Photo take turns in the same row.
    ComboBox_pageSize->setVisible(pdf);
    Label_live->setVisible(!pdf);
    ComboBox_live->setVisible(!pdf);
    Edit_pdfName->setVisible(format == int(OutputFormat::OnePdf));
}

void TFrame_batch_convert::Image_checkClick()
{
    theOption->exif = Image_check->Tag() == 1;
}

void TFrame_batch_convert::Edit_qualityChange()
{
    bool ok = false;
    // Text that is not a number, including an empty field, puts the last valid quality back.
    const int value = Edit_quality->text().toInt(&ok, 10);
    if (!ok) {
        Edit_quality->setText(QString::number(theOption->quality));
        return;
    }
    theOption->quality = value;
    // Example: "150" becomes 100 and "0" becomes 1. setText fires textChanged again, this time
    // with a value in range, which stops there.
    if (value > 100) {
        theOption->quality = 100;
        Edit_quality->setText(QStringLiteral("100"));
    } else if (value <= 0) {
        theOption->quality = 1;
        Edit_quality->setText(QStringLiteral("1"));
    }
}

void TFrame_batch_convert::StepQuality(int step)
{
    // Example: 98 + 5 gives 100, and 3 - 5 gives -2, which becomes 1; from 1 the next step up
    // gives 6.
    int quality = theOption->quality + step;
    if (quality > 100)
        quality = 100;
    if (quality <= 0)
        quality = 1;
    theOption->quality = quality;
    Edit_quality->setText(QString::number(quality));
}

void TFrame_batch_convert::ViewPhoto(int row)
{
    // The viewer gets every listed photo, ticked or not, and opens at the row clicked.
    QStringList photos;
    photos.reserve(ListModel->Count());
    for (int each = 0; each < ListModel->Count(); ++each)
        photos.append(ListModel->At(each).path);
    TForm_photo_view view(window(), photos, row);
    view.exec();
}

bool TFrame_batch_convert::OutputFolderExists() const
{
    const QString folder = Edit_folder->text();
    // An empty field or a path that is not a folder counts as missing.
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

void TFrame_batch_convert::Image_addClick(PictureButton *sender)
{
    if (sender == Image_add) {
        // Opened from the keyboard too: the first entry is ready for Return.
        Menu_add->setActiveAction(Action_addPhotos);
        // The menu drops down from the Add button's lower left corner.
        Menu_add->popup(Image_add->mapToGlobal(QPoint(0, Image_add->height())));
    } else if (sender == Image_del)
        DeleteChecked();
    else if (sender == Image_clear)
        ClearAll();
    else if (sender == Image_up)
        StepQuality(5);
    else if (sender == Image_down)
        StepQuality(-5);
    else if (sender == Image_selectfolder)
        SelectFolder();
    else if (sender == Image_openfolder)
        OpenOutputFolder();
    else if (sender == Image_convert)
        Start();
}

void TFrame_batch_convert::AddByDialog()
{
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = OpenDialog1->selectedFiles();
    // Chosen one by one, they belong to no folder tree.
    for (const QString &photo : chosen)
        theOption->addedFrom.remove(photo);
    // Chosen files are checked as HEIC and searched for duplicates, like dropped ones.
    AddFilesToList(chosen, true);
}

void TFrame_batch_convert::AddFolderByDialog()
{
    // The dialog's title is the menu entry without its "...", and it opens in the user's Pictures
    // folder.
    const QString folder = QFileDialog::getExistingDirectory(
        this, Action_addFolder->text().remove(QLatin1String("...")),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), QFileDialog::ShowDirsOnly);
    // Cancelling gives an empty folder, and nothing is added.
    if (!folder.isEmpty())
        AddFilesToList(PhotosOfPaths({folder}), true);
}

namespace {

// A control that does nothing now takes no clicks and looks faded, pictures as well as words.
void SetUsable(std::initializer_list<QWidget *> widgets, bool usable)
{
    for (QWidget *widget : widgets) {
        widget->setEnabled(usable);
        // A widget's opacity effect is made once and reused on each later call.
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
        if (fade == nullptr) {
            fade = new QGraphicsOpacityEffect(widget);
            widget->setGraphicsEffect(fade);
        }
        // 0.35 opacity is the faded look; 1.0 puts it back to normal.
        fade->setOpacity(usable ? 1.0 : 0.35);
    }
}

} // namespace

void TFrame_batch_convert::ShowBesideChoice()
{
    // Beside each photo, no output folder is used, nor a tree of folders under it.
    const bool beside = Image_check_beside->Tag() == 1;
    // The controls are greyed out and kept in place, so the page's layout does not shift.
    SetUsable(
        {Edit_folder, Image_selectfolder, Label_L8, Image_openfolder, Label_openfolder, Image_check_tree, Label_tree},
        !beside);
}

void TFrame_batch_convert::ShowFormatChoice()
{
    // PNG is lossless: it has no quality to set, nor a size to keep to; nor has a PDF.
    const bool png = ComboBox_format->currentIndex() == 1;
    // Index 1 is PNG: quality has no meaning for it.
    SetUsable({Label_L6, Edit_quality, Image_up, Image_down}, !png);
    // max(index, 0) keeps the cast valid while the box is empty.
    const OutputFormat format = OutputFormat(std::max(ComboBox_format->currentIndex(), 0));
    SetUsable({Label_limit, Box_limit}, !png && !IsPdf(format));
}

void TFrame_batch_convert::DeleteChecked()
{
    // With nothing ticked there is nothing to delete, so a notice is shown instead of the
    // question.
    if (theOption->totalCount == 0) {
        TForm_Dlg_check_files notice(window());
        notice.exec();
        return;
    }
    uint8_t confirmed = 0;
    {
        TForm_Dlg_delete question(window());
        question.exec();
        // Confirmed is copied before the dialog goes out of scope; 1 means yes.
        confirmed = question.Confirmed;
    }
    if (confirmed != 1)
        return;
    ListModel->RemoveChecked();
    ShowStatusColumn();
    // Only unticked rows remain after the removal, so the totals are zero.
    theOption->totalCount = 0;
    m_checkedBytes = 0;
    RewriteTotals();
}

void TFrame_batch_convert::ClearAll()
{
    uint8_t confirmed = 0;
    {
        TForm_Dlg_clearall question(window());
        question.exec();
        confirmed = question.Confirmed;
    }
    // Anything but a confirmed yes leaves the list as it is.
    if (confirmed != 1)
        return;
    ListModel->Clear();
    ShowStatusColumn();
    theOption->totalCount = 0;
    m_checkedBytes = 0;
    RewriteTotals();
}

void TFrame_batch_convert::SelectFolder()
{
    // The dialog opens at the current folder if it exists, else at the Desktop.
    const QString start =
        OutputFolderExists() ? Edit_folder->text() : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Save Folder"), start, QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty path and changes nothing.
    if (folder.isEmpty())
        return;
    Edit_folder->setText(folder);
    theOption->outputDir = folder;
}

void TFrame_batch_convert::OpenOutputFolder()
{
    // Without an existing folder the user is asked to choose one instead.
    if (!OutputFolderExists()) {
        TForm_Dlg_select_output_folder notice(window());
        notice.exec();
        return;
    }
    OpenFolderOrTell(window(), Edit_folder->text());
}

void TFrame_batch_convert::Start()
{
    // Nothing ticked: a notice, and no batch.
    if (theOption->totalCount == 0) {
        TForm_Dlg_check_files notice(window());
        notice.exec();
        return;
    }
    // Beside each photo, no folder is needed; one that cannot be written fails its photos.
    const bool beside = Image_check_beside->Tag() == 1;
    // Without saving beside the photos, the output folder has to exist before anything starts.
    if (!beside && !OutputFolderExists()) {
        TForm_Dlg_select_output_folder notice(window());
        notice.exec();
        return;
    }
    // Every setting is copied into theOption before BatchSettings reads it into the order.
    theOption->saveBeside = beside;
    theOption->keepFolderTree = Image_check_tree->Tag() == 1;
    theOption->maxSide = ComboBox_longest->currentData().toInt();
    theOption->allImages = ComboBox_images->currentIndex() == 1;
    theOption->depthMap = Image_check_depth->Tag() == 1;
    theOption->maxBytes = Box_limit->Bytes();
    // Only ticked rows, in the list's order, make up the batch.
    const QStringList batch = ListModel->CheckedPaths();
    theOption->fileList = batch;
    theOption->format = ComboBox_format->currentIndex();
    // Only a single PDF takes a name; otherwise the name is cleared.
    theOption->onePdfName = theOption->format == int(OutputFormat::OnePdf) ? Edit_pdfName->text() : QString();
    theOption->quality = Edit_quality->text().toInt();
    // The folder that was just checked is the one the worker writes to.
    theOption->outputDir = Edit_folder->text();
    // The counts are set from scratch for the progress and finish dialogs.
    theOption->totalCount = int(theOption->fileList.size());
    theOption->failedCount = 0;
    theOption->succeededCount = 0;
    theOption->succeededImages = 0;
    theOption->failedPhotos.clear();
    theOption->notedPhotos.clear();
    theOption->scaledPhotos.clear();
    theOption->notConvertedCount = 0;
    BatchOrder order;
    order.settings = theOption->BatchSettings();
    order.addedFrom = theOption->addedFrom;
    order.jobs = kPhotosAtOnce;
    {
        // The block makes sure the progress dialog, and with it the worker, is gone before the
        // counts are read.
        TForm_batch_convert_progress progress(window(), std::move(order));
        progress.exec();
    } // the worker has ended and is gone: the counts are final
    // What the worker's queue still holds, a stop kept from converting.
    const QStringList notStarted = theOption->fileList;
    // The finish dialog is in its own block too, so it is gone before the list is rebuilt or the
    // page is left.
    bool tryAgain = false;
    {
        TForm_batch_convert_progress_finish finish(this);
        // Beside the photos there is no output folder; Open folder opens the folder of the batch's
        // first photo instead.
        if (beside && !batch.isEmpty())
            finish.SetFolderToOpen(PathText(FolderOf(PathBytes(batch.first()))));
        finish.OfferTryAgain();
        finish.exec();
        tryAgain = finish.TryAgainChosen();
    }
    if (tryAgain) {
        ListAgain(batch, notStarted);
        return;
    }
    // Without Try again, the page moves on through the navigation message.
    SendNavMessage(NavMessage, NAV_NEXT); // this page is on its way out now
}

void TFrame_batch_convert::ListAgain(const QStringList &batch, const QStringList &notStarted)
{
    const QString language = LanguageFilePath(theOption->lang);
    QHash<QString, QString> reasons;
    // Failed photos are keyed by their path as text, the same form as the batch's paths.
    for (const FailedPhoto &failed : std::as_const(theOption->failedPhotos))
        reasons.insert(PathText(failed.photo), FailureCaption(failed.outcome, language));
    const QString notStartedReason =
        ReadCaption(QStringLiteral("failure_reason"), QStringLiteral("NotStarted"), QString(), language);
    // Inserted after the failures, so a path found in both is shown as not started.
    for (const QString &photo : notStarted)
        reasons.insert(photo, notStartedReason);

    // In the batch's order; the list sorts them as it is sorted.
    std::vector<BatchFileModel::Row> rows;
    // Photos that were converted have no reason and drop out; each row keeps its reason as its
    // status.
    for (const QString &photo : batch) {
        const auto reason = reasons.constFind(photo);
        if (reason == reasons.constEnd())
            continue;
        rows.push_back(BatchFileModel::RowForFile(photo));
        rows.back().status = *reason;
        reasons.erase(reason); // a photo listed twice comes back once
    }
    // The whole list is replaced, and every row coming back starts ticked.
    ListModel->Clear();
    theOption->totalCount = 0;
    m_checkedBytes = 0;
    for (const BatchFileModel::Row &row : rows) {
        ++theOption->totalCount;
        m_checkedBytes += row.bytes;
    }
    ListModel->Append(std::move(rows));
    // fileList becomes the new ticked list, in the list's order.
    theOption->fileList = ListModel->CheckedPaths();
    ShowStatusColumn();
    RewriteTotals();
}

bool TFrame_batch_convert::MayGoHome()
{
    // An empty list is left without asking.
    if (ListModel->Count() == 0)
        return true;
    TForm_Dlg_leave_list question(window());
    question.exec();
    return question.Confirmed == 1;
}

bool TFrame_batch_convert::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListView1->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            // Only drags that carry URLs are accepted; returning true keeps the view's own drag
            // handling out.
            if (drag->mimeData()->hasUrls())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            drop->acceptProposedAction();
            // Dropped files and folders go through PhotosOfPaths and the same checks as chosen
            // ones.
            AddFilesToList(PhotosOfPaths(DroppedPaths(drop->mimeData())), true);
            return true;
        }
        default:
            break;
        }
    } else if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        // The space bar ticks the current row whichever of its columns has the focus.
        const auto *key = static_cast<QKeyEvent *>(event);
        // Space on any column of the current row flips its tick through the model, so CheckToggled
        // keeps the totals right.
        const QModelIndex current = ListView1->currentIndex();
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && current.isValid()) {
            const QModelIndex check = ListModel->index(current.row(), BatchFileModel::CheckColumn);
            const bool checked = ListModel->At(current.row()).checked;
            ListModel->setData(check, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            return true;
        }
        // The rows' order is the one PDF's pages: Alt with an arrow moves the current row.
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::AltModifier) {
            // The move is done by MoveCurrentRow; returning true keeps the view from also moving
            // the current row.
            MoveCurrentRow(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    // Other events, and keys other than these, go on to the base class.
    return TFrameBase::eventFilter(watched, event);
}
