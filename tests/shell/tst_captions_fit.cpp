// Every text of every window, in all eleven languages, measured against the control that
// shows it: a caption must not be cut off, run past its button, or wrap out of its box.
#include "app/Option.h"
#include "app/RegisterPages.h"
#include "batch/Unit_batch_convert_progress.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_convert_stop.h"
#include "i18n/Language.h"
#include "resources/SkinResources.h"
#include "shell/PictureButton.h"
#include "shell/Unit_about.h"
#include "shell/Unit_dlg_check_files.h"
#include "shell/Unit_dlg_clearall.h"
#include "shell/Unit_dlg_delete.h"
#include "shell/Unit_dlg_exit.h"
#include "shell/Unit_dlg_leave_list.h"
#include "shell/Unit_dlg_message.h"
#include "shell/Unit_dlg_open_folder.h"
#include "shell/Unit_dlg_open_web.h"
#include "shell/Unit_dlg_select_output_folder.h"
#include "shell/Unit_framebase.h"
#include "shell/Unit_main.h"
#include "single/Unit_frame_main.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/support/TemporaryHome.h"

#include <functional>
#include <map>
#include <memory>

namespace {

// Row names for everyCaptionFits_data, indexed by the lang number. The order must match the
// numbers 0 to 10.
const char *const kLanguageNames[] = {
    "English", "simplified Chinese",  "Japanese", "French", "German", "Spanish", "Portuguese",
    "Italian", "traditional Chinese", "Polish",   "Dutch"};

// Room a button's text leaves at each end, clear of the rounded edge of its picture: the
// ends of a pill-shaped button curve in by about two pixels at the height of its text.
constexpr int kButtonTextMargin = 6;

// Where the text of a label lands, in its parent's coordinates.
QRect TextRect(const QLabel *label, int textWidth)
{
    // Only the horizontal alignment is applied: the text width is placed inside the label's
    // contents rectangle with the label's layout direction, then shifted by the label's position.
    // Example: a right-aligned label at x 50 with a 100 px content box and a 40 px text gives 110
    // to 149.
    const QRect box = label->contentsRect();
    const QRect text = QStyle::alignedRect(label->layoutDirection(), label->alignment() & Qt::AlignHorizontal_Mask,
                                           QSize(textWidth, box.height()), box);
    return text.translated(label->pos());
}

// What does not fit, one line per text, in the window's own words.
QStringList Overflows(QWidget *window)
{
    // Checks every label first and then every combo box. It collects one message per problem
    // instead of stopping at the first one.
    QStringList problems;
    const QList<PictureButton *> buttons = window->findChildren<PictureButton *>();
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // Empty labels and picture labels have no text to measure.
        const QString text = label->text();
        // Qt's own file dialog, a window of its own, lays out its texts itself.
        if (text.isEmpty() || !label->pixmap().isNull() || label->window() != window->window())
            continue;
        const QFontMetrics metrics(label->font());
        const QString where = QStringLiteral("\"%1\" (%2)").arg(text, label->parentWidget()->metaObject()->className());
        // A word-wrapped label is laid out at its content width inside a 10000 px tall box, and
        // the height it uses is compared with the label's height. Wrapped labels get no side or
        // button check.
        if (label->wordWrap()) {
            const QRect used = metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 10000),
                                                    int(label->alignment()) | Qt::TextWordWrap, text);
            if (used.height() > label->contentsRect().height())
                problems << QStringLiteral("%1 wraps to %2 px in %3")
                                .arg(where)
                                .arg(used.height())
                                .arg(label->contentsRect().height());
            continue;
        }
        // A single-line label can fail in three ways. Its text can be wider than the contents. It
        // can reach past either side of its parent, which is checked only for visible labels. It
        // can run outside the inner part of the button it belongs to.
        const int width = metrics.horizontalAdvance(text);
        if (width > label->contentsRect().width())
            problems << QStringLiteral("%1 is %2 px in %3").arg(where).arg(width).arg(label->contentsRect().width());
        const QRect inWindow = TextRect(label, width);
        // inWindow is in the parent's coordinates, so it is compared with the parent's width.
        // right() is the last pixel, so in a 300 px parent a right edge of 300 already fails.
        if (label->isVisibleTo(window) && (inWindow.left() < 0 || inWindow.right() >= label->parentWidget()->width()))
            problems << QStringLiteral("%1 leaves the window").arg(where);
        for (const PictureButton *button : buttons) {
            if (button->Label() != label)
                continue;
            // The button rectangle loses kButtonTextMargin at each side. A button from 20 to 88
            // leaves 26 to 82 for its text.
            const QRect inside = button->geometry().adjusted(kButtonTextMargin, 0, -kButtonTextMargin, 0);
            if (inWindow.left() < inside.left() || inWindow.right() > inside.right())
                problems << QStringLiteral("%1 runs from %2 to %3 on a button from %4 to %5")
                                .arg(where)
                                .arg(inWindow.left())
                                .arg(inWindow.right())
                                .arg(button->geometry().left())
                                .arg(button->geometry().right());
        }
    }
    // A drop-down box shows its entry beside the arrow.
    for (QComboBox *box : window->findChildren<QComboBox *>()) {
        if (box->window() != window->window())
            continue;
        const QFontMetrics metrics(box->font());
        for (int item = 0; item < box->count(); ++item) {
            const int width = metrics.horizontalAdvance(box->itemText(item));
            // Each entry must fit in the box width less 28 px. A 120 px box leaves 92 px.
            const int room = box->width() - 8 - 20;
            if (width > room)
                problems << QStringLiteral("\"%1\" (QComboBox) is %2 px in %3")
                                .arg(box->itemText(item))
                                .arg(width)
                                .arg(room);
        }
    }
    return problems;
}

