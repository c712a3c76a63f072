// Draws every skin picture of the program as vector shapes, once at 1x and once at 2x,
// and writes them as PNG files plus the resource collection file that lists them.
//
//   pixvane_skin_generator OUTPUT_FOLDER [--sheet SHEET.png]
//   pixvane_skin_generator --icons ICON_FOLDER
//
// The pictures are the editable source: change a colour or a shape here and the build
// redraws them. --sheet also composes every picture on one image to look at.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QSize>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Palette. The title strip and the two text colours are fixed by the windows; the rest
// is chosen to sit with them.
const QColor kStrip(34, 203, 100);
// The deeper end of the emblem's gradient and the bottom of the all-converted badge.
const QColor kStripDeep(24, 168, 82);
const QColor kSkinGreen(102, 203, 34); // text of buttons in the normal state
const QColor kGreenFace(88, 186, 28); // hover face, carries white text
const QColor kGreenFaceTop(104, 204, 44);
const QColor kGreenPressed(64, 150, 16); // pressed face, carries white text
const QColor kGreenPressedTop(74, 162, 22);
const QColor kGreenTint(243, 251, 238); // normal face, carries green text
// Grey for resting spinner arrows and the drop-down chevron, and the bottom of the stopped badge.
const QColor kSkinGrey(116, 121, 119);
// Body of the page windows and the footer band of dialogs.
const QColor kBody(246, 248, 247);
// Card outlines and the rules between sections.
const QColor kPanelLine(223, 228, 226);
// Outline of input fields, resting bar buttons and resting spinner halves.
const QColor kFieldLine(204, 211, 208);
const QColor kBarFace(255, 255, 255);
// Bar button faces on hover and press stay light, so the grey bar text keeps its contrast.
const QColor kBarHover(239, 248, 233);
const QColor kBarPressed(222, 238, 212);
// Hover face of both close buttons; kRedPressed serves as their pressed face and ends the
// none-converted badge gradient.
const QColor kRed(226, 35, 45);
const QColor kRedPressed(178, 22, 32);
// Fill of the warning triangle in message dialogs.
const QColor kAmber(247, 169, 28);
const QColor kWhite(255, 255, 255);

// The values are the suffixes of resource names, so home gives home1, home2 and home3; renumbering
// renames the files.
enum class State { Normal = 1, Hover = 2, Pressed = 3 };

using DrawFunction = std::function<void(QPainter &, QSizeF)>;

// One catalogue entry: the name the PNG files and the resource list use, the size at 1x, and the
// function that paints into that size. Render scales the painter, so draw functions work in
// logical pixels.
struct Picture
{
    QString name; // resource name, lower case
    QSize size; // logical pixels
    DrawFunction draw;
};

// Round caps and joins make stroke ends and corners look the same at 1x and 2x.
QPen RoundPen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A rectangle whose 1-pixel outline falls on whole pixels at 1x and 2x.
QRectF Inset(QSizeF size, qreal by = 0.5)
{
    // With the default 0.5, a 1-pixel pen centred on the edge covers exactly pixel column 0 at 1x.
    // At 2x the pen doubles and covers columns 0 and 1, so the outline never straddles pixels.
    return QRectF(by, by, size.width() - 2 * by, size.height() - 2 * by);
}

