// Saves pictures of the shell's windows for a person to look at; not a test and not
// part of the program. Under Xvfb (platform xcb) the pictures are taken from the X
// screen itself, elsewhere with QWidget::grab.
//   shell_screenshots OUTPUT_FOLDER [LANGUAGE...]   windows of each language (default 0 4 2 1)
//   shell_screenshots --screen FILE                  the whole X screen, as it is now
#include "ShellTestSupport.h"

#include "app/Option.h"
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
#include "shell/Unit_main.h"
#include "single/Unit_frame_main.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace {

// Picture shows and raises the window, then waits until it is exposed. If that wait fails it only
// warns on stderr, so a picture is still taken. It then waits another 150 ms before capturing.
// Under xcb it grabs the screen area at the window's position and size, so popups lying over the
// window come out too. Elsewhere only the widget itself is rendered.
QPixmap Picture(QWidget *window)
{
    window->show();
    window->raise();
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "window not shown: %s\n", window->metaObject()->className());
    QTest::qWait(150);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return QGuiApplication::primaryScreen()->grabWindow(0, window->x(), window->y(), window->width(),
                                                            window->height());
    return window->grab();
}

// Prints "saved" or "FAILED" with the path on stdout for every file, and returns the result of
// QPixmap::save so that main can fold all results into one exit code.
bool Save(const QPixmap &picture, const QString &path)
{
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    return saved;
}

} // namespace

