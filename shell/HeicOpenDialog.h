#pragma once

#include <QFileDialog>

// The open-file dialog of the photo pages, titled "Select heic files": existing HEIC files
// only (one or several, as mode says), the extension in any letter case.
QFileDialog *MakeHeicOpenDialog(QWidget *parent, QFileDialog::FileMode mode);
