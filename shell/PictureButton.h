#pragma once

#include "shell/PictureControl.h"

#include <QLabel>
#include <QPointer>
#include <QString>

// A button drawn from three pictures: base name + "1" (normal), "2" (hover) and "3"
// (pressed). Any mouse button shows the pressed look; only a left click (pressed and
// released over the button) acts. After a press the pressed look stays until the
// pointer leaves. A text label lying on the picture can be attached: it is part of the
// button for hover, press and click, its text colour may follow the state, and its text
// is the button's accessible name.
class PictureButton : public PictureControl
{
    Q_OBJECT
public:
    enum class LabelColour {
        Fixed, // the window's colour stays in every state
        FollowsState, // clSkinGreen when normal, white on hover and press
    };
    enum class LabelPress {
        ShowsPressed, // pressing the label shows the pressed look like the picture
        NoPressedLook, // only a press on the picture itself does
    };

    PictureButton(const QString &baseName, QWidget *parent);

    void AttachLabel(QLabel *label, LabelColour colour, LabelPress press = LabelPress::ShowsPressed);
    QLabel *Label() const { return m_label; }

    QString BaseName() const { return m_baseName; }

    void ShowNormal();
    void ShowHover();
    void ShowPressed();

    // Puts the look right for where the pointer is now: a popup or a modal window may
    // have kept the leave from arriving.
    void RecheckHover();
    // RecheckHover for every picture button in that window.
    static void RecheckHoverIn(QWidget *window);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QString OwnSpokenName() const override;
    void MousePressed(QWidget *target) override;
    void KeyPressed() override;
    void KeyReleased() override;

private:
    enum class Look { Normal, Hover, Pressed };
    void Show(Look look);
    bool PointerOver() const;

    QString m_baseName;
    Look m_look = Look::Normal;
    QPointer<QLabel> m_label;
    LabelColour m_labelColour = LabelColour::Fixed;
    LabelPress m_labelPress = LabelPress::ShowsPressed;
};
