// Every window of the program, as a screen reader and a keyboard user meet it:
// each picture control has a name to be read out, and Tab goes through a
// window's controls in reading order.
#include "app/Option.h"
#include "app/RegisterPages.h"
#include "batch/Unit_batch_convert_progress.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_convert_stop.h"
#include "batch/Unit_frame_batch_convert.h"
#include "shell/PictureControl.h"
#include "shell/Unit_about.h"
#include "shell/Unit_dlg_check_files.h"
#include "shell/Unit_dlg_clearall.h"
#include "shell/Unit_dlg_delete.h"
#include "shell/Unit_dlg_exit.h"
#include "shell/Unit_dlg_open_web.h"
#include "shell/Unit_dlg_select_output_folder.h"
#include "shell/Unit_framebase.h"
#include "shell/Unit_main.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/support/TemporaryHome.h"

#include <functional>
#include <map>
#include <memory>

namespace {

// Returns an empty string both when no accessible interface exists and when the name is empty, so
// the tests treat a missing name and an empty name the same way.
QString AccessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face == nullptr ? QString() : face->text(QAccessible::Name);
}

// How a Tab stop is written in the expected lists: a picture control by what a
// screen reader says for it, any other control by its class.
QString StopName(QWidget *widget)
{
    // Only picture controls are named by their spoken name; other widgets are named by class, so
    // several combo boxes in a row all appear as "QComboBox".
    if (qobject_cast<PictureControl *>(widget) != nullptr)
        return AccessibleName(widget);
    return QString::fromLatin1(widget->metaObject()->className());
}

// The window under test and whatever must live as long as it does.
struct Shown
{
    // The main window is always created, even when the window under test is a dialog, because each
    // dialog is built with it as its owner.
    std::unique_ptr<TForm_main> form;
    // Declared after form, so it is destroyed before the form that was passed to it as owner.
    std::unique_ptr<QWidget> dialog;
    // Points at the form for the home screen and for pages, and at the dialog for dialog rows; no
    // name in either map leaves it on the form, which is how "home" is shown.
    QWidget *window = nullptr;
};

// Builds the window named by a test row and returns it with the objects that must outlive it.
Shown Show(const QString &which)
{
    Shown shown;
    shown.form = std::make_unique<TForm_main>();
    shown.window = shown.form.get();
    const std::map<QString, PageKind> pages = {{"single select", PageKind::SingleSelect},
                                               {"single convert", PageKind::SingleConvert},
                                               {"batch select", PageKind::BatchSelect},
                                               {"batch convert", PageKind::BatchConvert}};
    const std::map<QString, std::function<QWidget *(QWidget *)>> dialogs = {
        {"progress",
         [](QWidget *owner) {
             // Built with an empty order.
             auto *dialog = new TForm_batch_convert_progress(owner, BatchOrder{});
             dialog->Timer1->stop(); // no conversion: only the window is looked at
             return dialog;
         }},
        {"stop", [](QWidget *owner) { return new TForm_convert_stop(owner); }},
        {"finish",
         [](QWidget *owner) {
             // One photo converted: the folder can be opened.
             theOption->totalCount = 1;
             // The counts are set on the shared option before the dialog is built, so the finish
             // dialog shows its one-success state.
             theOption->succeededCount = 1;
             theOption->failedCount = 0;
             theOption->notConvertedCount = 0;
             theOption->failedPhotos.clear();
             return new TForm_batch_convert_progress_finish(owner);
         }},
        {"check files", [](QWidget *owner) { return new TForm_Dlg_check_files(owner); }},
        {"clear all", [](QWidget *owner) { return new TForm_Dlg_clearall(owner); }},
        {"delete", [](QWidget *owner) { return new TForm_Dlg_delete(owner); }},
        {"exit", [](QWidget *owner) { return new TForm_Dlg_exit(owner); }},
        {"output folder", [](QWidget *owner) { return new TForm_Dlg_select_output_folder(owner); }},
        {"web address",
         [](QWidget *owner) { return new TForm_Dlg_open_web(owner, QStringLiteral("https://example.org/")); }},
        {"about", [](QWidget *owner) { return new TForm_about(owner); }},
    };
    if (pages.count(which) != 0) {
        // A page opens inside the main window itself, so window stays on the form.
        shown.form->OpenPageWithContext(pages.at(which));
    } else if (dialogs.count(which) != 0) {
        // The factory's result is owned here from now on, and the test works on the dialog rather
        // than on the form.
        shown.dialog.reset(dialogs.at(which)(shown.form.get()));
        shown.window = shown.dialog.get();
    }
    // The form is shown for dialog rows too, so each dialog has a visible owner behind it.
    shown.form->show();
    if (shown.dialog)
        shown.dialog->show();
    return shown;
}

} // namespace

