/*
 * Builds the report shown after a conversion from the counts and lists that theOption holds when
 * the dialog is created. The constructor first derives the not-converted count and the ending,
 * because the layout depends on them: the list's extra height, the pictures and which buttons
 * show. LoadCaptions then sets the words for that ending and lines each number up with its title,
 * and FormCreate writes the real counts and the list of failed and scaled photos. A caller may
 * call SetFolderToOpen and OfferTryAgain before exec. Open folder and Copy leave the dialog open;
 * any other button accepts it.
 */
#include "batch/Unit_batch_convert_progress_finish.h"

#include "app/Option.h"
#include "i18n/Language.h"
#include "shell/MessageDialog.h"
#include "shell/PictureButton.h"
#include "shell/SizeLimitBox.h"
#include "shell/Skin.h"
#include "shell/Unit_dlg_open_folder.h"
#include "shell/WindowDragger.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstring>

namespace {

// The room the list of photos not converted adds below the counts.
constexpr int kListHeight = 130;

// Maps each reason to its key in the "failure_reason" section of the language file. None, and any
// value the switch does not name, falls through to the empty key below.
const char *ReasonKey(FailureReason reason)
{
    switch (reason) {
    case FailureReason::None:
        break;
    case FailureReason::NameNotEncodable:
        return "NameNotEncodable";
    case FailureReason::PhotoMissing:
        return "PhotoMissing";
    case FailureReason::PhotoNoPermission:
        return "PhotoNoPermission";
    case FailureReason::PhotoUnreadable:
        return "PhotoUnreadable";
    case FailureReason::PhotoDamaged:
        return "PhotoDamaged";
    case FailureReason::OutputFull:
        return "OutputFull";
    case FailureReason::OutputNoPermission:
        return "OutputNoPermission";
    case FailureReason::OutputFolderInTheWay:
        return "OutputFolderInTheWay";
    case FailureReason::OutputNotWritable:
        return "OutputNotWritable";
    case FailureReason::PageNotPlaced:
        return "PageNotPlaced";
    case FailureReason::DocumentNotSaved:
        return "DocumentNotSaved";
    case FailureReason::TooLargeForLimit:
        return "TooLargeForLimit";
    }
    return "";
}

} // namespace

QString FailureCaption(const PhotoOutcome &outcome, const QString &languageFilePath)
{
    // The caption is looked up by the reason's key with an empty default, so every reason shares
    // one section of the language file.
    QString text = ReadCaption(QStringLiteral("failure_reason"), QLatin1String(ReasonKey(outcome.reason)), QString(),
                               languageFilePath);
    // Only these two reasons stand for system errors that have no reason of their own, so only
    // they carry the system's text.
    const bool otherSystemError =
        outcome.reason == FailureReason::PhotoUnreadable || outcome.reason == FailureReason::OutputNotWritable;
    // A systemError of 0 means no error number was recorded, and then nothing is appended.
    // Otherwise strerror's text, decoded from the local 8-bit encoding, follows the caption in
    // parentheses.
    if (otherSystemError && outcome.systemError != 0)
        text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(outcome.systemError)));
    return text;
}

// Worked cases, as (total, succeeded, failed, notConverted): (10,7,0,3) gives Stopped; (5,5,0,0)
// gives AllConverted; (4,0,4,0) gives NoneConverted; (4,1,3,0) gives SomeFailed. An empty batch
// (0,0,0,0) counts as AllConverted.
TForm_batch_convert_progress_finish::Ending TForm_batch_convert_progress_finish::EndingOf(int total, int succeeded,
                                                                                          int failed, int notConverted)
{
    if (notConverted > 0)
        return Ending::Stopped;
    if (failed == 0)
        return Ending::AllConverted;
    // Both tests are needed: (4,0,2,0), with no successes but failures short of the total, still
    // ends as SomeFailed.
    if (succeeded == 0 && failed >= total)
        return Ending::NoneConverted;
    return Ending::SomeFailed;
}

