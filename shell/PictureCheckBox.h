#pragma once

#include <QLabel>

// A check box drawn from "check1" (checked) and "check2" (unchecked). Its Tag holds the
// state: 1 checked, anything else unchecked. A left click flips it between 1 and 0 and
// then emits clicked(), so the window can store the new state.
class PictureCheckBox : public QLabel
{
    Q_OBJECT
public:
    explicit PictureCheckBox(QWidget *parent);

    int Tag() const { return tag_; }
    // Sets the state and shows its picture.
    void SetTag(int tag);
    bool IsChecked() const { return tag_ == 1; }
    QString PictureName() const { return pictureName_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int tag_ = 0;
    QString pictureName_;
};
