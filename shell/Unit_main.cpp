#include "shell/Unit_main.h"

#include <QGuiApplication>
#include <QScreen>

TForm_main::TForm_main(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::Window)
{
    setFixedSize(872, 572);
    setWindowTitle(QStringLiteral("Pixvane"));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
