#include "shell/Unit_dlg_clearall.h"

TForm_Dlg_clearall::TForm_Dlg_clearall(QWidget *owner)
    : MessageDialog(owner, {Kind::Question, "clear_all", "PngImage_4", QRect(88, 74, 329, 17), 14, true})
{
}
