#pragma once

#include <QDialog>
#include <QRect>

#include <cstdint>

class PictureButton;
class QLabel;

// The shared design of the small notice and question dialogs: a 433 x 182 borderless
// window with a background picture, a title, one message line, an OK or yes/no buttons
// and a small cross. Created by the caller with the main window as owner, shown with
// exec(), read and destroyed at once.
class MessageDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Kind { Notice, Question };

    struct Design
    {
        Kind kind;
        const char *section; // of the language file
        const char *background; // picture resource
        QRect messageGeometry;
        int messagePixelHeight;
        bool greyMessage; // else the message keeps the window's text colour
        const char *defaultTitle = "";
        const char *defaultMessage = "";
    };

    // 1 only when a question was answered by a click on the yes picture or its label.
    uint8_t Confirmed = 0;

    QLabel *Image_back = nullptr;
    QLabel *Label_caption = nullptr;
    QLabel *Label_L1 = nullptr;
    PictureButton *Image_x = nullptr;
    PictureButton *Image_OK = nullptr;
    QLabel *Label_ok = nullptr;
    PictureButton *Image_NO = nullptr; // questions only
    QLabel *Label_no = nullptr; // questions only

protected:
    MessageDialog(QWidget *owner, const Design &design);

private:
    void LoadCaptions();
    void Image_OKClick(PictureButton *sender);

    Design m_design;
};

// Places a dialog centred over its owner's window.
void CentreOverOwner(QWidget *dialog, QWidget *owner);
