#pragma once

#include <QDialog>

class PictureButton;
class QLabel;

// The about box: the product's texts and two web links, all from the language file.
// A link opens only the address it shows, and only when that is an http or https address.
class TForm_about : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_about(QWidget *owner);

    QLabel *Image_back = nullptr;
    QLabel *Label_caption = nullptr;
    QLabel *Label_L1 = nullptr;
    QLabel *Label_L2 = nullptr;
    QLabel *Label_L3 = nullptr;
    QLabel *Label_L4 = nullptr;
    QLabel *Label_L5 = nullptr;
    QLabel *Label_L6 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    PictureButton *Image_OK = nullptr;
    QLabel *Label_ok = nullptr;
    PictureButton *Image_x = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LoadCaptions();
};