// Exit codes: 0 when every picture was saved, 1 when any save failed, 2 when there are no
// arguments.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    // Only the exact two-argument form is the screen mode. It grabs the whole primary screen as it
    // is at that moment.
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--screen"))
        return Save(QGuiApplication::primaryScreen()->grabWindow(0), arguments[1]) ? 0 : 1;
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: shell_screenshots OUTPUT_FOLDER [LANGUAGE...] | --screen FILE\n");
        return 2;
    }
    const QString folder = arguments.takeFirst();
    // Languages are given as numbers and later read with toInt, so an argument that is not a
    // number ends up as language 0.
    if (arguments.isEmpty())
        arguments = {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("1")};

    // Declared outside the loop, so the temporary folder exists until main returns, past every
    // window built below.
    QTemporaryDir home;
    UseTemporaryHome(home);
    RegisterSkinFonts();
    Option option;
    // theOption points at this stack object for the whole run and is set back to null before
    // option goes out of scope.
    theOption = &option;
    bool allSaved = true;
    for (const QString &language : arguments) {
        // The language is set before each fresh TForm_main is built. Every file gets a prefix from
        // the language argument, e.g. OUTPUT_FOLDER/lang4-home.png.
        option.lang = language.toInt();
        const QString prefix = folder + QStringLiteral("/lang%1-").arg(language);
        TForm_main form;
        form.move(0, 0);
        allSaved &= Save(Picture(&form), prefix + QStringLiteral("home.png"));

        TFrame_main *home = form.page_main;
        // The keyboard focus mark, once on a page button and once in the title bar.
        // Without a window manager a window does not take the focus by itself.
        QApplication::setActiveWindow(&form);
        QTest::qWait(50);
        // The Tab presses go to the form, so its focus chain decides which controls carry the mark
        // in the two focus pictures.
        QTest::keyClick(&form, Qt::Key_Tab);
        allSaved &= Save(Picture(&form), prefix + QStringLiteral("home-focus.png"));
        QTest::keyClick(&form, Qt::Key_Tab);
        QTest::keyClick(&form, Qt::Key_Tab);
        allSaved &= Save(Picture(&form), prefix + QStringLiteral("home-focus-title.png"));
        home->Image_single->setFocus(Qt::OtherFocusReason);

        // The language submenu opens just right of the main popup at the same height, so the two
        // menus lie side by side. Points are in form coordinates, mapped to the screen.
        home->PopupMenu1->popup(form.mapToGlobal(QPoint(600, 43)));
        home->Langage1->popup(form.mapToGlobal(QPoint(600 + home->PopupMenu1->width(), 43)));
        // One entry highlighted, as under the pointer; the current language stays marked.
        home->Langage1->setActiveAction(home->languageActions[option.lang == 0 ? 3 : 0]);
        QTest::qWait(200);
        allSaved &= Save(Picture(&form).copy(), prefix + QStringLiteral("menu.png"));
        // Off xcb, QWidget::grab renders each menu alone and gives two files. On xcb, one screen
        // grab of the union of both menu rectangles gives a single menu-popup.png.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            allSaved &= Save(home->PopupMenu1->grab(), prefix + QStringLiteral("menu-popup.png"));
            allSaved &= Save(home->Langage1->grab(), prefix + QStringLiteral("menu-languages.png"));
        } else {
            const QRect area = home->PopupMenu1->geometry().united(home->Langage1->geometry());
            allSaved &=
                Save(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
                     prefix + QStringLiteral("menu-popup.png"));
        }
        // Both menus are hidden before the dialogs are shown, so they do not lie over them in the
        // screen grabs.
        home->Langage1->hide();
        home->PopupMenu1->hide();

        // Every dialog is hidden right after its picture, so the next one is captured with only
        // the form behind it.
        const auto shoot = [&](QWidget *dialog, const char *name) {
            allSaved &= Save(Picture(dialog), prefix + QLatin1String(name) + QStringLiteral(".png"));
            dialog->hide();
        };
        TForm_Dlg_check_files checkFiles(&form);
        shoot(&checkFiles, "dlg_check_files");
        TForm_Dlg_clearall clearAll(&form);
        shoot(&clearAll, "dlg_clearall");
        TForm_Dlg_delete remove(&form);
        shoot(&remove, "dlg_delete");
        // The delete dialog is shown again and made active. A Backtab then reaches its focused
        // control, or the dialog itself when nothing has focus, so the second picture carries the
        // focus mark.
        remove.show();
        QApplication::setActiveWindow(&remove);
        QTest::qWait(50);
        QTest::keyClick(remove.focusWidget() ? remove.focusWidget() : &remove, Qt::Key_Backtab);
        shoot(&remove, "dlg_delete-focus");
        TForm_Dlg_exit exitQuestion(&form);
        shoot(&exitQuestion, "dlg_exit");
        TForm_Dlg_select_output_folder outputFolder(&form);
        shoot(&outputFolder, "dlg_select_output_folder");
        TForm_Dlg_open_web openWeb(&form, QStringLiteral("https://www.pixvane.com/user-guide/zh/pixvane.html"));
        shoot(&openWeb, "dlg_open_web");
        TForm_Dlg_open_folder openFolder(&form, QStringLiteral("/home/user/Pictures/Converted photos/2024 summer"));
        shoot(&openFolder, "dlg_open_folder");
        TForm_Dlg_leave_list leaveList(&form);
        shoot(&leaveList, "dlg_leave_list");
        TForm_about about(&form);
        shoot(&about, "about");
        // Files handed to the program that it did not open, named in the user's language.
        const QString captions = LanguageFilePath(option.lang);
        // Looks up one reason text under not_opened in the caption file of the current language.
        const auto why = [&captions](const char *key) {
            return ReadCaption(QStringLiteral("not_opened"), QLatin1String(key), QString(), captions);
        };
        // The message is the L1 caption followed by three example paths. Their reasons fill %1, %2
        // and %3 in order: NotPhoto, NoSuchFile, Folder.
        TForm_Dlg_message notOpened(
            &form, ReadCaption(QStringLiteral("not_opened"), QStringLiteral("L1"), QString(), captions)
                       + QStringLiteral("\n/home/user/Documents/notes.txt (%1)\n/home/user/Pictures/"
                                        "a-long-folder-name-from-a-camera/IMG_0001.heic (%2)\n/home/user/x (%3)")
                             .arg(why("NotPhoto"), why("NoSuchFile"), why("Folder")));
        shoot(&notOpened, "dlg_not_opened");
    }
    theOption = nullptr;
    return allSaved ? 0 : 1;
}
