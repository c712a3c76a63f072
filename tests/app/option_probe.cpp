// Starts and ends a context the way the program does, so a test can see what a start
// with a given system language and home folder leaves behind.
#include "app/Option.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    try {
        Option option;
        QTextStream(stdout) << option.lang << '\n';
    } catch (const UserFolderError &error) {
        QTextStream(stderr) << error.message << '\n';
        return 1;
    }
    return 0;
}