TForm_batch_convert_progress_finish::TForm_batch_convert_progress_finish(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    // A stop leaves the photos still queued; a worker that was ended before it could say
    // how many leaves them out of both counts.
    m_notConverted = std::max(theOption->notConvertedCount,
                              theOption->totalCount - theOption->succeededCount - theOption->failedCount);
    // Example: total 10, succeeded 6, failed 1 and a notConvertedCount of 0 give max(0, 3) = 3, so
    // the ending is Stopped. The ending must be known before the layout, the pictures and the
    // captions below, which all follow it.
    m_ending = EndingOf(theOption->totalCount, theOption->succeededCount, theOption->failedCount, m_notConverted);
    // Photos that failed, then those made smaller to fit the largest file size.
    const bool listed = !theOption->failedPhotos.isEmpty() || !theOption->scaledPhotos.isEmpty();
    // With a list the dialog grows from 277 to 407 pixels high, and the row of buttons moves from
    // y 243 to 373 with it.
    const int grown = listed ? kListHeight : 0;
    setFixedSize(551, 277 + grown);
    setFont(SkinFont(11));

    // The background is made after setFixedSize, because it takes size(); made earlier, it would
    // not cover the grown dialog.
    Image_back = MakeBackground(this, size());
    Label_caption = MakeLabel(this, QRect(55, 15, 305, 16), 14, true);
    SetTextColour(Label_caption, Qt::white);
    // The cross in the title bar; its click goes through Image_closeClick like the other buttons.
    Image_close = new PictureButton(QStringLiteral("right"), this);
    Image_close->setGeometry(507, 0, 44, 43);

    // Which picture it shows is loaded further down, once m_ending is known.
    Image_state = new QLabel(this);
    Image_state->setGeometry(88, 74, 124, 124);
    Label_L1 = MakeLabel(this, QRect(282, 84, 238, 23), 19);
    // Each number on the line of its title, in the same face and colour.
    const auto countLine = [this](int y, QLabel **title, QLabel **number) {
        *title = MakeLabel(this, QRect(281, y, 88, 17), 13);
        *number = MakeLabel(this, QRect(372, y, 96, 17), 13);
    };
    // The four count rows sit at y 118, 142, 168 and 196; each number's y is corrected later in
    // LoadCaptions.
    countLine(118, &Label_L2, &Label1);
    countLine(142, &Label_L3, &Label2);
    countLine(168, &Label_L4, &Label3);
    countLine(196, &Label_notconverted, &Label4);
    // Title and number of the not-converted row show only when a stop or an early end left photos.
    Label_notconverted->setVisible(m_notConverted > 0);
    Label4->setVisible(m_notConverted > 0);

    Memo_failed = new QPlainTextEdit(this);
    // From y 222 the list is 122 pixels high and ends at 344, clear of the buttons, which move to
    // 373 when the list is shown.
    Memo_failed->setGeometry(25, 222, 501, kListHeight - 8);
    Memo_failed->setReadOnly(true);
    // Read-only but selectable, so part of the list can be copied by hand as well as whole with
    // Copy.
    Memo_failed->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Wrapped, so a long name does not push its reason out of sight.
    Memo_failed->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo_failed->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo_failed->setFont(SkinFont(12));
    // The placeholders are filled in order: the text colour, the border colour, then the wider
    // border shown with the keyboard focus.
    Memo_failed->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: white; color: %1; border: 1px solid %2; border-radius: 3px; }"
                       "QPlainTextEdit:focus { border: 2px solid %3; }")
            .arg(Css(clSkinGrey.darker(150)), Css(clSkinLine), Css(clSkinFocus)));
    // Hidden when no photo failed and none was scaled; Copy follows the same flag.
    Memo_failed->setVisible(listed);

    // Wider than its picture: longer words ("打开文件夹") keep clear of its rounded ends.
    Image_openfolder = new PictureButton(QStringLiteral("openfolder"), this);
    Image_openfolder->SetStretched(true);
    Image_openfolder->setGeometry(333, 243 + grown, 97, 26);
    Label_openfolder = MakeLabel(this, QRect(333, 248 + grown, 97, 18), 13, false, Qt::AlignCenter);
    Image_openfolder->AttachLabel(Label_openfolder, PictureButton::LabelColour::FollowsState);

    // The close picture is drawn for 69 pixels and stretched to the button's 79.
    Image_close1 = new PictureButton(QStringLiteral("close"), this);
    Image_close1->SetStretched(true);
    Image_close1->setGeometry(441, 243 + grown, 79, 26);
    Label_close = MakeLabel(this, QRect(441, 248 + grown, 79, 18), 13, false, Qt::AlignCenter);
    Image_close1->AttachLabel(Label_close, PictureButton::LabelColour::FollowsState);

    // Try again uses the open-folder picture, stretched to its own width, and stays hidden until
    // OfferTryAgain finds photos to take back.
    Image_tryagain = new PictureButton(QStringLiteral("openfolder"), this);
    Image_tryagain->setGeometry(222, 243 + grown, 101, 26);
    Image_tryagain->SetStretched(true);
    Label_tryagain = MakeLabel(this, QRect(222, 248 + grown, 101, 18), 13, false, Qt::AlignCenter);
    Image_tryagain->AttachLabel(Label_tryagain, PictureButton::LabelColour::FollowsState);
    Image_tryagain->hide();
    Label_tryagain->hide();
    // Copy sits at the left edge and shows only with the list it copies.
    Image_copy = new PictureButton(QStringLiteral("openfolder"), this);
    Image_copy->setGeometry(25, 243 + grown, 83, 26);
    Label_copy = MakeLabel(this, QRect(25, 248 + grown, 83, 18), 13, false, Qt::AlignCenter);
    Image_copy->AttachLabel(Label_copy, PictureButton::LabelColour::FollowsState);
    Image_copy->setVisible(listed);
    Label_copy->setVisible(listed);
    // Nothing was written: there is no folder worth opening.
    const bool anyConverted = theOption->succeededCount > 0;
    Image_openfolder->setVisible(anyConverted);
    Label_openfolder->setVisible(anyConverted);

    // The list first, then the dialog's own buttons, the title bar's cross last.
    setTabOrder(Memo_failed, Image_copy);
    // Each setTabOrder call places its second widget right after its first; the chain begins at
    // the list.
    setTabOrder(Image_copy, Image_tryagain);
    setTabOrder(Image_tryagain, Image_openfolder);
    setTabOrder(Image_openfolder, Image_close1);
    setTabOrder(Image_close1, Image_close);
    // Return closes the dialog, as the button a reader of the report wants next.
    Image_close1->setFocus(Qt::OtherFocusReason);
    // All five buttons go through one handler, which tells them apart by the sender it is given.
    for (PictureButton *button : {Image_close, Image_openfolder, Image_close1, Image_tryagain, Image_copy})
        connect(button, &PictureButton::clicked, this, [this, button] { Image_closeClick(button); });

    // The window has no frame, so dragging the background or the caption is how it is moved.
    auto *dragger = new WindowDragger(this);
    dragger->AddHandle(Image_back);
    dragger->AddHandle(Label_caption);

    // LoadCaptions sets every number to "0" while it aligns them, so FormCreate has to come after
    // it or the real counts would be overwritten.
    LoadCaptions();
    // The background has a taller variant for when the list is shown.
    Option::LoadBitmapResource(Image_back, QLatin1String(listed ? "PngImage_9_list" : "PngImage_9"));
    Option::LoadBitmapResource(Image_state, QLatin1String(m_ending == Ending::AllConverted ? "finish_done"
                                                          : m_ending == Ending::SomeFailed ? "finish_some"
                                                          : m_ending == Ending::Stopped    ? "finish_stopped"
                                                                                           : "finish_none"));
    // Each button is put into its normal picture once the skin has been loaded.
    Image_close->ShowNormal();
    Image_openfolder->ShowNormal();
    Image_close1->ShowNormal();
    Image_tryagain->ShowNormal();
    Image_copy->ShowNormal();
    FormCreate();

    // Centred only now, when the final size is known.
    CentreOverOwner(this, owner);
}

