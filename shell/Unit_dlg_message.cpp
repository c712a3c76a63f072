/*
 * Shows a notice that splits its text. The first line goes into the single-line label and the
 * remaining lines into a read-only, selectable text box below it. The first line is cut with an
 * ellipsis to fit the label and is kept whole in its tooltip and as the box's accessible name.
 * With a single line, the box is hidden and the label moves down to y 74.
 */
#include "shell/Unit_dlg_message.h"

#include "shell/PictureButton.h"
#include "shell/Skin.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>

TForm_Dlg_message::TForm_Dlg_message(QWidget *owner, const QString &text)
    : MessageDialog(owner, {Kind::Notice, "message", "PngImage_3", QRect(88, 38, 329, 17), 14, true, "Pixvane"})
{
    // Only the first newline splits: "a\nb\nc" gives "a" and "b\nc".
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    const QString first = newline < 0 ? text : text.left(newline);
    const QString rest = newline < 0 ? QString() : text.mid(newline + 1);
    Label_L1->setText(QFontMetrics(Label_L1->font()).elidedText(first, Qt::ElideRight, Label_L1->width()));
    Label_L1->setToolTip(first);

    Memo_lines = new QPlainTextEdit(this);
    Memo_lines->setGeometry(88, 58, 329, 52); // above the footer band
    Memo_lines->setReadOnly(true);
    Memo_lines->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo_lines->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo_lines->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo_lines->setFont(SkinFont(12));
    Memo_lines->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: white; color: %1; border: 1px solid %2; border-radius: 3px; }"
                       "QPlainTextEdit:focus { border: 2px solid %3; }")
            .arg(Css(clSkinGrey.darker(150)), Css(clSkinLine), Css(clSkinFocus)));
    Memo_lines->setPlainText(rest);
    Memo_lines->setAccessibleName(first);
    Memo_lines->setVisible(!rest.isEmpty());
    if (rest.isEmpty())
        Label_L1->move(Label_L1->x(), 74);
    // The box comes before OK in the tab order, yet OK takes the focus first.
    setTabOrder(Memo_lines, Image_OK);
    Image_OK->setFocus(Qt::OtherFocusReason);
}
