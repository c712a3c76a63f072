#include "app/Entry.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    PixvaneApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pixvane"));
    return RunPixvane(ShowMessage);
}
