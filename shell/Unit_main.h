#pragma once

#include "shell/Pages.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

class TFrame_main;
class TFrameBase;

// The program's one borderless window. It hosts one page at a time and switches pages on
// the pages' navigation messages; every close request asks the exit question first.
class TForm_main : public QWidget
{
    Q_OBJECT
public:
    // The window's size in device-independent pixels.
    static constexpr QSize kFormSize{872, 572};

    explicit TForm_main(QWidget *parent = nullptr);
    ~TForm_main() override;

    using PageFactory = std::function<TFrameBase *(PageKind kind, QWidget *owner, const QString &name)>;
    // Replaces the page factory (CreatePage), e.g. to run the navigation with stand-in pages.
    void SetPageFactory(PageFactory factory);

    // One navigation message; the page that sent it is deleted once control is back in
    // the event loop, so its handler can finish, while the next page shows at once.
    void HandleNavigation(quint32 message, quint32 wParam);

    // Opens a page straight away, as if the user had navigated there, for photos handed
    // to the program from outside. The caller has already set the context that page reads
    // (singleFile, fileList). Any other page but home is left first; a kind nobody
    // registered leaves the home page showing.
    void OpenPageWithContext(PageKind kind);

    TFrame_main *page_main = nullptr;
    QPointer<TFrameBase> page_single_select;
    QPointer<TFrameBase> page_single_convert;
    QPointer<TFrameBase> page_batch_select;
    QPointer<TFrameBase> page_batch_convert;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    QPointer<TFrameBase> &Slot(PageKind kind);
    void DestroyPage(PageKind kind);
    void OpenPage(PageKind kind);
    void ShowHome();

    PageFactory m_createPage = CreatePage;
    bool m_quitRequested = false;
    Qt::FocusReason m_focusReason = Qt::OtherFocusReason;
};
