#include "shell/Unit_dlg_leave_list.h"

#include "shell/PictureButton.h"

TForm_Dlg_leave_list::TForm_Dlg_leave_list(QWidget *owner)
    : MessageDialog(owner, {Kind::Question, "leave_list", "PngImage_4", QRect(88, 74, 329, 17), 14, true})
{
    // The list cannot be had back: Enter alone must not drop it.
    Image_NO->setFocus(Qt::OtherFocusReason);
}
