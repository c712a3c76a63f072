#include "app/Entry.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    PixvaneApplication application(argc, argv);
    // The window's X11 class is the application name; pixvane.desktop names it in
    // StartupWMClass, and Wayland matches the window to that entry by its file name.
    QApplication::setApplicationName(QStringLiteral("Pixvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pixvane"));
    // What QApplication left of the command line: the files to open (Exec=pixvane %F).
    return RunPixvane(ShowMessage, QApplication::arguments().mid(1));
}
