/*
 * Provides the shared frame of every page: a fixed background, title-bar buttons, a draggable
 * caption, a popup menu with a language submenu, and a home button. All four picture buttons send
 * their clicks to Image_closeClick, which tells them apart by sender. A language choice writes
 * theOption->lang and calls the virtual LoadSkin, so a page's override reloads its own texts too.
 * Menu texts are read afresh each time the menu opens.
 */
#include "shell/Unit_framebase.h"

#include "app/Option.h"
#include "i18n/Language.h"
#include "shell/Navigation.h"
#include "shell/PictureButton.h"
#include "shell/PictureControl.h"
#include "shell/Skin.h"
#include "shell/Unit_about.h"
#include "shell/Unit_dlg_open_web.h"
#include "shell/WebAddress.h"
#include "shell/WindowDragger.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace {

// Maps each menu position to a language number; entry 2, for example, is language 8. Its order
// must match the menu order given for languageActions.
constexpr std::array<int, 11> kMenuLanguages = {0, 1, 8, 2, 3, 4, 5, 6, 7, 9, 10};

} // namespace

int TFrameBase::LanguageOfMenuPosition(size_t position)
{
    // at() throws std::out_of_range for a position of 11 or more instead of reading past the
    // table.
    return kMenuLanguages.at(position);
}

TFrameBase::TFrameBase(QWidget *owner) : QWidget(owner)
{
    // This is the same size as the main window, which places each page at its origin.
    setFixedSize(872, 572);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    Image_back = MakeBackground(this, size());

    // Each title button is 44 wide at the top edge. Close starts at 828 and ends exactly at the
    // 872 right edge; minimise and menu each sit 44 further left.
    const auto titleButton = [this](const char *baseName, int x) {
        auto *button = new PictureButton(QLatin1String(baseName), this);
        button->setGeometry(x, 0, 44, 43);
        button->SetFocusMarkColour(Qt::white);
        connect(button, &PictureButton::clicked, this, [this, button] { Image_closeClick(button); });
        return button;
    };
    Image_close = titleButton("right", 828);
    Image_min = titleButton("small", 784);
    Image_menu = titleButton("menu", 740);

    Image_home = new PictureButton(QStringLiteral("home"), this);
    Image_home->setGeometry(400, 504, 89, 30);
    Label_home = MakeLabel(this, QRect(438, 510, 54, 18), 14);
    Label_home->setText(QStringLiteral("home"));
    Image_home->AttachLabel(Label_home, PictureButton::LabelColour::FollowsState);
    connect(Image_home, &PictureButton::clicked, this, [this] { Image_closeClick(Image_home); });
    // Tab goes through the title bar from left to right, then to the home button.
    setTabOrder(Image_menu, Image_min);
    setTabOrder(Image_min, Image_close);
    setTabOrder(Image_close, Image_home);

    Label_caption = MakeLabel(this, QRect(60, 15, 305, 16), 14, true);
    SetTextColour(Label_caption, Qt::white);

    // The dragger is a child of this frame and is deleted with it. It moves the top-level window,
    // not the page.
    auto *dragger = new WindowDragger(this);
    dragger->AddHandle(Image_back);
    dragger->AddHandle(Label_caption);

    PopupMenu1 = new QMenu(this);
    Action_about = PopupMenu1->addAction(QStringLiteral("About us"));
    Action_OnlineHelp = PopupMenu1->addAction(QStringLiteral("Online Help"));
    Action_Support = PopupMenu1->addAction(QStringLiteral("Support"));
    Action_Exit = PopupMenu1->addAction(QStringLiteral("Exit"));
    Langage1 = PopupMenu1->addMenu(QStringLiteral("Language"));
    SkinMenu(PopupMenu1);
    SkinMenu(Langage1);
    // One language is current: the group shows it with a radio mark.
    auto *languages = new QActionGroup(this);
    languages->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (size_t position = 0; position < languageActions.size(); ++position) {
        const int language = kMenuLanguages[position];
        QAction *action = Langage1->addAction(MenuCaption(LanguageMenuCaption(language)));
        action->setCheckable(true);
        languages->addAction(action);
        // Each action captures its own language number by value, so the entry at position 2 calls
        // Action_EnglishExecute(8).
        connect(action, &QAction::triggered, this, [this, language] { Action_EnglishExecute(language); });
        languageActions[position] = action;
    }
    // The menu texts and the check mark are refreshed each time the menu opens, so they follow a
    // language change made anywhere.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFrameBase::PopupMenu1Popup);
    // The pointer may have left a title-bar button while the menu had it.
    connect(PopupMenu1, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, [this] { PictureButton::RecheckHoverIn(this); }); });
    connect(Action_about, &QAction::triggered, this, &TFrameBase::Action_aboutExecute);
    connect(Action_OnlineHelp, &QAction::triggered, this, &TFrameBase::Action_OnlineHelpExecute);
    connect(Action_Support, &QAction::triggered, this, &TFrameBase::Action_SupportExecute);
    connect(Action_Exit, &QAction::triggered, this, &TFrameBase::Action_ExitExecute);
}

