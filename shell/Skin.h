#pragma once

#include "resources/SkinResources.h" // clSkinGreen, clSkinGrey

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QComboBox;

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

// The quieter colours of lists, fields and scroll bars that go with the skin.
inline const QColor clSkinText{64, 68, 67}; // text in lists and fields
inline const QColor clSkinField{244, 246, 245}; // background of a field
inline const QColor clSkinSelection{227, 245, 215}; // selected rows
inline const QColor clSkinTrack{241, 243, 242}; // scroll bar track
inline const QColor clSkinHandle{196, 201, 199}; // scroll bar handle
inline const QColor clSkinStrip{34, 203, 100}; // the title strip, and the highlighted menu entry
inline const QColor clSkinDisabled{170, 174, 172}; // an entry that cannot be chosen
inline const QColor clSkinRule{223, 228, 226}; // separators between groups

// A colour as a style sheet writes it, so style sheets are built from the named colours.
QString Css(const QColor &colour);
// The drop-downs of the settings panels.
QString ComboStyle();

// Places a drop-down of the settings panels: its geometry, the skin's 12-pixel face and
// ComboStyle.
void PlaceDropDown(QComboBox *box, const QRect &geometry);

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
