#include "shell/Pages.h"

// Seam for the pages still to come: each returns its page here once it exists
// (e.g. `return new TFrame_single_select(owner, name);`).
TFrameBase *CreatePage(PageKind kind, QWidget *owner, const QString &name)
{
    Q_UNUSED(owner);
    Q_UNUSED(name);
    switch (kind) {
    case PageKind::SingleSelect:  // TFrame_single_select, not built yet
    case PageKind::SingleConvert: // TFrame_single_convert, not built yet
    case PageKind::BatchSelect:   // TFrame_batch_select, not built yet
    case PageKind::BatchConvert:  // TFrame_batch_convert, not built yet
        return nullptr;
    }
    return nullptr;
}