void TForm_batch_convert_progress_finish::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    const QString section = QStringLiteral("finish_convert");
    const QString button = QStringLiteral("button");
    // The heading key per ending; AllConverted keeps the plain "L1" key.
    const char *heading = m_ending == Ending::AllConverted ? "L1"
                          : m_ending == Ending::SomeFailed ? "SomeFailed"
                          : m_ending == Ending::Stopped    ? "Stopped"
                                                           : "NoneConverted";
    // A stopped batch is not called finished.
    Label_caption->setText(
        ReadCaption(section, QLatin1String(m_ending == Ending::Stopped ? "Stopped" : "L0"), QString(), path));
    Label_L1->setText(ReadCaption(section, QLatin1String(heading), QString(), path));
    Label_L2->setText(ReadCaption(section, QStringLiteral("L2"), QString(), path));
    Label_L3->setText(ReadCaption(section, QStringLiteral("L3"), QString(), path));
    Label_L4->setText(ReadCaption(section, QStringLiteral("L4"), QString(), path));
    Label_notconverted->setText(ReadCaption(section, QStringLiteral("NotConverted"), QString(), path));
    Memo_failed->setAccessibleName(ReadCaption(section, QStringLiteral("FailedList"), QString(), path));
    Label_close->setText(ReadCaption(button, QStringLiteral("close"), QString(), path));
    Image_close->setAccessibleName(Label_close->text());
    Label_openfolder->setText(ReadCaption(button, QStringLiteral("OpenFolder"), QString(), path));
    Label_tryagain->setText(ReadCaption(button, QStringLiteral("TryAgain"), QString(), path));
    Label_copy->setText(ReadCaption(button, QStringLiteral("Copy"), QString(), path));

    // The heading's colour follows the ending: green, amber, grey or red, matching the picture
    // chosen in the constructor.
    SetTextColour(Label_L1, m_ending == Ending::AllConverted ? clSkinGreen
                            : m_ending == Ending::SomeFailed ? clSkinAmber
                            : m_ending == Ending::Stopped    ? clSkinGrey
                                                             : clSkinRed);
    for (QLabel *label : {Label_L2, Label_L3, Label_L4, Label_notconverted, Label1, Label2, Label3, Label4})
        SetTextColour(label, clSkinGrey);
    // A title in CJK letters sits lower (the CJK face's ascent) than the digits beside it:
    // each number goes onto its title's baseline.
    for (const auto &[title, number] :
         {std::pair{Label_L2, Label1}, {Label_L3, Label2}, {Label_L4, Label3}, {Label_notconverted, Label4}}) {
        number->setText(QStringLiteral("0"));
        // The number's new y equals the title's y plus the title's baseline minus the number's.
        // Example: a title at 118 with baseline 14 beside a number with baseline 12 puts the
        // number at 120.
        number->move(number->x(), title->y() + TextBaseline(title) - TextBaseline(number));
    }
    for (QLabel *label : {Label_close, Label_openfolder, Label_tryagain, Label_copy})
        SetTextColour(label, clSkinGreen);
}