using WindowMaker = std::function<std::unique_ptr<QWidget>(QWidget *owner)>;

// Builds a WindowMaker that constructs Dialog with only its owner. Dialogs that need more
// arguments get their own lambdas in the map below.
template <typename Dialog> WindowMaker Make()
{
    return [](QWidget *owner) { return std::make_unique<Dialog>(owner); };
}

// The finish dialog as a conversion with these results leaves it.
WindowMaker Finish(int succeeded, int failed, int notConverted)
{
    // The counts are written to the shared theOption when the dialog is made, not when the maker
    // is built. This matters because every maker is built before any of them runs. The total is
    // the sum, so Finish(1, 1, 2) gives 4. One damaged photo is listed whenever failed is above
    // zero.
    return [=](QWidget *owner) {
        theOption->totalCount = succeeded + failed + notConverted;
        theOption->succeededCount = succeeded;
        theOption->failedCount = failed;
        theOption->notConvertedCount = notConverted;
        theOption->failedPhotos.clear();
        if (failed > 0)
            theOption->failedPhotos = {{"/p/IMG_0001.heic", PhotoOutcome::Failed(FailureReason::PhotoDamaged)}};
        auto dialog = std::make_unique<TForm_batch_convert_progress_finish>(owner);
        dialog->OfferTryAgain(); // as after a batch
        return dialog;
    };
}

} // namespace

