#pragma once

#include <QWidget>

#include <array>
#include <initializer_list>

class PictureButton;
class QAction;
class QLabel;
class QMenu;

// The frame every page of the main window derives from: background, title bar (drag to
// move, minimise, close, menu), the application menu with the language choice, and the
// home button.
//
// A base constructor cannot reach a page's LoadSkin override, so each page's constructor
// calls LoadSkin() itself as its first step, which gives the same result: the page's
// pictures and texts are loaded once construction allows it.
class TFrameBase : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameBase(QWidget *owner);

    // Reloads the pictures and texts, from the current language file. Pages extend it:
    // their background first, then this, then their own buttons and texts.
    virtual void LoadSkin();

    // What this page sends to the main window to be left (0 on the home page).
    quint32 NavMessage = 0;

    QLabel *Image_back = nullptr;
    PictureButton *Image_close = nullptr;
    PictureButton *Image_min = nullptr;
    PictureButton *Image_menu = nullptr;
    PictureButton *Image_home = nullptr;
    QLabel *Label_home = nullptr;
    QLabel *Label_caption = nullptr;

    QMenu *PopupMenu1 = nullptr;
    QMenu *Langage1 = nullptr;
    QAction *Action_about = nullptr;
    QAction *Action_OnlineHelp = nullptr;
    QAction *Action_Support = nullptr;
    QAction *Action_Exit = nullptr;
    // In menu order: English, simplified Chinese, traditional Chinese, Japanese, French,
    // German, Spanish, Portuguese, Italian, Polish, Dutch.
    std::array<QAction *, 11> languageActions{};

    // The language number each entry of languageActions stands for.
    static int LanguageOfMenuPosition(size_t position);

    // Puts the keyboard focus on the page's first control, as a page does whenever it is
    // shown. With a keyboard reason the control shows its focus mark at once.
    void FocusFirstControl(Qt::FocusReason reason);

signals:
    // A navigation message for the main window; handled before emit returns.
    void NavigationRequested(quint32 message, quint32 wParam);

protected:
    void LoadCaptions();
    // Tab goes through the page's own controls in the order given, then the home button
    // and the title bar from left to right. Call it once every control exists.
    void SetTabChain(std::initializer_list<QWidget *> pageControls);
    void SendNavMessage(quint32 message, quint32 wParam);
    // Asked before the home button leaves the page; a page with work to lose asks the user.
    virtual bool MayGoHome() { return true; }

private:
    void Image_closeClick(PictureButton *sender);
    void PopupMenu1Popup();
    void Action_aboutExecute();
    void Action_OnlineHelpExecute();
    void Action_SupportExecute();
    void Action_ExitExecute();
    void Action_EnglishExecute(int language);

    QWidget *m_firstControl = nullptr;
};
