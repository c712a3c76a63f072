#include "app/RegisterPages.h"

#include "batch/Unit_frame_batch_convert.h"
#include "batch/Unit_frame_batch_select.h"
#include "shell/Pages.h"

void RegisterPages()
{
    // Each page path adds its pages here:
    // RegisterPage(PageKind::SingleSelect, [](QWidget *owner, const QString &name) { ... });
    RegisterPage(PageKind::BatchSelect,
                 [](QWidget *owner, const QString &name) { return new TFrame_batch_select(owner, name); });
    RegisterPage(PageKind::BatchConvert,
                 [](QWidget *owner, const QString &name) { return new TFrame_batch_convert(owner, name); });
}
