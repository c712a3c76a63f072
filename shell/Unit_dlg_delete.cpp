#include "shell/Unit_dlg_delete.h"

#include "shell/PictureButton.h"

TForm_Dlg_delete::TForm_Dlg_delete(QWidget *owner)
    : MessageDialog(owner, {Kind::Question, "delete_heic", "PngImage_7", QRect(41, 72, 384, 17), 14, true})
{
    // Removing photos cannot be undone: Enter alone must not do it.
    Image_NO->setFocus(Qt::OtherFocusReason);
}
