#include "shell/Unit_dlg_clearall.h"

#include "shell/PictureButton.h"

TForm_Dlg_clearall::TForm_Dlg_clearall(QWidget *owner)
    : MessageDialog(owner, {Kind::Question, "clear_all", "PngImage_4", QRect(88, 74, 329, 17), 14, true})
{
    // Removing photos cannot be undone: Enter alone must not do it.
    Image_NO->setFocus(Qt::OtherFocusReason);
}
