#include "batch/Unit_convert_stop.h"

#include <QLabel>

TForm_convert_stop::TForm_convert_stop(QWidget *owner)
    : MessageDialog(owner, {Kind::Question, "stop_converting", "PngImage_16", QRect(62, 75, 363, 17), 14, true})
{
    // This dialog's title sits further right than the notices' titles.
    Label_caption->move(71, Label_caption->y());
}
