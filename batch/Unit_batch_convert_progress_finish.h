#pragma once

#include <QDialog>

class PictureButton;
class QLabel;

// Reports a finished conversion: how many photos it held, how many were converted and
// how many failed, and opens the output folder. Used after a batch and after a single
// photo; it reads the counts and the folder from the context when it is created.
class TForm_batch_convert_progress_finish : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_batch_convert_progress_finish(QWidget *owner);

    QLabel *Image_back = nullptr;
    QLabel *Label_caption = nullptr;
    PictureButton *Image_close = nullptr;
    QLabel *Label_L1 = nullptr;
    QLabel *Label_L2 = nullptr;
    QLabel *Label_L3 = nullptr;
    QLabel *Label_L4 = nullptr;
    QLabel *Label1 = nullptr; // photos in the batch
    QLabel *Label2 = nullptr; // converted
    QLabel *Label3 = nullptr; // failed
    PictureButton *Image_openfolder = nullptr;
    QLabel *Label_openfolder = nullptr;
    PictureButton *Image_close1 = nullptr;
    QLabel *Label_close = nullptr;

private:
    void LoadCaptions();
    void FormCreate();
    void Image_closeClick(PictureButton *sender);
};
