#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Text colours that go with the skin pictures.
inline const QColor clSkinGreen{102, 203, 34};
inline const QColor clSkinGrey{116, 121, 119};

// A skin picture by resource name ("ok1", "check2", "PngImage_10"), without regard to
// case. On a display scaled to 200 % the double-size drawing is returned, with its
// device pixel ratio set, so it covers the same logical size. A null pixmap when no
// picture has that name.
QPixmap SkinPixmap(const QString &name);

// The program's emblem as a window icon, in every size the skin draws it.
QIcon EmblemIcon();

// Makes the "Tahoma" face the windows ask for available to the application when the
// system's font configuration does not list it (Wine's copy is not registered with
// fontconfig on Debian). Call once after the QApplication exists.
void RegisterSkinFonts();
