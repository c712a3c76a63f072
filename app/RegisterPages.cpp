#include "app/RegisterPages.h"

#include "shell/Pages.h"

void RegisterPages()
{
    // Each page path adds its pages here:
    // RegisterPage(PageKind::SingleSelect, [](QWidget *owner, const QString &name) { ... });
}
