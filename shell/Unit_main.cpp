#include "shell/Unit_main.h"

#include "resources/SkinResources.h"
#include "shell/Navigation.h"
#include "shell/PictureControl.h"
#include "shell/Skin.h"
#include "shell/Unit_dlg_exit.h"
#include "shell/Unit_framebase.h"
#include "single/Unit_frame_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include <algorithm>

namespace {

QString InstanceName(PageKind kind)
{
    switch (kind) {
    case PageKind::SingleSelect:
        return QStringLiteral("single_select");
    case PageKind::SingleConvert:
        return QStringLiteral("single_convert");
    case PageKind::BatchSelect:
        return QStringLiteral("batch_select");
    case PageKind::BatchConvert:
        return QStringLiteral("batch_convert");
    }
    return {};
}

} // namespace

TForm_main::TForm_main(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    RegisterSkinFonts();
    setFixedSize(kFormSize);
    // "Form_main" is the form's name, not a caption for people: task switchers and window
    // lists show the program's name and emblem.
    setObjectName(QStringLiteral("Form_main"));
    setWindowTitle(QStringLiteral("Pixvane"));
    setWindowIcon(EmblemIcon());
    setFont(SkinFont(11));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // On a screen smaller than the window the title bar stays reachable: its top on
        // the screen, and its right end with the minimise and close buttons too.
        const QRect available = screen->availableGeometry();
        const QPoint centred = available.center() - rect().center();
        const int x = width() <= available.width() ? centred.x() : available.right() + 1 - width();
        move(x, std::max(centred.y(), available.top()));
    }
    // An application quit (as opposed to a close request) ends without the exit question.
    qApp->installEventFilter(this);
    FormCreate();
}

TForm_main::~TForm_main()
{
    qApp->removeEventFilter(this);
}

void TForm_main::FormCreate()
{
    page_main = new TFrame_main(this, QStringLiteral("main"));
    connect(page_main, &TFrameBase::NavigationRequested, this, &TForm_main::HandleNavigation);
    page_main->move(0, 0);
    page_main->show();
}

void TForm_main::SetPageFactory(PageFactory factory)
{
    m_createPage = std::move(factory);
}

QPointer<TFrameBase> &TForm_main::Slot(PageKind kind)
{
    switch (kind) {
    case PageKind::SingleSelect:
        return page_single_select;
    case PageKind::SingleConvert:
        return page_single_convert;
    case PageKind::BatchSelect:
        return page_batch_select;
    case PageKind::BatchConvert:
        break;
    }
    return page_batch_convert;
}

void TForm_main::DestroyPage(PageKind kind)
{
    QPointer<TFrameBase> &slot = Slot(kind);
    if (!slot)
        return;
    slot->hide();
    disconnect(slot, nullptr, this, nullptr); // nothing more from a page on its way out
    slot->deleteLater();
    slot = nullptr;
}

void TForm_main::OpenPage(PageKind kind)
{
    TFrameBase *page = m_createPage(kind, this, InstanceName(kind));
    if (page == nullptr) {
        ShowHome(); // that page is not part of the program yet
        return;
    }
    Slot(kind) = page;
    connect(page, &TFrameBase::NavigationRequested, this, &TForm_main::HandleNavigation);
    page->move(0, 0);
    page->show();
    page->FocusFirstControl(m_focusReason);
}

void TForm_main::OpenPageWithContext(PageKind kind)
{
    for (const PageKind open :
         {PageKind::SingleSelect, PageKind::SingleConvert, PageKind::BatchSelect, PageKind::BatchConvert})
        DestroyPage(open);
    page_main->hide();
    m_focusReason = Qt::OtherFocusReason;
    OpenPage(kind);
}

void TForm_main::ShowHome()
{
    // The home page may have missed a language change made on another page.
    page_main->LoadSkin();
    page_main->show();
    page_main->FocusFirstControl(m_focusReason);
}

void TForm_main::HandleNavigation(quint32 message, quint32 wParam)
{
    // A page left with the keyboard hands the keyboard on: the next page's first control
    // takes the focus and shows it.
    // The page is asked rather than the focus, which a dialog closed just before may not
    // have handed back yet.
    bool byKeyboard = false;
    if (const auto *page = qobject_cast<const QWidget *>(sender())) {
        for (const PictureControl *control : page->findChildren<const PictureControl *>())
            byKeyboard |= control->ActivatedFromKeyboard();
    }
    m_focusReason = byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason;
    switch (message) {
    case WM_OPEN_SINGLE:
        page_main->hide();
        OpenPage(PageKind::SingleSelect);
        break;
    case WM_OPEN_BATCH:
        page_main->hide();
        OpenPage(PageKind::BatchSelect);
        break;
    case WM_LEAVE_SINGLE_SELECT:
        DestroyPage(PageKind::SingleSelect);
        if (wParam == NAV_NEXT)
            OpenPage(PageKind::SingleConvert);
        else
            ShowHome(); // NAV_HOME; never an empty window
        break;
    case WM_LEAVE_SINGLE_CONVERT:
        DestroyPage(PageKind::SingleConvert);
        ShowHome();
        break;
    case WM_LEAVE_BATCH_SELECT:
        DestroyPage(PageKind::BatchSelect);
        if (wParam == NAV_NEXT)
            OpenPage(PageKind::BatchConvert);
        else
            ShowHome(); // NAV_HOME; never an empty window
        break;
    case WM_LEAVE_BATCH_CONVERT:
        DestroyPage(PageKind::BatchConvert);
        ShowHome();
        break;
    default:
        break; // the home page's null message, among others
    }
}

void TForm_main::closeEvent(QCloseEvent *event)
{
    if (m_quitRequested) {
        event->accept();
        return;
    }
    uint8_t confirmed = 0;
    {
        TForm_Dlg_exit dialog(this);
        dialog.exec();
        confirmed = dialog.Confirmed;
    }
    event->setAccepted(confirmed == 1);
}

bool TForm_main::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit)
        m_quitRequested = true;
    return QWidget::eventFilter(watched, event);
}
