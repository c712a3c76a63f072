// Starts and ends a context the way the program does, so a test can see what a start
// with a given system language and home folder leaves behind. With --user-folder it only
// prints the user folder, making nothing.
#include "app/Option.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (QCoreApplication::arguments().contains(QStringLiteral("--user-folder"))) {
        QTextStream(stdout) << Option::UserFolder() << '\n';
        return 0;
    }
    try {
        Option option;
        QTextStream(stdout) << option.lang << '\n';
    } catch (const UserFolderError &error) {
        QTextStream(stderr) << error.message << '\n';
        return 1;
    }
    return 0;
}
