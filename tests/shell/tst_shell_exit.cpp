// The whole program from start to end: the exit question decides whether it ends, and
// the settings are written when it does.
#define QTEST_QPA_MOUSE_HANDLING

#include "ShellTestSupport.h"

#include "app/Entry.h"
#include "app/IniFile.h"
#include "shell/PictureButton.h"
#include "shell/Unit_dlg_exit.h"
#include "shell/Unit_main.h"
#include "single/Unit_frame_main.h"

#include <QAction>
#include <QTest>
#include <QWindow>

namespace {

// Returns the first visible TForm_main among the top-level widgets, or null when none is shown
// yet, so the caller's QVERIFY fails instead of using a missing form.
TForm_main *MainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TForm_main *>(widget); form != nullptr && form->isVisible())
            return form;
    return nullptr;
}

} // namespace

// Each test runs the whole program through RunPixvane inside a fresh temporary home, so a settings
// file it writes can be read back from a known path once it has returned.
class TestShellExit : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;

    // The settings file under the temporary home; it is read only after RunPixvane has returned,
    // by which time the program has written it.
    QString settingsPath() const { return home->filePath(QStringLiteral("Documents/Pixvane/Pixvane.ini")); }

private slots:
    // A new temporary home per test function, so settings written by one run are never read by the
    // next.
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        UseTemporaryHome(*home);
    }

    // The steps are queued with a zero-delay timer so they run inside the program's own event loop
    // once RunPixvane has started it; the two flags are filled there and checked only after the
    // loop has ended.
    void quitsOnlyOnYesAndWritesTheSettings()
    {
        bool keptRunningAfterNo = false;
        bool samePageAfterNo = false;
        QTimer::singleShot(0, qApp, [&] {
            TForm_main *form = MainWindow();
            QVERIFY(form != nullptr);
            form->page_main->languageActions[5]->trigger(); // "Deutsch"
            {
                // answerNo lives only in this block, so it is gone before answerYes is created for
                // the second close.
                ModalAnswer answerNo([](QWidget *modal) {
                    auto *dialog = qobject_cast<TForm_Dlg_exit *>(modal);
                    QVERIFY(dialog != nullptr);
                    QTest::mouseClick(dialog->Label_no, Qt::LeftButton);
                });
                // The close picture raises the exit question; answering No must leave the form and
                // its home page shown.
                QTest::mouseClick(form->page_main->Image_close, Qt::LeftButton);
                QVERIFY(answerNo.Answered());
            }
            keptRunningAfterNo = form->isVisible();
            samePageAfterNo = form->page_main->isVisible();
            ModalAnswer answerYes([](QWidget *modal) {
                auto *dialog = qobject_cast<TForm_Dlg_exit *>(modal);
                QVERIFY(dialog != nullptr);
                QTest::mouseClick(dialog->Image_OK, Qt::LeftButton, {}, QPoint(3, 3));
            });
            form->windowHandle()->close(); // as the window system asks
            QVERIFY(answerYes.Answered());
        });
        // Any message handed to the callback becomes a test failure; an exit code of 0 means the
        // Yes answer ended the program normally.
        QCOMPARE(RunPixvane([](const QString &message) { QFAIL(qPrintable(message)); }), 0);
        QVERIFY(keptRunningAfterNo);
        QVERIFY(samePageAfterNo);
        // The language chosen before quitting must be stored under section "settings", key "lang",
        // when the program has ended.
        QCOMPARE(Ini::ReadString(settingsPath(), QStringLiteral("settings"), QStringLiteral("lang"), QString()),
                 QStringLiteral("4"));
    }

    // A quit asked of the application, not of the window, must end the program without a dialog;
    // any modal that does appear is recorded and closed so the run cannot hang on it.
    void applicationQuitEndsWithoutTheQuestion()
    {
        bool asked = false;
        ModalAnswer watch([&asked](QWidget *modal) {
            asked = true;
            modal->close();
        });
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCOMPARE(RunPixvane([](const QString &message) { QFAIL(qPrintable(message)); }), 0);
        QVERIFY(!asked);
    }
};

QTEST_MAIN(TestShellExit)
#include "tst_shell_exit.moc"
