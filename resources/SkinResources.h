#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Text colours that go with the skin pictures.
inline const QColor clSkinGreen{102, 203, 34};
inline const QColor clSkinGrey{116, 121, 119};
// Headings of a conversion that ended with failures: amber when some photos failed, red
// when none was converted; dark enough to read on white.
inline const QColor clSkinAmber{196, 120, 0};
inline const QColor clSkinRed{200, 30, 40};
// The keyboard focus mark of every control, the ring the picture buttons draw.
inline const QColor clSkinFocus{20, 120, 58};
// Lines of panels and fields.
inline const QColor clSkinLine{204, 211, 208};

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
