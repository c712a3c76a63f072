#pragma once

#include <QString>

class QWidget;
class TFrameBase;

// The pages the main window creates on navigation, besides the home page.
enum class PageKind { SingleSelect, SingleConvert, BatchSelect, BatchConvert };

// Creates the page of that kind with the main window as owner and the given instance
// name, or returns nullptr for a page that is not part of the program yet; the main
// window then stays on, or returns to, the home page.
TFrameBase *CreatePage(PageKind kind, QWidget *owner, const QString &name);
