#include "shell/HeicOpenDialog.h"

QFileDialog *MakeHeicOpenDialog(QWidget *parent, QFileDialog::FileMode mode)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Select heic files"));
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDefaultSuffix(QStringLiteral("heic"));
    // File names here are case-sensitive and phones write ".HEIC"; a bracket pattern shows
    // every spelling in Qt's own dialog and in a desktop's alike.
    dialog->setNameFilter(QStringLiteral("HEIC Files (*.[hH][eE][iI][cC])"));
    dialog->setSizeGripEnabled(true);
    return dialog;
}