QLinearGradient Vertical(const QRectF &rect, const QColor &top, const QColor &bottom)
{
    // The gradient runs from rect's top edge to its bottom edge, so the colours span the face and
    // not the whole picture.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

// ----- Buttons -------------------------------------------------------------------------

// The rounded button with a label: light face and green outline at rest (green text),
// green face on hover and a deeper green when pressed (white text).
void DrawRoundedFace(QPainter &p, QSizeF size, State state, qreal radius)
{
    // radius is in logical pixels; the 30-pixel-high home button passes 15 and gets fully round
    // ends.
    const QRectF face = Inset(size);
    p.setRenderHint(QPainter::Antialiasing);
    switch (state) {
    case State::Normal:
        p.setPen(QPen(kSkinGreen, 1));
        p.setBrush(Vertical(face, kWhite, kGreenTint));
        break;
    case State::Hover:
        p.setPen(QPen(kGreenFace.darker(108), 1));
        p.setBrush(Vertical(face, kGreenFaceTop, kGreenFace));
        break;
    case State::Pressed:
        p.setPen(QPen(kGreenPressed.darker(110), 1));
        p.setBrush(Vertical(face, kGreenPressed, kGreenPressedTop));
        break;
    }
    p.drawRoundedRect(face, radius, radius);
    if (state == State::Pressed) {
        // A faint inner shadow along the top edge reads as "pushed in".
        p.setPen(QPen(QColor(0, 0, 0, 40), 1));
        p.setBrush(Qt::NoBrush);
        // One pixel inside the face, with the radius reduced by the same pixel, so the shadow line
        // stays parallel to the outline.
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

QColor GlyphColour(State state)
{
    // Glyphs follow the text colour: green on the light resting face, white on the green hover and
    // pressed faces.
    return state == State::Normal ? kSkinGreen : kWhite;
}

DrawFunction RoundedButton(State state, qreal radius)
{
    // state and radius are captured by value, so the returned function can run after this returns,
    // once for each scale.
    return [=](QPainter &p, QSizeF size) { DrawRoundedFace(p, size, state, radius); };
}

DrawFunction HomeButton(State state)
{
    return [=](QPainter &p, QSizeF size) {
        DrawRoundedFace(p, size, state, size.height() / 2);
        // Left arrow in the free space before the label.
        p.setPen(RoundPen(GlyphColour(state), 1.8));
        // The arrow's centre is fixed 24 pixels from the left rather than scaled with the width;
        // its shaft spans x 17 to 31.
        const qreal cx = 24, cy = size.height() / 2;
        p.drawLine(QPointF(cx - 7, cy), QPointF(cx + 7, cy));
        QPainterPath head;
        head.moveTo(cx - 1.5, cy - 5.5);
        head.lineTo(cx - 7, cy);
        head.lineTo(cx - 1.5, cy + 5.5);
        p.setBrush(Qt::NoBrush);
        p.drawPath(head);
    };
}

DrawFunction LocationButton(State state)
{
    return [=](QPainter &p, QSizeF size) {
        // Three dots 7 pixels apart around the middle; on the 45-pixel button they sit at x 15.5,
        // 22.5 and 29.5.
        DrawRoundedFace(p, size, state, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(GlyphColour(state));
        const qreal cy = size.height() / 2;
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(size.width() / 2 + i * 7, cy), 2, 2);
    };
}

DrawFunction AddFileButton(State state)
{
    return [=](QPainter &p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        // The disc stays 2 pixels inside the picture, so the halo drawn over the full square shows
        // as a ring; on 68 x 68 the disc is 64 across.
        const QRectF disc = QRectF(QPointF(0, 0), size).adjusted(2, 2, -2, -2);
        // Soft halo behind the disc.
        p.setPen(Qt::NoPen);
        // The same colour as kSkinGreen, at alpha 30 at rest and 55 otherwise, so the halo
        // strengthens on hover and press.
        p.setBrush(QColor(102, 203, 34, state == State::Normal ? 30 : 55));
        p.drawEllipse(QRectF(QPointF(0, 0), size));
        switch (state) {
        case State::Normal:
            p.setPen(QPen(kSkinGreen, 1.5));
            p.setBrush(kGreenTint);
            break;
        case State::Hover:
            p.setPen(Qt::NoPen);
            p.setBrush(Vertical(disc, kGreenFaceTop, kGreenFace));
            break;
        case State::Pressed:
            p.setPen(Qt::NoPen);
            p.setBrush(Vertical(disc, kGreenPressed, kGreenPressedTop));
            break;
        }
        // Shrinking by 0.75, half the 1.5-pixel pen, keeps the resting outline wholly inside the
        // disc.
        p.drawEllipse(disc.adjusted(0.75, 0.75, -0.75, -0.75));
        p.setPen(RoundPen(GlyphColour(state), 3.2));
        const QPointF centre = disc.center();
        // The plus arms reach 12 pixels from the centre in every state; only their colour changes.
        p.drawLine(centre + QPointF(-12, 0), centre + QPointF(12, 0));
        p.drawLine(centre + QPointF(0, -12), centre + QPointF(0, 12));
    };
}

// Bar buttons above the batch list keep grey text in every state, so their faces stay
// light; the state shows in the face tint and the outline.
void DrawBarFace(QPainter &p, QSizeF size, State state)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = Inset(size);
    switch (state) {
    case State::Normal:
        p.setPen(QPen(kFieldLine, 1));
        p.setBrush(kBarFace);
        break;
    case State::Hover:
        p.setPen(QPen(kSkinGreen, 1));
        p.setBrush(kBarHover);
        break;
    case State::Pressed:
        p.setPen(QPen(kSkinGreen.darker(115), 1));
        p.setBrush(kBarPressed);
        break;
    }
    p.drawRoundedRect(face, 5, 5);
}

enum class BarGlyph { Plus, Minus, Cross };

DrawFunction BarButton(State state, BarGlyph glyph, qreal glyphCentreX, bool dropDownMark)
{
    return [=](QPainter &p, QSizeF size) {
        DrawBarFace(p, size, state);
        // glyphCentreX is a fixed distance in logical pixels from the left edge and does not
        // follow the picture's width.
        const QPointF centre(glyphCentreX, size.height() / 2);
        const QColor colour = glyph == BarGlyph::Plus    ? kSkinGreen
                              : glyph == BarGlyph::Minus ? QColor(235, 140, 30)
                                                         : QColor(224, 72, 72);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The circle is 15 pixels across; on a 28-pixel bar it leaves 6.5 pixels above and below.
        p.drawEllipse(centre, 7.5, 7.5);
        p.setPen(RoundPen(kWhite, 1.8));
        switch (glyph) {
        case BarGlyph::Plus:
            p.drawLine(centre + QPointF(-3.8, 0), centre + QPointF(3.8, 0));
            p.drawLine(centre + QPointF(0, -3.8), centre + QPointF(0, 3.8));
            break;
        case BarGlyph::Minus:
            p.drawLine(centre + QPointF(-3.8, 0), centre + QPointF(3.8, 0));
            break;
        case BarGlyph::Cross:
            p.drawLine(centre + QPointF(-2.9, -2.9), centre + QPointF(2.9, 2.9));
            p.drawLine(centre + QPointF(-2.9, 2.9), centre + QPointF(2.9, -2.9));
            break;
        }
        if (dropDownMark) {
            p.setPen(RoundPen(kSkinGrey, 1.5));
            // The chevron sits 10 pixels from the right edge and 1 pixel below the middle; in the
            // catalogue only addheic asks for it.
            const QPointF mark(size.width() - 10, size.height() / 2 + 1);
            QPainterPath chevron;
            chevron.moveTo(mark + QPointF(-3.5, -2));
            chevron.lineTo(mark + QPointF(0, 1.5));
            chevron.lineTo(mark + QPointF(3.5, -2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(chevron);
        }
    };
}

// Quality spinner halves.
DrawFunction SpinButton(State state, bool up)
{
    return [=](QPainter &p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF face = Inset(size);
        // The pressed half fills green so its white arrow shows; the outline turns green on both
        // hover and press.
        const QColor fill = state == State::Normal ? kWhite : state == State::Hover ? kBarHover : kGreenFace;
        p.setPen(QPen(state == State::Normal ? kFieldLine : kSkinGreen, 1));
        p.setBrush(fill);
        p.drawRoundedRect(face, 2.5, 2.5);
        const QColor arrow = state == State::Normal ? kSkinGrey : state == State::Hover ? kGreenFace : kWhite;
        p.setPen(RoundPen(arrow, 1.5));
        p.setBrush(Qt::NoBrush);
        const QPointF c(size.width() / 2, size.height() / 2);
        // For up, dy is positive, so the ends sit 1.5 pixels below the centre and the tip 1.5
        // above, since y grows downwards; down mirrors this.
        const qreal dy = up ? 1.5 : -1.5;
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-3.5, dy));
        chevron.lineTo(c + QPointF(0, -dy));
        chevron.lineTo(c + QPointF(3.5, dy));
        p.drawPath(chevron);
    };
}

void DrawCross(QPainter &p, QPointF centre, qreal half, qreal width)
{
    // half is the distance from the centre to each stroke end along both axes; the strokes are
    // white and round-capped.
    p.setPen(RoundPen(kWhite, width));
    p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

// Buttons on the green title strip: transparent at rest, so the strip shows through.
enum class TitleGlyph { Close, Minimise, Menu };

DrawFunction TitleButton(State state, TitleGlyph glyph)
{
    return [=](QPainter &p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF all(QPointF(0, 0), size);
        if (state != State::Normal) {
            QColor face;
            if (glyph == TitleGlyph::Close)
                face = state == State::Hover ? kRed : kRedPressed;
            else
                face = state == State::Hover ? QColor(255, 255, 255, 46) : QColor(0, 60, 20, 50);
            p.fillRect(all, face);
        }
        const QPointF centre = all.center();
        switch (glyph) {
        case TitleGlyph::Close:
            DrawCross(p, centre, 6, 1.6);
            break;
        // Horizontal strokes 2 pixels wide on whole pixel rows, so they stay sharp at 1x
        // and 2x instead of blurring across a row boundary.
        case TitleGlyph::Minimise:
            p.setPen(QPen(kWhite, 2, Qt::SolidLine, Qt::FlatCap));
            // These coordinates fit the 44 x 43 title buttons; at y 22 the 2-pixel pen covers rows
            // 21 and 22 at 1x and rows 42 to 45 at 2x.
            p.drawLine(QPointF(15, 22), QPointF(29, 22));
            break;
        case TitleGlyph::Menu:
            p.setPen(QPen(kWhite, 2, Qt::SolidLine, Qt::FlatCap));
            // Three bars 5 pixels apart, at y 17, 22 and 27, each 16 pixels long.
            for (int i = -1; i <= 1; ++i)
                p.drawLine(QPointF(14, 22 + i * 5), QPointF(30, 22 + i * 5));
            break;
        }
    };
}

DrawFunction SmallCloseButton(State state)
{
    return [=](QPainter &p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF all(QPointF(0, 0), size);
        if (state != State::Normal) {
            p.setPen(Qt::NoPen);
            p.setBrush(state == State::Hover ? kRed : kRedPressed);
            // Inset by 2 pixels, so the red face keeps clear of the 28 x 28 picture's edges.
            p.drawRoundedRect(all.adjusted(2, 2, -2, -2), 5, 5);
        }
        DrawCross(p, all.center(), 4.5, 1.5);
    };
}

// The mark of the current language in the menu: a radio-style ring and dot, green on the
// white menu and white on the green highlight.
DrawFunction MenuRadioMark(bool onHighlight)
{
    return [=](QPainter &p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = onHighlight ? kWhite : kStrip;
        const QPointF centre(size.width() / 2, size.height() / 2);
        p.setPen(QPen(colour, 1.5));
        p.setBrush(Qt::NoBrush);
        // On the 12-pixel mark the ring radius is 6 - 1 = 5, so the 1.5-pixel pen stays within the
        // picture; the dot's radius is 6 - 3.5 = 2.5.
        p.drawEllipse(centre, size.width() / 2 - 1, size.height() / 2 - 1);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(centre, size.width() / 2 - 3.5, size.height() / 2 - 3.5);
    };
}

DrawFunction CheckBox(bool checked)
{
    return [=](QPainter &p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = Inset(size);
        if (checked) {
            p.setPen(QPen(kSkinGreen.darker(110), 1));
            p.setBrush(kSkinGreen);
        } else {
            p.setPen(QPen(QColor(176, 184, 181), 1));
            p.setBrush(kWhite);
        }
        p.drawRoundedRect(box, 2.5, 2.5);
        if (checked) {
            p.setPen(RoundPen(kWhite, 1.6));
            QPainterPath tick;
            // The tick points are absolute and fitted to the 12 x 12 checkbox of the catalogue;
            // another size would need new points.
            tick.moveTo(3, 6.2);
            tick.lineTo(5.1, 8.3);
            tick.lineTo(9.2, 3.8);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        }
    };
}

// ----- Emblem and icons ----------------------------------------------------------------

// Mountains and sun of a photo inside a rectangle.
void DrawLandscape(QPainter &p, const QRectF &frame, const QColor &colour)
{
    // All positions are fractions of the frame, so the same landscape fits emblems, cards and
    // documents at any size; the sun's radius is 10% of the width.
    const qreal w = frame.width(), h = frame.height();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(frame.left() + w * 0.70, frame.top() + h * 0.30), w * 0.10, w * 0.10);
    QPainterPath hills;
    hills.moveTo(frame.left() + w * 0.08, frame.bottom() - h * 0.14);
    hills.lineTo(frame.left() + w * 0.36, frame.top() + h * 0.38);
    hills.lineTo(frame.left() + w * 0.56, frame.top() + h * 0.62);
    hills.lineTo(frame.left() + w * 0.68, frame.top() + h * 0.50);
    hills.lineTo(frame.right() - w * 0.08, frame.bottom() - h * 0.14);
    // Closing the path joins the two feet along the bottom, so the filled hills have a flat base.
    hills.closeSubpath();
    p.drawPath(hills);
}

// The application's emblem: a photo turning into a page, on a rounded square.
void DrawEmblem(QPainter &p, const QRectF &square, bool onStrip)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The corner radius is 24% of the side, so the 30-pixel emblem in the title strip gets 7.2
    // pixels.
    const qreal radius = square.width() * 0.24;
    // On the strip the square is white with a green mark; elsewhere it is a green gradient with a
    // white mark.
    const QColor face = onStrip ? kWhite : kStrip;
    const QColor mark = onStrip ? kStrip : kWhite;
    p.setPen(Qt::NoPen);
    if (onStrip)
        p.setBrush(face);
    else
        p.setBrush(Vertical(square, QColor(52, 214, 116), kStripDeep));
    p.drawRoundedRect(square, radius, radius);
    const QRectF photo =
        square.adjusted(square.width() * 0.18, square.height() * 0.20, -square.width() * 0.18, -square.height() * 0.20);
    // The stroke scales with the emblem but never drops below 1.4 pixels; the 16-pixel icon would
    // get 16 x 0.06 = 0.96, so 1.4 is used.
    p.setPen(QPen(mark, qMax<qreal>(1.4, square.width() * 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(photo, photo.width() * 0.12, photo.width() * 0.12);
    // The 1-pixel inset keeps the hills and sun clear of the photo frame's stroke.
    DrawLandscape(p, photo.adjusted(1, 1, -1, -1), mark);
}

// A picture card: rounded frame with a landscape, as used on the pages' illustrations.
void DrawPhotoCard(QPainter &p, const QRectF &card, const QColor &line, const QColor &fill, const QColor &art)
{
    p.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawRoundedRect(card, 6, 6);
    // The landscape is inset 6 pixels inside the card's 2-pixel frame.
    DrawLandscape(p, card.adjusted(6, 6, -6, -6), art);
}

void DrawDocument(QPainter &p, const QRectF &page, const QColor &line, const QColor &fill, const QColor &art)
{
    // The folded corner is 28% of the width; a 62-pixel page gets about 17.4 pixels, cut
    // diagonally in the outline and then marked by two strokes.
    const qreal fold = page.width() * 0.28;
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    p.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(outline);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    p.setBrush(Qt::NoBrush);
    p.drawPath(corner);
    // The landscape sits in the lower part: from 42% down, 40% tall and 68% wide, centred by 16%
    // on each side.
    const QRectF art_area(page.left() + page.width() * 0.16, page.top() + page.height() * 0.42, page.width() * 0.68,
                          page.height() * 0.40);
    DrawLandscape(p, art_area, art);
}

void DrawWarningSign(QPainter &p, QPointF centre, qreal size)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The triangle's height is 0.9 of its base, centred on centre; the amber stroke with round
    // joins rounds its corners.
    const qreal h = size * 0.9;
    QPainterPath triangle;
    triangle.moveTo(centre + QPointF(0, -h / 2));
    triangle.lineTo(centre + QPointF(size / 2, h / 2));
    triangle.lineTo(centre + QPointF(-size / 2, h / 2));
    triangle.closeSubpath();
    p.setPen(QPen(kAmber, size * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kAmber);
    p.drawPath(triangle);
    p.setPen(RoundPen(kWhite, size * 0.11));
    // The bar and dot scale with size, so the 18-, 24- and 26-pixel signs keep the same
    // proportions.
    p.drawLine(centre + QPointF(0, -h * 0.14), centre + QPointF(0, h * 0.18));
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(centre + QPointF(0, h * 0.34), size * 0.065, size * 0.065);
}

void DrawSoftShadow(QPainter &p, const QRectF &card, qreal radius)
{
    p.setPen(Qt::NoPen);
    // Four translucent layers, widest first, each shifted 1 pixel down and reaching further below
    // than above. Their overlap darkens towards the card and makes the shadow fall downwards.
    for (int i = 4; i >= 1; --i) {
        p.setBrush(QColor(20, 60, 40, 5));
        p.drawRoundedRect(card.adjusted(-i * 0.5, -i * 0.25 + 1, i * 0.5, i * 0.75 + 1), radius + i, radius + i);
    }
}

void DrawCard(QPainter &p, const QRectF &card, qreal radius = 10)
{
    // The shadow goes first and the white card over it, so only the shadow's edge shows.
    DrawSoftShadow(p, card, radius);
    p.setPen(QPen(kPanelLine, 1));
    p.setBrush(kWhite);
    p.drawRoundedRect(card, radius, radius);
}

// A white input box drawn behind a borderless edit control.
void DrawField(QPainter &p, const QRectF &field)
{
    p.setPen(QPen(kFieldLine, 1));
    p.setBrush(kWhite);
    p.drawRoundedRect(field, 4, 4);
}

// ----- Window backgrounds --------------------------------------------------------------

struct Frame
{
    // Height of the green title strip from the top edge.
    qreal stripHeight;
    QRectF emblem;
    // The colour behind everything below the strip.
    QColor body;
};

// Title strip, emblem and body colour shared by every window.
void DrawWindow(QPainter &p, QSizeF size, const Frame &frame)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The body fills the whole picture first and the strip is painted over its top, so no
    // transparent pixel remains.
    p.fillRect(QRectF(QPointF(0, 0), size), frame.body);
    const QRectF strip(0, 0, size.width(), frame.stripHeight);
    p.fillRect(strip, kStrip);
    DrawEmblem(p, frame.emblem, true);
}

// The thin green outline, drawn over everything else so no shadow dims it.
DrawFunction Outlined(DrawFunction window)
{
    // window is captured by value, so the wrapped drawing outlives Outlined, and the outline is
    // always painted after it.
    return [window](QPainter &p, QSizeF size) {
        window(p, size);
        // With antialiasing off, each 1-pixel edge fills one whole pixel row or column at 1x and
        // two at 2x.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(kStrip);
        const qreal w = size.width(), h = size.height();
        p.drawRect(QRectF(0, 0, w, 1));
        p.drawRect(QRectF(0, h - 1, w, 1));
        p.drawRect(QRectF(0, 0, 1, h));
        p.drawRect(QRectF(w - 1, 0, 1, h));
    };
}

// The band at the foot of dialogs where their buttons sit.
void DrawFooter(QPainter &p, QSizeF size, qreal top)
{
    // The band starts 1 pixel in from the left, right and bottom, so the outline drawn by Outlined
    // stays visible; the rule at top + 0.5 lands on one pixel row.
    const QRectF band(1, top, size.width() - 2, size.height() - top - 1);
    p.fillRect(band, kBody);
    p.setPen(QPen(kPanelLine, 1));
    p.drawLine(QPointF(1, top + 0.5), QPointF(size.width() - 1, top + 0.5));
}

// The page windows' frame: a 43-pixel strip, a 30-pixel emblem at 16, 7, and the light body
// colour.
const Frame kPageFrame{43, QRectF(16, 7, 30, 30), kBody};

DrawFunction HomePage()
{
    return [](QPainter &p, QSizeF size) {
        DrawWindow(p, size, kPageFrame);
        // Two choice cards 200 pixels apart, each 672 wide from x 100, which centres them on the
        // 872-pixel page: 100 + 672 + 100.
        for (const qreal top : {124.0, 324.0}) {
            const QRectF card(100, top, 672, 124);
            DrawCard(p, card, 12);
            // A green accent bar marks the start of each choice.
            p.setPen(Qt::NoPen);
            p.setBrush(kStrip);
            // The accent bar leaves 26 pixels at the top and bottom of the 124-pixel card, so it
            // is 72 tall.
            p.drawRoundedRect(QRectF(card.left() + 1, card.top() + 26, 4, card.height() - 52), 2, 2);
        }
        // Single photo.
        p.setBrush(QColor(234, 248, 240));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(168, 186), 46, 46);
        DrawPhotoCard(p, QRectF(140, 165, 56, 43), kStrip, kWhite, kStrip);
        // Many photos: a fanned stack.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(234, 248, 240));
        p.drawEllipse(QPointF(168, 386), 46, 46);
        // save and restore confine the translation and rotations. The rotations add up to -12, 0
        // and +8 degrees for the three cards, drawn back to front.
        p.save();
        p.translate(168, 386);
        p.rotate(-12);
        DrawPhotoCard(p, QRectF(-30, -26, 52, 40), QColor(150, 222, 178), kWhite, QColor(150, 222, 178));
        p.rotate(12);
        DrawPhotoCard(p, QRectF(-24, -19, 52, 40), QColor(92, 212, 140), kWhite, QColor(92, 212, 140));
        p.rotate(8);
        DrawPhotoCard(p, QRectF(-18, -12, 52, 40), kStrip, kWhite, kStrip);
        p.restore();
    };
}

DrawFunction SelectPage()
{
    return [](QPainter &p, QSizeF size) {
        DrawWindow(p, size, kPageFrame);
        const QRectF area(176, 100, 520, 296);
        DrawCard(p, area, 16);
        // Dash lengths are in pen widths, so 5 on and 4 off with a 1.5 pen gives 7.5 and 6 pixels.
        QPen dashed(kSkinGreen, 1.5, Qt::CustomDashLine, Qt::RoundCap);
        dashed.setDashPattern({5, 4});
        p.setPen(dashed);
        p.setBrush(QColor(250, 254, 248));
        p.drawRoundedRect(area.adjusted(10, 10, -10, -10), 12, 12);
        // Photos dropping into the area.
        p.save();
        // Rotations of -10, +20 and -10 put the cards at -10, +10 and 0 degrees around 437, 166;
        // the straight one is drawn last, on top.
        p.translate(437, 166);
        p.rotate(-10);
        DrawPhotoCard(p, QRectF(-40, -24, 50, 38), QColor(150, 222, 178), kWhite, QColor(150, 222, 178));
        p.rotate(20);
        DrawPhotoCard(p, QRectF(-10, -24, 50, 38), QColor(150, 222, 178), kWhite, QColor(150, 222, 178));
        p.rotate(-10);
        DrawPhotoCard(p, QRectF(-27, -30, 54, 42), kStrip, kWhite, kStrip);
        p.restore();
        p.setPen(RoundPen(QColor(150, 222, 178), 2));
        // A down arrow under the cards; both head strokes meet the shaft's end at 437, 212.
        p.drawLine(QPointF(437, 193), QPointF(437, 212));
        p.drawLine(QPointF(431, 206), QPointF(437, 212));
        p.drawLine(QPointF(443, 206), QPointF(437, 212));
    };
}

DrawFunction SingleConvertPage()
{
    return [](QPainter &p, QSizeF size) {
        DrawWindow(p, size, kPageFrame);
        DrawCard(p, QRectF(100, 132, 253, 365), 12);
        // Preview well, behind the preview picture.
        p.setPen(QPen(kPanelLine, 1));
        p.setBrush(QColor(250, 251, 250));
        // Half-pixel coordinates put the 1-pixel outline on whole pixels.
        p.drawRoundedRect(QRectF(113.5, 145.5, 226, 290), 6, 6);
        DrawPhotoCard(p, QRectF(200, 267, 52, 40), QColor(214, 222, 218), kWhite, QColor(214, 222, 218));
        DrawCard(p, QRectF(468, 132, 394, 365), 12);
        p.setPen(QPen(kPanelLine, 1));
        p.drawLine(QPointF(488, 350.5), QPointF(842, 350.5));
        p.drawLine(QPointF(488, 424.5), QPointF(842, 424.5));
        DrawField(p, QRectF(488.5, 383.5, 218, 25));
    };
}

DrawFunction BatchConvertPage()
{
    return [](QPainter &p, QSizeF size) {
        DrawWindow(p, size, kPageFrame);
        // List, its header band and the totals line.
        DrawCard(p, QRectF(4, 92, 616, 476), 6);
        // The header band is 1 pixel inside the card on every side, so the card's outline stays
        // visible.
        p.fillRect(QRectF(5, 93, 614, 30), QColor(242, 245, 244));
        p.setPen(QPen(kPanelLine, 1));
        p.drawLine(QPointF(5, 123.5), QPointF(619, 123.5));
        p.drawLine(QPointF(5, 549.5), QPointF(619, 549.5));
        // Settings column.
        DrawCard(p, QRectF(640, 50, 226, 466), 10);
        p.setPen(QPen(kPanelLine, 1));
        p.drawLine(QPointF(656, 80.5), QPointF(850, 80.5));
        p.drawLine(QPointF(656, 282.5), QPointF(850, 282.5));
        p.drawLine(QPointF(656, 466.5), QPointF(850, 466.5));
        DrawField(p, QRectF(716.5, 134.5, 99, 26));
        DrawField(p, QRectF(655.5, 406.5, 156, 26));
    };
}

DrawFunction ProgressDialog()
{
    return [](QPainter &p, QSizeF size) {
        DrawWindow(p, size, Frame{43, QRectF(15, 8, 28, 28), kWhite});
        DrawFooter(p, size, 200);
        // A photo becoming a JPEG page.
        DrawDocument(p, QRectF(188, 74, 62, 80), QColor(190, 198, 195), kWhite, QColor(190, 198, 195));
        DrawDocument(p, QRectF(306, 74, 62, 80), kStrip, QColor(241, 251, 245), kStrip);
        p.setPen(Qt::NoPen);
        p.setBrush(kSkinGreen);
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QPointF(264 + i * 9, 114), 2.2, 2.2);
        QPainterPath head;
        head.moveTo(294, 114);
        head.lineTo(288, 109);
        head.lineTo(288, 119);
        head.closeSubpath();
        p.drawPath(head);
    };
}

// The finish dialog's background; the picture of how the conversion ended lies over it.
// listHeight grows the dialog by the room for the list of photos that were not converted.
DrawFunction FinishDialog(qreal listHeight)
{
    return [=](QPainter &p, QSizeF size) {
        DrawWindow(p, size, Frame{43, QRectF(15, 8, 28, 28), kWhite});
        // The footer moves down by listHeight; with the 130 pixels of the list variant it starts
        // at 360.
        DrawFooter(p, size, 230 + listHeight);
        // Rules between the count lines.
        p.setPen(QPen(kPanelLine, 1));
        // The rule positions are fixed above any list room, so they match in both finish
        // backgrounds.
        for (const qreal y : {112.5, 137.5, 163.5, 191.5})
            p.drawLine(QPointF(281, y), QPointF(470, y));
    };
}

enum class Ending { AllConverted, SomeFailed, Stopped, NoneConverted };

// How a conversion ended, as a round badge: a tick on green, an exclamation mark on amber,
// a pause on grey, a cross on red.
DrawFunction FinishBadge(Ending ending)
{
    return [=](QPainter &p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(size.width() / 2, size.height() / 2);
        QColor top, bottom;
        switch (ending) {
        case Ending::AllConverted:
            top = QColor(52, 214, 116);
            bottom = kStripDeep;
            break;
        case Ending::SomeFailed:
            top = QColor(252, 190, 64);
            bottom = QColor(232, 146, 12);
            break;
        case Ending::Stopped:
            top = QColor(150, 156, 154);
            bottom = kSkinGrey;
            break;
        case Ending::NoneConverted:
            top = QColor(240, 84, 90);
            bottom = kRedPressed;
            break;
        }
        // The halo is the gradient's top colour at alpha 40; its 62-pixel radius exactly fills the
        // 124-pixel badge.
        QColor halo = top;
        halo.setAlpha(40);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(centre, 62, 62);
        // The gradient's rectangle is the disc's bounding box, so the colours run top to bottom
        // across the disc alone.
        p.setBrush(Vertical(QRectF(centre.x() - 44, centre.y() - 44, 88, 88), top, bottom));
        p.drawEllipse(centre, 44, 44);
        p.setBrush(Qt::NoBrush);
        // Every glyph below is drawn with this 7-pixel white round pen or with a white fill.
        p.setPen(RoundPen(kWhite, 7));
        switch (ending) {
        case Ending::AllConverted: {
            QPainterPath tick;
            tick.moveTo(centre + QPointF(-21, 1));
            tick.lineTo(centre + QPointF(-6, 15));
            tick.lineTo(centre + QPointF(21, -14));
            p.drawPath(tick);
            break;
        }
        case Ending::SomeFailed:
            p.drawLine(centre + QPointF(0, -22), centre + QPointF(0, 6));
            p.setPen(Qt::NoPen);
            p.setBrush(kWhite);
            p.drawEllipse(centre + QPointF(0, 20), 4.5, 4.5);
            break;
        case Ending::Stopped:
            // A square, as a stop; two bars would promise a way to resume.
            p.setPen(Qt::NoPen);
            p.setBrush(kWhite);
            p.drawRoundedRect(QRectF(centre.x() - 16, centre.y() - 16, 32, 32), 4, 4);
            break;
        case Ending::NoneConverted:
            DrawCross(p, centre, 15, 7);
            break;
        }
    };
}

DrawFunction MessageDialog(QPointF signCentre, qreal signSize)
{
    return [=](QPainter &p, QSizeF size) {
        // Message dialogs use a thinner 30-pixel strip and a 20-pixel emblem.
        DrawWindow(p, size, Frame{30, QRectF(11, 5, 20, 20), kWhite});
        DrawFooter(p, size, 114);
        // The sign's place and size come from each dialog's catalogue entry.
        DrawWarningSign(p, signCentre, signSize);
    };
}

DrawFunction AboutBox()
{
    return [](QPainter &p, QSizeF size) {
        DrawWindow(p, size, Frame{36, QRectF(16, 6, 24, 24), kWhite});
        DrawFooter(p, size, 252);
        // Clear of the rule under the version line at every scale.
        DrawEmblem(p, QRectF(44, 50, 64, 64), false);
        p.setPen(QPen(kPanelLine, 1));
        p.drawLine(QPointF(62, 121.5), QPointF(513, 121.5));
        p.drawLine(QPointF(62, 191.5), QPointF(513, 191.5));
    };
}

// ----- Catalogue -----------------------------------------------------------------------

std::vector<Picture> Catalogue()
{
    std::vector<Picture> pictures;
    // Adds a button's Normal, Hover and Pressed pictures in that order, named base plus 1, 2 or 3,
    // all at the same size.
    const auto threeStates = [&](const QString &base, QSize size, const std::function<DrawFunction(State)> &make) {
        for (const State state : {State::Normal, State::Hover, State::Pressed})
            pictures.push_back({base + QString::number(static_cast<int>(state)), size, make(state)});
    };
    // The close, minimise and menu title buttons are named right, small and menu.
    threeStates(QStringLiteral("right"), {44, 43}, [](State s) { return TitleButton(s, TitleGlyph::Close); });
    threeStates(QStringLiteral("small"), {44, 43}, [](State s) { return TitleButton(s, TitleGlyph::Minimise); });
    threeStates(QStringLiteral("menu"), {44, 43}, [](State s) { return TitleButton(s, TitleGlyph::Menu); });
    threeStates(QStringLiteral("home"), {89, 30}, HomeButton);
    // A radius of half the height gives fully round ends: start 40 / 20, stop 30 / 15, openfolder
    // 26 / 13.
    threeStates(QStringLiteral("start"), {140, 40}, [](State s) { return RoundedButton(s, 20); });
    threeStates(QStringLiteral("addfile"), {68, 68}, AddFileButton);
    threeStates(QStringLiteral("addheic"), {124, 28}, [](State s) { return BarButton(s, BarGlyph::Plus, 15, true); });
    threeStates(QStringLiteral("delete"), {114, 28}, [](State s) { return BarButton(s, BarGlyph::Minus, 18, false); });
    threeStates(QStringLiteral("clear"), {114, 28}, [](State s) { return BarButton(s, BarGlyph::Cross, 18, false); });
    threeStates(QStringLiteral("convert"), {134, 40}, [](State s) { return RoundedButton(s, 20); });
    threeStates(QStringLiteral("openfolder"), {83, 26}, [](State s) { return RoundedButton(s, 13); });
    threeStates(QStringLiteral("location"), {45, 26}, LocationButton);
    threeStates(QStringLiteral("up"), {23, 12}, [](State s) { return SpinButton(s, true); });
    threeStates(QStringLiteral("down"), {23, 12}, [](State s) { return SpinButton(s, false); });
    threeStates(QStringLiteral("stop"), {79, 30}, [](State s) { return RoundedButton(s, 15); });
    // Shown stretched to 79 x 26, so a moderate radius keeps the ends round enough.
    threeStates(QStringLiteral("close"), {69, 26}, [](State s) { return RoundedButton(s, 11); });
    threeStates(QStringLiteral("ok"), {69, 26}, [](State s) { return RoundedButton(s, 13); });
    threeStates(QStringLiteral("yes"), {69, 26}, [](State s) { return RoundedButton(s, 13); });
    threeStates(QStringLiteral("no"), {69, 26}, [](State s) { return RoundedButton(s, 13); });
    threeStates(QStringLiteral("close_small"), {28, 28}, SmallCloseButton);
    // Single pictures without states: check1 is the checked box and check2 the empty one;
    // menu_radio1 is the mark on the white menu and menu_radio2 on the highlight.
    pictures.push_back({QStringLiteral("finish_done"), {124, 124}, FinishBadge(Ending::AllConverted)});
    pictures.push_back({QStringLiteral("finish_some"), {124, 124}, FinishBadge(Ending::SomeFailed)});
    pictures.push_back({QStringLiteral("finish_stopped"), {124, 124}, FinishBadge(Ending::Stopped)});
    pictures.push_back({QStringLiteral("finish_none"), {124, 124}, FinishBadge(Ending::NoneConverted)});
    pictures.push_back({QStringLiteral("check1"), {12, 12}, CheckBox(true)});
    pictures.push_back({QStringLiteral("check2"), {12, 12}, CheckBox(false)});
    pictures.push_back({QStringLiteral("menu_radio1"), {12, 12}, MenuRadioMark(false)});
    pictures.push_back({QStringLiteral("menu_radio2"), {12, 12}, MenuRadioMark(true)});

    // The window's icon, at the sizes task switchers and window lists ask for.
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        pictures.push_back({QStringLiteral("emblem_%1").arg(side), {side, side}, [](QPainter &p, QSizeF size) {
                                // Drawn over the full square, without the margin that the desktop
                                // icons get.
                                DrawEmblem(p, QRectF(QPointF(0, 0), size), false);
                            }});

    // Shared sizes of the page windows, the message dialogs, and the progress and finish dialogs.
    const QSize page(872, 572), dialog(433, 182), progress(551, 277);
    // Every background is wrapped in Outlined, so the green edge is drawn over it last.
    pictures.push_back({QStringLiteral("pngimage_1"), {575, 338}, Outlined(AboutBox())});
    pictures.push_back({QStringLiteral("pngimage_2"), page, Outlined(BatchConvertPage())});
    pictures.push_back({QStringLiteral("pngimage_3"), dialog, Outlined(MessageDialog({68, 82.5}, 26))}); // no files
    // pngimage_3 and pngimage_4 are drawn the same, but each still gets its own files.
    pictures.push_back({QStringLiteral("pngimage_4"), dialog, Outlined(MessageDialog({68, 82.5}, 26))}); // clear all
    pictures.push_back({QStringLiteral("pngimage_5"), page, Outlined(SingleConvertPage())});
    pictures.push_back({QStringLiteral("pngimage_6"), progress, Outlined(ProgressDialog())});
    // The delete question's text starts at x = 41: a smaller sign leaves a clear gap.
    pictures.push_back({QStringLiteral("pngimage_7"), dialog, Outlined(MessageDialog({21, 80.5}, 18))}); // delete
    pictures.push_back({QStringLiteral("pngimage_8"), dialog, Outlined(MessageDialog({68, 76}, 26))}); // exit
    pictures.push_back({QStringLiteral("pngimage_9"), progress, Outlined(FinishDialog(0))});
    // The finish dialog grown by the list of the photos that were not converted.
    pictures.push_back({QStringLiteral("pngimage_9_list"), {551, 277 + 130}, Outlined(FinishDialog(130))});
    pictures.push_back({QStringLiteral("pngimage_10"), page, Outlined(HomePage())});
    pictures.push_back({QStringLiteral("pngimage_14"), page, Outlined(SelectPage())});
    pictures.push_back(
        {QStringLiteral("pngimage_15"), dialog, Outlined(MessageDialog({84, 82.5}, 26))}); // output folder
    pictures.push_back({QStringLiteral("pngimage_16"), dialog, Outlined(MessageDialog({42, 83.5}, 24))}); // stop
    return pictures;
}

// The image is scale times the logical size and the painter is scaled to match, so a 44 x 43
// button becomes 88 x 86 at 2x. A new QImage holds undefined pixels, hence the transparent fill.
QImage Render(const Picture &picture, int scale)
{
    QImage image(picture.size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    picture.draw(painter, QSizeF(picture.size));
    // Ending the painter finishes all drawing into the image before it is returned.
    painter.end();
    return image;
}

bool WriteIfChanged(const QString &path, const QByteArray &content)
{
    // Content that is already the same is left untouched, so the file keeps its modification time.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    // QSaveFile writes a temporary file and replaces path only on commit, so a failed write leaves
    // the old file.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

// Buttons in rows at 2x, each state beside the others, then the backgrounds at 1x.
QImage ContactSheet(const std::vector<Picture> &pictures)
{
    // Pictures are placed left to right in rows up to 1800 pixels wide, with 16-pixel gaps and
    // margins.
    const int margin = 16, width = 1800;
    std::vector<std::pair<QPoint, QImage>> placed;
    int x = margin, y = margin, rowHeight = 0;
    bool inBackgrounds = false;
    for (const Picture &picture : pictures) {
        // Backgrounds are recognised by the pngimage prefix and rendered at 1x; all other pictures
        // at 2x.
        const bool background = picture.name.startsWith(QLatin1String("pngimage"));
        const QImage image = Render(picture, background ? 1 : 2);
        // inBackgrounds tracks only the previous picture, so a background after a button always
        // starts a new row; the catalogue lists all backgrounds last, so this happens once.
        const bool firstBackground = background && !inBackgrounds;
        inBackgrounds = background;
        // A picture that would pass the right margin wraps; y moves down by the tallest picture of
        // the finished row plus the margin.
        if (x + image.width() + margin > width || firstBackground) {
            x = margin;
            y += rowHeight + margin;
            rowHeight = 0;
        }
        placed.emplace_back(QPoint(x, y), image);
        x += image.width() + margin;
        rowHeight = qMax(rowHeight, image.height());
    }
    // The sheet's height is the last row's top plus its height and a margin.
    QImage sheet(width, y + rowHeight + margin, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(200, 204, 202));
    QPainter painter(&sheet);
    for (const auto &[at, image] : placed)
        painter.drawImage(at, image);
    painter.end();
    return sheet;
}

// The emblem as the desktop's application icon, one PNG per hicolor size, laid out as
// ICON_FOLDER/NxN/apps/pixvane.png so the folder installs as it is.
int WriteIcons(const QString &folder)
{
    // Each size is drawn directly at its own pixel size, not scaled from another.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // At 256 pixels the margin is 16 and the emblem 224 pixels across.
        const qreal margin = size / 16.0; // the icon theme's usual breathing room
        DrawEmblem(painter, QRectF(margin, margin, size - 2 * margin, size - 2 * margin), false);
        painter.end();
        const QString sizeFolder = folder + QStringLiteral("/%1x%1/apps").arg(size);
        // The first size that fails stops the loop and returns 1; later sizes are not written.
        if (!QDir().mkpath(sizeFolder) || !image.save(sizeFolder + QStringLiteral("/pixvane.png"), "PNG")) {
            std::fprintf(stderr, "cannot write the %dx%d icon\n", size, size);
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // --icons takes exactly one folder and writes only the icons, with no skin files.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--icons"))
        return WriteIcons(QString::fromLocal8Bit(argv[2]));
    // Otherwise only the output folder alone, or the folder followed by --sheet and a file, is
    // accepted; anything else prints the usage and exits with 2.
    if (argc != 2 && !(argc == 4 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--sheet"))) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [--sheet SHEET.png]\n       %s --icons ICON_FOLDER\n", argv[0],
                     argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const std::vector<Picture> pictures = Catalogue();
    QByteArray collection;
    QTextStream qrc(&collection);
    // The resource list is built in memory so it can be compared with the file on disk before
    // writing.
    qrc << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/skin\">\n";
    for (const Picture &picture : pictures) {
        for (const int scale : {1, 2}) {
            const QString file = picture.name + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            // The PNGs are written on every run, unlike skin.qrc, and the first failure exits with
            // 1.
            if (!Render(picture, scale).save(folder + QLatin1Char('/') + file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            qrc << "  <file>" << file << "</file>\n";
        }
    }
    qrc << "</qresource>\n</RCC>\n";
    // Flushing moves the stream's buffered text into collection before it is compared.
    qrc.flush();
    if (!WriteIfChanged(folder + QStringLiteral("/skin.qrc"), collection)) {
        std::fprintf(stderr, "cannot write skin.qrc\n");
        return 1;
    }
    // The sheet renders every picture again and is written only when --sheet was given, after all
    // skin files succeeded.
    if (argc == 4 && !ContactSheet(pictures).save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
