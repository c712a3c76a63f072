#include "app/Entry.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pixvane"));
    return RunPixvane(ShowMessage);
}
