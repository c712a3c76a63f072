/*
 * Keeps one constructor slot per PageKind in a function-local static array, filled by RegisterPage
 * and read by CreatePage.
 */
#include "shell/Pages.h"

#include <array>

namespace {

std::array<PageConstructor, 4> &Constructors()
{
    // Built on first use, so registrations made during other static initialisation find it ready.
    static std::array<PageConstructor, 4> constructors;
    return constructors;
}

} // namespace

void RegisterPage(PageKind kind, PageConstructor constructor)
{
    // A kind outside the four throws std::out_of_range; registering a kind again replaces the
    // earlier constructor.
    Constructors().at(static_cast<size_t>(kind)) = std::move(constructor);
}

TFrameBase *CreatePage(PageKind kind, QWidget *owner, const QString &name)
{
    const PageConstructor &constructor = Constructors().at(static_cast<size_t>(kind));
    return constructor ? constructor(owner, name) : nullptr;
}
