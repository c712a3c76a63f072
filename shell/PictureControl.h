#pragma once

#include "resources/SkinResources.h" // clSkinFocus

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>

// What picture buttons and picture check boxes share: a skin picture drawn at its own
// size (or stretched to the control), a place in the keyboard focus chain with a skinned
// focus mark that shows only while the focus came from the keyboard, Space and Enter as
// a click, a double click that acts once, and an accessible name.
class PictureControl : public QAbstractButton
{
    Q_OBJECT
public:
    // The name of the picture shown now, e.g. "ok3".
    QString PictureName() const { return m_pictureName; }
    QPixmap pixmap() const { return m_picture; }

    // Draws the picture stretched to the control instead of at its own size.
    void SetStretched(bool stretched);
    bool IsStretched() const { return m_stretched; }

    // Places the control so its picture covers that rectangle; a focus margin lies around it.
    void PlacePicture(const QRect &picture);

    bool ShowsFocusMark() const { return hasFocus() && m_keyboardFocus; }
    // Shows the focus mark from the next time the control has the focus, whatever gives
    // it: a window that becomes active hands the focus on without saying it was the
    // keyboard's.
    void MarkKeyboardFocus();
    // Dark green by default; white reads better on the green title strip.
    void SetFocusMarkColour(const QColor &colour);
    // True while the action of a click made with Space or Enter runs.
    bool ActivatedFromKeyboard() const { return m_keyActivation; }

    // What a screen reader says: the accessible name when one was given, else the
    // control's own text (a button's label).
    QString SpokenName() const;

protected:
    explicit PictureControl(QWidget *parent);

    // Room around the picture for the focus mark, for pictures too small to carry it
    // inside.
    void SetFocusMargin(int margin);
    // Shows the skin picture of that name; a name the skin lacks keeps the picture.
    void ShowPicture(const QString &name);
    virtual QString OwnSpokenName() const { return {}; }

    // Mouse press, double click and release on the control or on a widget that belongs
    // to it (target). A left release over the target acts unless its press was the
    // second of a double click. True when the event was one of those.
    bool HandleMouse(QWidget *target, QEvent *event);
    // The look while a mouse button or Space is held down; nothing by default.
    virtual void MousePressed(QWidget *target) { Q_UNUSED(target); }
    virtual void KeyPressed() {}
    virtual void KeyReleased() {}

    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    QSize sizeHint() const override;

private:
    void ClickFromKeyboard();

    QString m_pictureName;
    QPixmap m_picture;
    QColor m_focusMarkColour = clSkinFocus;
    bool m_stretched = false;
    int m_focusMargin = 0;
    bool m_keyboardFocus = false;
    bool m_markOnReturn = false; // show the mark when the focus comes back with the window
    bool m_releaseActs = true;
    bool m_spaceHeld = false;
    bool m_keyActivation = false;
};
