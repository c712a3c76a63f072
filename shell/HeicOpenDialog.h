#pragma once

#include <QFileDialog>

// The open-file dialog of the photo pages, titled "Select heic files": existing HEIF photos
// only (one or several, as mode says), named .heic, .heif, .hif or .avif in any letter
// case, under a filter that reads as the language file words it. It starts in the user's
// Pictures folder, or the home folder when there is none.
QFileDialog *MakeHeicOpenDialog(QWidget *parent, QFileDialog::FileMode mode);

// The photo extensions as the dialog matches them: every letter in either case.
QStringList AnyCasePatterns();
