/*
 * Hands RegisterPage one factory for each of the four page kinds, single-photo select and convert
 * and batch select and convert. Each lambda builds a new page from the owner widget and name it is
 * given and returns it as a TFrameBase pointer.
 */
#include "app/RegisterPages.h"

#include "batch/Unit_frame_batch_convert.h"
#include "batch/Unit_frame_batch_select.h"
#include "shell/Pages.h"
#include "single/Unit_frame_single_convert.h"
#include "single/Unit_frame_single_select.h"

void RegisterPages()
{
    RegisterPage(PageKind::SingleSelect, [](QWidget *owner, const QString &name) -> TFrameBase * {
        return new TFrame_single_select(owner, name);
    });
    RegisterPage(PageKind::SingleConvert, [](QWidget *owner, const QString &name) -> TFrameBase * {
        return new TFrame_single_convert(owner, name);
    });
    RegisterPage(PageKind::BatchSelect, [](QWidget *owner, const QString &name) -> TFrameBase * {
        return new TFrame_batch_select(owner, name);
    });
    RegisterPage(PageKind::BatchConvert, [](QWidget *owner, const QString &name) -> TFrameBase * {
        return new TFrame_batch_convert(owner, name);
    });
}