// Runs after LoadCaptions, so these counts replace the "0" placeholders; the number labels keep
// the positions LoadCaptions gave them.
void TForm_batch_convert_progress_finish::FormCreate()
{
    Label1->setText(QString::number(theOption->totalCount));
    Label2->setText(QString::number(theOption->succeededCount));
    Label3->setText(QString::number(theOption->failedCount));
    // Shows the derived count, which can be larger than theOption->notConvertedCount.
    Label4->setText(QString::number(m_notConverted));

    const QString path = LanguageFilePath(theOption->lang);
    QStringList lines;
    // Failed photos come first, each as "name — reason", with the reason in the current language.
    for (const FailedPhoto &failed : theOption->failedPhotos)
        lines << QStringLiteral("%1 \u2014 %2")
                     .arg(ListedName(QFile::decodeName(failed.photo), theOption->addedFrom),
                          FailureCaption(failed.outcome, path));
    const auto read = [&path](const char *section, const char *key) {
        return ReadCaption(QLatin1String(section), QLatin1String(key), QString(), path);
    };
    // The size limit is formatted once and used in every scaled line.
    const QString limit = SizeLimitBox::SizeText(theOption->maxBytes, read("batch_settings", "Kilobytes"),
                                                 read("batch_settings", "Megabytes"), LanguageLocale(theOption->lang));
    // The ScaledToFit caption's placeholders are filled in turn with the new width, the new height
    // and the limit.
    for (const ScaledPhoto &scaled : theOption->scaledPhotos)
        lines << QStringLiteral("%1 \u2014 %2")
                     .arg(ListedName(QFile::decodeName(scaled.photo), theOption->addedFrom),
                          read("finish_convert", "ScaledToFit").arg(scaled.width).arg(scaled.height).arg(limit));
    // With no failed or scaled photos this is empty, and the list stays hidden anyway.
    Memo_failed->setPlainText(lines.join(QLatin1Char('\n')));
}

