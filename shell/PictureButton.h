#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

// A button drawn from three pictures: base name + "1" (normal), "2" (hover) and "3"
// (pressed). Any mouse button shows the pressed look; only a left click (pressed and
// released over the button) acts. After a press the pressed look stays until the
// pointer leaves. A text label lying on the picture can be attached: it is part of the
// button for hover, press and click, and its text colour may follow the state.
class PictureButton : public QLabel
{
    Q_OBJECT
public:
    enum class LabelColour {
        Fixed,        // the window's colour stays in every state
        FollowsState, // clSkinGreen when normal, white on hover and press
    };
    enum class LabelPress {
        ShowsPressed,  // pressing the label shows the pressed look like the picture
        NoPressedLook, // only a press on the picture itself does
    };

    PictureButton(const QString &baseName, QWidget *parent);

    void AttachLabel(QLabel *label, LabelColour colour,
                     LabelPress press = LabelPress::ShowsPressed);
    QLabel *Label() const { return label_; }

    QString BaseName() const { return baseName_; }
    // The name of the picture shown now, e.g. "ok3".
    QString PictureName() const { return pictureName_; }

    void ShowNormal();
    void ShowHover();
    void ShowPressed();

signals:
    void clicked();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Look { Normal, Hover, Pressed };
    void Show(Look look);
    // Handles a mouse press, double click or release on the picture or its label; true
    // when the event was one of those.
    bool HandleMouse(QWidget *target, QEvent *event);

    QString baseName_;
    QString pictureName_;
    QPointer<QLabel> label_;
    LabelColour labelColour_ = LabelColour::Fixed;
    LabelPress labelPress_ = LabelPress::ShowsPressed;
};