void TFrameBase::LoadSkin()
{
    Image_close->ShowNormal();
    Image_min->ShowNormal();
    Image_menu->ShowNormal();
    Image_home->ShowNormal();
    LoadCaptions();
}

void TFrameBase::SetTabChain(std::initializer_list<QWidget *> pageControls)
{
    // With no page controls, the home button counts as the first control.
    m_firstControl = pageControls.size() > 0 ? *pageControls.begin() : Image_home;
    QWidget *previous = nullptr;
    for (QWidget *next : pageControls) {
        if (previous != nullptr)
            setTabOrder(previous, next);
        previous = next;
    }
    // This fixed tail continues from the last page control, or starts the chain at home when the
    // list is empty.
    for (QWidget *next : {static_cast<QWidget *>(Image_home), static_cast<QWidget *>(Image_menu),
                          static_cast<QWidget *>(Image_min), static_cast<QWidget *>(Image_close)}) {
        if (previous != nullptr)
            setTabOrder(previous, next);
        previous = next;
    }
}

void TFrameBase::FocusFirstControl(Qt::FocusReason reason)
{
    QWidget *first = m_firstControl;
    // A control that is hidden or cannot take the focus hands it to the next in the chain.
    const auto takesFocus = [this](const QWidget *widget) {
        return isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled()
               && (widget->focusPolicy() & Qt::TabFocus);
    };
    // The walk takes at most 64 steps, so a focus chain with no control that can take the focus
    // cannot loop forever. When nothing qualifies, the focus stays where it is.
    for (int step = 0; first != nullptr && step < 64 && !takesFocus(first); ++step)
        first = first->nextInFocusChain();
    if (first == nullptr || !takesFocus(first))
        return;
    auto *picture = qobject_cast<PictureControl *>(first);
    // Only a Tab or Backtab reason shows the focus mark. Other reasons, such as OtherFocusReason
    // on a page change, leave no mark.
    if (picture != nullptr && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
        picture->MarkKeyboardFocus();
    first->setFocus(reason);
}

void TFrameBase::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    const QString button = QStringLiteral("button");
    // The home label falls back to an empty text. The accessible names fall back to English words
    // when the file lacks the key.
    Label_home->setText(ReadCaption(button, QStringLiteral("home"), QString(), path));
    Image_close->setAccessibleName(ReadCaption(button, QStringLiteral("close"), QStringLiteral("Close"), path));
    Image_min->setAccessibleName(ReadCaption(button, QStringLiteral("Minimise"), QStringLiteral("Minimise"), path));
    Image_menu->setAccessibleName(ReadCaption(button, QStringLiteral("Menu"), QStringLiteral("Menu"), path));
    SetTextColour(Label_home, clSkinGreen);
}

void TFrameBase::SendNavMessage(quint32 message, quint32 wParam)
{
    emit NavigationRequested(message, wParam);
}

void TFrameBase::Image_closeClick(PictureButton *sender)
{
    if (sender == Image_close) {
        window()->close();
    } else if (sender == Image_min) {
        window()->showMinimized();
    } else if (sender == Image_menu) {
        // From the keyboard the menu opens under its button, not at a pointer far away.
        PopupMenu1->popup(Image_menu->ActivatedFromKeyboard() ? Image_menu->mapToGlobal(QPoint(0, Image_menu->height()))
                                                              : QCursor::pos());
    } else if (sender == Image_home) {
        // A page that refuses makes the click do nothing, with no pressed look.
        if (!MayGoHome())
            return;
        // The pressed look is set before the message, because the handler runs before emit returns
        // and may replace this page.
        Image_home->ShowPressed();
        SendNavMessage(NavMessage, NAV_HOME); // the main window disposes of this page
    }
}

void TFrameBase::PopupMenu1Popup()
{
    const QString path = LanguageFilePath(theOption->lang);
    const auto caption = [&path](const char *key) {
        return MenuCaption(ReadCaption(QStringLiteral("menu"), QLatin1String(key), QString(), path));
    };
    Action_about->setText(caption("AboutUs"));
    Action_OnlineHelp->setText(caption("Online_Help"));
    Action_Exit->setText(caption("Exit"));
    Action_Support->setText(caption("Support"));
    Langage1->setTitle(caption("Language"));
    // If theOption->lang is a number absent from the table, no entry is checked.
    for (size_t position = 0; position < languageActions.size(); ++position)
        languageActions[position]->setChecked(kMenuLanguages[position] == theOption->lang);
}

void TFrameBase::Action_aboutExecute()
{
    TForm_about about(window());
    about.exec();
}

void TFrameBase::Action_OnlineHelpExecute()
{
    // A language number without a help page yields an empty address, which OpenWebAddressOrTell
    // ignores without showing a notice.
    OpenWebAddressOrTell(window(), OnlineHelpAddress(theOption->lang));
}

void TFrameBase::Action_SupportExecute()
{
    OpenWebAddressOrTell(window(), SupportAddress());
}

void TFrameBase::Action_ExitExecute()
{
    window()->close();
}

void TFrameBase::Action_EnglishExecute(int language)
{
    // LoadSkin is virtual, so a page's override reloads its own background and captions as well as
    // the frame's.
    theOption->lang = language;
    LoadSkin();
}