// Example: the photo /photos/Trip/a/x.heic added with the folder /photos/Trip gives above =
// "/photos/", so the result is "Trip/a/x.heic". A folder at the root, /Trip, gives above = "/" and
// "Trip/x.heic".
QString TForm_batch_convert_progress_finish::ListedName(const QString &photo, const QHash<QString, QString> &addedFrom)
{
    const QString folder = addedFrom.value(photo);
    // A photo with no entry in addedFrom, or an empty one, is shown by its whole path.
    if (folder.isEmpty())
        return photo;
    // By the paths' text alone: the folders may have gone since.
    const QString clean = QDir::cleanPath(folder);
    // cleanPath drops a trailing slash, so "/photos/Trip/" and "/photos/Trip" give the same
    // result.
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // A folder without a slash, or the root itself, has no folder above it to cut at.
    if (slash < 0 || clean == QLatin1String("/"))
        return photo;
    const QString above = clean.left(slash + 1); // with its slash; "/" for a folder at the root
    // The match is by plain text and case-sensitive; a photo that does not lie under the folder
    // above keeps its whole path.
    return photo.startsWith(above) ? photo.mid(above.size()) : photo;
}

QString TForm_batch_convert_progress_finish::FailedText() const
{
    // Copy takes the list as it is shown, with the same names and reasons.
    return Memo_failed->toPlainText();
}

void TForm_batch_convert_progress_finish::OfferTryAgain()
{
    // Photos that were only scaled down do not count; the button shows only for photos a stop left
    // or that failed.
    const bool left = m_notConverted > 0 || theOption->failedCount > 0;
    Image_tryagain->setVisible(left);
    Label_tryagain->setVisible(left);
}

void TForm_batch_convert_progress_finish::Image_closeClick(PictureButton *sender)
{
    // The folder set by SetFolderToOpen takes precedence over the output folder. The dialog stays
    // open after this click and after Copy.
    if (sender == Image_openfolder) {
        // A folder that has gone is handed on as it is; the file manager says so.
        OpenFolderOrTell(this, m_folderToOpen.isEmpty() ? theOption->outputDir : m_folderToOpen);
        return;
    }
    if (sender == Image_copy) {
        QApplication::clipboard()->setText(FailedText());
        return;
    }
    // The cross and the close button also accept, with m_tryAgain false, so the caller tells them
    // apart only by TryAgainChosen.
    m_tryAgain = sender == Image_tryagain;
    accept();
}
