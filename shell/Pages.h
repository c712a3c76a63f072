#pragma once

#include <QString>

#include <functional>

class QWidget;
class TFrameBase;

// The pages the main window creates on navigation, besides the home page.
enum class PageKind { SingleSelect, SingleConvert, BatchSelect, BatchConvert };

// Builds one page with the main window as owner and the given instance name.
using PageConstructor = std::function<TFrameBase *(QWidget *owner, const QString &name)>;

// The page folders register their pages here at start, so the shell never includes them.
void RegisterPage(PageKind kind, PageConstructor constructor);

// Creates the page of that kind, or returns nullptr for a page nobody registered; the
// main window then stays on, or returns to, the home page.
TFrameBase *CreatePage(PageKind kind, QWidget *owner, const QString &name);
