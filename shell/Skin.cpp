#include "shell/Skin.h"

#include "app/Option.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>

QFont SkinFont(int pixelHeight, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    if (bold) {
        // Chinese titles take the Chinese forms of the shared characters.
        const int language = theOption ? theOption->lang : 0;
        font.setFamily(language == 1   ? QStringLiteral("Noto Sans CJK SC")
                       : language == 8 ? QStringLiteral("Noto Sans CJK TC")
                                       : QStringLiteral("Noto Sans CJK JP"));
    }
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

int TextBaseline(const QLabel *label)
{
    QTextLayout layout(label->text(), label->font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const qreal ascent = line.isValid() ? line.ascent() : QFontMetricsF(label->font()).ascent();
    return label->contentsRect().top() + qRound(ascent);
}

QString Css(const QColor &colour)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

QString ComboStyle()
{
    return QStringLiteral("QComboBox { background: %1; border: 1px solid %2; border-radius: 3px; padding: 0 6px;"
                          " color: %3; }"
                          "QComboBox:hover { border-color: %4; }"
                          "QComboBox:focus { border: 2px solid %5; padding: 0 5px; }"
                          "QComboBox QAbstractItemView { background: white; border: 1px solid %2;"
                          " selection-background-color: %4; selection-color: white; }")
        .arg(Css(clSkinField), Css(clSkinLine), Css(clSkinText), Css(clSkinGreen), Css(clSkinFocus));
}

void PlaceDropDown(QComboBox *box, const QRect &geometry)
{
    box->setGeometry(geometry);
    box->setFont(SkinFont(12));
    box->setStyleSheet(ComboStyle());
}

void SetTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QColor TextColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

QLabel *MakeLabel(QWidget *parent, const QRect &geometry, int pixelHeight, bool bold, Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    label->setFont(SkinFont(pixelHeight, bold));
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    const QFontMetrics metrics(label->font());
    QRect placed = geometry;
    if (bold) {
        // The title face has a taller ascent and descent than "Tahoma": its baseline goes
        // where Tahoma's would be, and the label reaches down far enough for descenders.
        QFont tahoma(QStringLiteral("Tahoma"));
        tahoma.setPixelSize(pixelHeight);
        tahoma.setBold(true);
        placed.translate(0, QFontMetrics(tahoma).ascent() - metrics.ascent());
        placed.setHeight(std::max(placed.height(), metrics.height()));
    }
    // Wine's Tahoma reports an ascent below the top of accented capitals (Ü, É, Ś), which
    // the label would cut off: it reaches up by that much while its text stays in place.
    const QRect tallest = metrics.tightBoundingRect(QString::fromUtf8("ÂÄÅÉÊÖÜŚŹŻ"));
    const int overshoot = std::max(0, -tallest.top() - metrics.ascent());
    label->setGeometry(placed.adjusted(0, -overshoot, 0, 0));
    label->setContentsMargins(0, overshoot, 0, 0);
    return label;
}

QLabel *MakeBackground(QWidget *parent, const QSize &size)
{
    auto *background = new QLabel(parent);
    background->setGeometry(QRect(QPoint(0, 0), size));
    background->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return background;
}

void SkinMenu(QMenu *menu)
{
    menu->setFont(SkinFont(13));
    // The style sheet gives colours and spacing only; the font stays the one set above, so
    // CJK texts fall back from "Tahoma" as everywhere else.
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: white; border: 1px solid %1; padding: 4px 0px; }"
                       "QMenu::item { color: %2; padding: 5px 28px 5px 28px; background: transparent; }"
                       "QMenu::item:selected { color: white; background: %1; }"
                       "QMenu::item:disabled { color: %3; }"
                       "QMenu::separator { height: 1px; background: %4; margin: 4px 8px; }"
                       "QMenu::indicator { width: 12px; height: 12px; left: 9px; }"
                       "QMenu::indicator:exclusive:checked { image: url(:/skin/menu_radio1.png); }"
                       "QMenu::indicator:exclusive:checked:selected { image: url(:/skin/menu_radio2.png); }"
                       "QMenu::right-arrow { width: 8px; height: 8px; right: 10px; }")
            .arg(Css(clSkinStrip), Css(clSkinText), Css(clSkinDisabled), Css(clSkinRule)));
}

QString MenuCaption(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}