// Every window is tested under one shared Option, held here and published through theOption, which
// is the global the windows read.
class TestAccessibility : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Owns the option that theOption points at; it lives for the whole run.
    std::unique_ptr<Option> option;

private slots:
    void initTestCase()
    {
        // UseTemporaryHome runs before Option is built, so the option's folders and settings are
        // made inside the temporary home rather than the real one.
        QVERIFY(home.isValid());
        UseTemporaryHome(home);
        // Without this, closing the last window between rows would quit the application in the
        // middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
        option = std::make_unique<Option>();
        theOption = option.get();
        // Sets an output folder that exists, inside the temporary home.
        theOption->outputDir = home.path();
        // Pages must be registered before Show opens any of them.
        RegisterPages();
    }

    // Cleared while option still exists, so the global never points at a freed object.
    void cleanupTestCase() { theOption = nullptr; }
    // Rows that set a language would otherwise leave it for the rows after them, so it goes back
    // to 0 after each row.
    void cleanup() { theOption->lang = 0; }

    void tabOrderAndNames_data()
    {
        // Each row gives a window name that Show knows, the expected ring of Tab stops, and the
        // language to use.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("tabOrder");
        QTest::addColumn<int>("language");
        // The pages end with these four title bar buttons; the home row lists its own ending,
        // which has no Home button.
        const QStringList titleBar = {"Home", "Menu", "Minimise", "Close"};
        QTest::newRow("home") << "home"
                              << QStringList({"Convert one photo", "Convert many photos", "Menu", "Minimise", "Close"})
                              << 0;
        QTest::newRow("single select") << "single select" << QStringList({"Add HEIC photos"}) + titleBar << 0;
        QTest::newRow("single convert") << "single convert"
                                        << QStringList({"QSlider", "SizeLimitBox", "Keep EXIF data", "Keep HDR",
                                                        "Remove location", "QComboBox", "Save beside the photo",
                                                        "QLineEdit", "Choose folder", "Open folder", "Start"})
                                               + titleBar
                                        << 0;
        QTest::newRow("batch select") << "batch select" << QStringList({"Add HEIC photos"}) + titleBar << 0;
        QTest::newRow("batch convert") << "batch convert"
                                       << QStringList({"Add photos",
                                                       "Remove",
                                                       "Clear all",
                                                       "Tick all",
                                                       "QTreeView",
                                                       "QComboBox",
                                                       "QComboBox",
                                                       "QLineEdit",
                                                       "Higher quality",
                                                       "Lower quality",
                                                       "QComboBox",
                                                       "SizeLimitBox",
                                                       "QComboBox",
                                                       "QComboBox",
                                                       "Keep EXIF data",
                                                       "Remove location",
                                                       "Keep HDR",
                                                       "Keep folder structure",
                                                       "Save beside each photo",
                                                       "QComboBox",
                                                       "Depth map",
                                                       "QLineEdit",
                                                       "Choose folder",
                                                       "Open folder",
                                                       "Start"})
                                              + titleBar
                                       << 0;
        QTest::newRow("progress") << "progress" << QStringList({"Stop", "Close"}) << 0;
        QTest::newRow("stop") << "stop" << QStringList({"No", "Close", "Yes"}) << 0;
        // Stop names may repeat, and the comparison is a list comparison, so both "Close" entries
        // must be there.
        QTest::newRow("finish") << "finish" << QStringList({"Open folder", "Close", "Close"}) << 0;
        QTest::newRow("check files") << "check files" << QStringList({"OK", "Close"}) << 0;
        QTest::newRow("clear all") << "clear all" << QStringList({"No", "Close", "Yes"}) << 0;
        QTest::newRow("delete") << "delete" << QStringList({"No", "Close", "Yes"}) << 0;
        QTest::newRow("exit") << "exit" << QStringList({"Yes", "No", "Close"}) << 0;
        QTest::newRow("output folder") << "output folder" << QStringList({"OK", "Close"}) << 0;
        QTest::newRow("web address") << "web address" << QStringList({"OK", "Close"}) << 0;
        QTest::newRow("about") << "about" << QStringList({"OK", "Close"}) << 0;
        // The names are read from the language file like the captions around them.
        QTest::newRow("batch convert in German") << "batch convert"
                                                 << QStringList({"Hinzufügen",
                                                                 "Entfernen",
                                                                 "Leeren",
                                                                 "Alle auswählen",
                                                                 "QTreeView",
                                                                 "QComboBox",
                                                                 "QComboBox",
                                                                 "QLineEdit",
                                                                 "Höhere Qualität",
                                                                 "Niedrigere Qualität",
                                                                 "QComboBox",
                                                                 "SizeLimitBox",
                                                                 "QComboBox",
                                                                 "QComboBox",
                                                                 "EXIF-Daten behalten",
                                                                 "Standort entfernen",
                                                                 "HDR beibehalten",
                                                                 "Ordner beibehalten",
                                                                 "Neben den Fotos speichern",
                                                                 "QComboBox",
                                                                 "Tiefenkarte",
                                                                 "QLineEdit",
                                                                 "Ordner wählen",
                                                                 "Öffnen",
                                                                 "Starten",
                                                                 "Zurück",
                                                                 "Menü",
                                                                 "Minimieren",
                                                                 "Schließen"})
                                                 << 4;
        // Language 2 gives the Japanese captions, so the names must follow the language setting,
        // not just the English defaults.
        QTest::newRow("stop in Japanese") << "stop" << QStringList({"いいえ", "閉じる", "はい"}) << 2;
    }

    void tabOrderAndNames()
    {
        // The language is set before the window is built, so its names are read in that language.
        QFETCH(QString, window);
        QFETCH(QStringList, tabOrder);
        QFETCH(int, language);
        theOption->lang = language;
        Shown shown = Show(window);
        QVERIFY(shown.window != nullptr);
        // Focus only means something once the window is active; before that, focusWidget may be
        // null or belong to another window.
        QVERIFY(QTest::qWaitForWindowActive(shown.window));

        const QList<PictureControl *> controls = shown.window->findChildren<PictureControl *>();
        // Every window listed has at least one picture control, and each one must have a name; if
        // one does not, its picture name is printed.
        QVERIFY(!controls.isEmpty());
        for (PictureControl *control : controls)
            QVERIFY2(!AccessibleName(control).isEmpty(), qPrintable(control->PictureName()));

        // Tab from the control the window opens on until the focus comes back to
        // it.
        QWidget *start = QApplication::focusWidget();
        // If the window opened with no focus inside it, one Tab moves the focus in, and the walk
        // starts from there.
        if (start == nullptr || start->window() != shown.window) {
            QTest::keyClick(shown.window, Qt::Key_Tab);
            start = QApplication::focusWidget();
        }
        QVERIFY(start != nullptr);
        QStringList stops = {StopName(start)};
        // At most 40 steps, so a Tab chain that never comes back to the start ends the loop; its
        // stops then differ from the expected ring.
        for (int step = 0; step < 40; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            QVERIFY(now != nullptr);
            if (now == start)
                break;
            stops.append(StopName(now));
        }
        // The walk starts where the window opens; the order is a ring.
        bool sameRing = false;
        // Tries every rotation of the expected list. For example, stops B, C, A match the expected
        // A, B, C when first is 1: mid(1) gives B, C and mid(0, 1) gives A.
        for (qsizetype first = 0; first < tabOrder.size() && !sameRing; ++first)
            sameRing = stops == tabOrder.mid(first) + tabOrder.mid(0, first);
        // On failure the stops actually met are printed, joined by " | ".
        QVERIFY2(sameRing, qPrintable(stops.join(QStringLiteral(" | "))));
    }

    // A page that shows has the keyboard on its first control, never in the title bar, so
    // Tab, Return and Space work on it at once.
    void pageOpensOnItsFirstControl_data()
    {
        // Only pages are listed, since each of them has a title bar to go back round to.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("first");
        QTest::newRow("home") << "home"
                              << "Convert one photo";
        QTest::newRow("single select") << "single select"
                                       << "Add HEIC photos";
        QTest::newRow("single convert") << "single convert"
                                        << "QSlider";
        QTest::newRow("batch select") << "batch select"
                                      << "Add HEIC photos";
        QTest::newRow("batch convert") << "batch convert"
                                       << "Add photos";
    }
    void pageOpensOnItsFirstControl()
    {
        QFETCH(QString, window);
        QFETCH(QString, first);
        Shown shown = Show(window);
        // The focus is read right after the window becomes active, with no key pressed yet.
        QVERIFY(QTest::qWaitForWindowActive(shown.window));
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused != nullptr);
        QCOMPARE(StopName(focused), first);
        // Shift+Tab from there goes back round to the title bar's last button.
        QTest::keyClick(focused, Qt::Key_Backtab);
        // From the first control, going back wraps round to the last title bar button, so the two
        // ends of the ring are joined.
        QCOMPARE(StopName(QApplication::focusWidget()), QStringLiteral("Close"));
    }

    // Reached with Tab, a page's control acts once on Space or Enter.
    void keysActOnPageControls_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        // quality and exif hold the values expected after one key press, starting from 90 and
        // true.
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("exif");
        // Space on Higher quality raises the quality from 90 to 95.
        QTest::newRow("higher quality, space") << "batch convert"
                                               << "Higher quality" << int(Qt::Key_Space) << 95 << true;
        // Return on Lower quality lowers it from 90 to 85.
        QTest::newRow("lower quality, return") << "batch convert"
                                               << "Lower quality" << int(Qt::Key_Return) << 85 << true;
        // The EXIF control toggles true to false and leaves the quality at 90.
        QTest::newRow("batch exif, space") << "batch convert"
                                           << "Keep EXIF data" << int(Qt::Key_Space) << 90 << false;
        QTest::newRow("single exif, enter") << "single convert"
                                            << "Keep EXIF data" << int(Qt::Key_Enter) << 90 << false;
    }
    void keysActOnPageControls()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, quality);
        QFETCH(bool, exif);
        // Set before the window is built, so each row starts from the same values whatever the
        // rows before it left.
        theOption->quality = 90;
        theOption->exif = true;
        Shown shown = Show(window);
        QVERIFY(QTest::qWaitForWindowActive(shown.window));
        // Presses Tab until the named control has focus, for at most 40 presses.
        for (int step = 0; step < 40 && StopName(QApplication::focusWidget()) != control; ++step)
            QTest::keyClick(shown.window, Qt::Key_Tab);
        auto *focused = qobject_cast<PictureControl *>(QApplication::focusWidget());
        QVERIFY(focused != nullptr);
        QCOMPARE(StopName(focused), control);
        // Counts clicked signals, so a key that made the control act twice would give 2, not 1.
        QSignalSpy clicks(focused, &PictureControl::clicked);
        QTest::keyClick(focused, Qt::Key(key));
        QCOMPARE(clicks.count(), 1);
        // The click must also have changed the shared option, not only sent the signal.
        QCOMPARE(theOption->quality, quality);
        QCOMPARE(theOption->exif, exif);
    }
};

// Creates the QApplication and runs every private slot of the class as a test.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
