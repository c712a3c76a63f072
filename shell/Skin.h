#pragma once

#include "resources/SkinResources.h" // clSkinGreen, clSkinGrey

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QMenu;
class QWidget;

// "Tahoma" at a character height of pixelHeight pixels. Bold texts (the titles) use a
// face whose bold reads as bold, with CJK letters of the same weight, since the bold
// "Tahoma" available here draws hardly heavier than the regular one.
QFont SkinFont(int pixelHeight, bool bold = false);

// The distance from a label's top edge to the baseline of its (single-line) text, as the
// label lays it out, fallback faces for other scripts included.
int TextBaseline(const QLabel *label);

void SetTextColour(QLabel *label, const QColor &colour);
QColor TextColour(const QLabel *label);

// A fixed-size plain-text label as the windows place them: it never resizes itself and
// shows language-file texts as they are, without markup. Its text sits where the
// geometry says; the widget may reach a few pixels higher so accents are not cut off.
QLabel *MakeLabel(QWidget *parent, const QRect &geometry, int pixelHeight, bool bold = false,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

// The window background, filling its window from the top left.
QLabel *MakeBackground(QWidget *parent, const QSize &size);

// Gives a popup menu the window's look: "Tahoma" at the windows' text size, the title
// strip's green for the highlighted entry, a radio mark for the checked entry of an
// exclusive group.
void SkinMenu(QMenu *menu);

// A language-file text as a menu entry shows it: exactly as read, no mnemonic letters.
QString MenuCaption(const QString &text);
