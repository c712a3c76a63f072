#include "app/ConvertBeside.h"
#include "app/Entry.h"
#include "app/ScreenFit.h"
#include "shell/Unit_main.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    // The command line as given: the application takes its own options out of argv.
    std::vector<std::string> given(argv, argv + argc);
    std::vector<char *> restart;
    for (std::string &argument : given)
        restart.push_back(argument.data());
    restart.push_back(nullptr);

    PixvaneApplication application(argc, argv);
    // At 200 % on a small screen the window would reach past its edges.
    RestartAtAFittingScale(TForm_main::kFormSize, restart.data());
    // The window's X11 class is the application name; pixvane.desktop names it in
    // StartupWMClass, and Wayland matches the window to that entry by its file name.
    QApplication::setApplicationName(QStringLiteral("Pixvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pixvane"));
    // What QApplication left of the command line: the files to open (Exec=pixvane %F), or
    // the photos the file manager's "Convert to JPEG" hands over.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--convert-beside"))
        return RunConvertBeside(ShowMessage, arguments.mid(1));
    return RunPixvane(ShowMessage, arguments);
}