class TestCaptionsFit : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Created in initTestCase and kept for all rows. theOption points at it until cleanupTestCase.
    std::unique_ptr<Option> option;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        UseTemporaryHome(home);
        // Keeps the application from quitting when the last test window closes.
        QApplication::setQuitOnLastWindowClosed(false);
        RegisterSkinFonts();
        option = std::make_unique<Option>();
        theOption = option.get();
        theOption->outputDir = home.path();
        RegisterPages();
    }

    void cleanupTestCase() { theOption = nullptr; }
    // Every row sets its own language, so a later test function starts again from language 0.
    void cleanup() { theOption->lang = 0; }

    void everyCaptionFits_data()
    {
        QTest::addColumn<int>("language");
        for (int language = 0; language < 11; ++language)
            QTest::newRow(kLanguageNames[language]) << language;
    }

    void everyCaptionFits()
    {
        QFETCH(int, language);
        theOption->lang = language;
        // Cleared for every row, so each page is opened with an empty file list.
        theOption->fileList.clear();
        QStringList problems;
        const auto check = [&problems](const QString &name, QWidget *window) {
            for (const QString &problem : Overflows(window))
                problems << name + QStringLiteral(": ") + problem;
        };

        // std::map orders by name, so the pages open alphabetically: batch convert, batch select,
        // single convert, single select.
        const std::map<QString, PageKind> pages = {{"single select", PageKind::SingleSelect},
                                                   {"single convert", PageKind::SingleConvert},
                                                   {"batch select", PageKind::BatchSelect},
                                                   {"batch convert", PageKind::BatchConvert}};
        TForm_main form;
        check(QStringLiteral("home"), form.page_main);
        for (const auto &[name, kind] : pages) {
            // One form switches to each page in turn. The page pointer is read after the switch,
            // and a null one fails the row.
            form.OpenPageWithContext(kind);
            QWidget *page = kind == PageKind::SingleSelect    ? form.page_single_select.data()
                            : kind == PageKind::SingleConvert ? form.page_single_convert.data()
                            : kind == PageKind::BatchSelect   ? form.page_batch_select.data()
                                                              : form.page_batch_convert.data();
            QVERIFY(page != nullptr);
            check(name, page);
        }

        // Every maker runs inside the loop below, after theOption->lang is set, so each dialog
        // reads its captions in this row's language.
        const std::map<QString, WindowMaker> dialogs = {
            {"progress",
             [](QWidget *owner) {
                 auto dialog = std::make_unique<TForm_batch_convert_progress>(owner, BatchOrder{});
                 dialog->Timer1->stop(); // only the window is looked at
                 return dialog;
             }},
            {"stop", Make<TForm_convert_stop>()},
            {"finish, all converted", Finish(3, 0, 0)},
            {"finish, some failed", Finish(2, 1, 0)},
            {"finish, stopped", Finish(1, 1, 2)},
            {"finish, none converted", Finish(0, 3, 0)},
            {"check files", Make<TForm_Dlg_check_files>()},
            {"clear all", Make<TForm_Dlg_clearall>()},
            {"delete", Make<TForm_Dlg_delete>()},
            {"exit", Make<TForm_Dlg_exit>()},
            {"output folder", Make<TForm_Dlg_select_output_folder>()},
            {"leave list", Make<TForm_Dlg_leave_list>()},
            {"open folder",
             [](QWidget *owner) { return std::make_unique<TForm_Dlg_open_folder>(owner, QStringLiteral("/tmp")); }},
            {"web address",
             [](QWidget *owner) {
                 return std::make_unique<TForm_Dlg_open_web>(owner, QStringLiteral("https://www.pixvane.com/"));
             }},
            {"about", Make<TForm_about>()},
            // Its message line is measured in tst_language: here the dialog's own words.
            {"files not opened",
             [](QWidget *owner) {
                 // Built from the not_opened section of the row's language, with one example path
                 // and its reason.
                 const QString language = LanguageFilePath(theOption->lang);
                 return std::make_unique<TForm_Dlg_message>(
                     owner, ReadCaption(QStringLiteral("not_opened"), QStringLiteral("L1"), QString(), language)
                                + QStringLiteral("\n/tmp/notes.txt (%1)")
                                      .arg(ReadCaption(QStringLiteral("not_opened"), QStringLiteral("NotPhoto"),
                                                       QString(), language)));
             }},
        };
        for (const auto &[name, make] : dialogs) {
            // Every dialog is owned here and destroyed at the end of its iteration, before the
            // next one is made.
            const std::unique_ptr<QWidget> dialog = make(&form);
            check(name, dialog.get());
        }
        // The problems of all windows are reported together in one failure message, one per line.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestCaptionsFit)
#include "tst_captions_fit.moc"
