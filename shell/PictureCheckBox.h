#pragma once

#include "shell/PictureControl.h"

// A check box drawn from "check1" (checked) and "check2" (unchecked). Its Tag holds the
// state: 1 checked, anything else unchecked. A left click, Space or Enter flips it
// between 1 and 0 and then emits clicked(), so the window can store the new state.
class PictureCheckBox : public PictureControl
{
    Q_OBJECT
public:
    explicit PictureCheckBox(QWidget *parent);

    int Tag() const { return m_tag; }
    // Sets the state and shows its picture.
    void SetTag(int tag);
    bool IsChecked() const { return m_tag == 1; }

protected:
    void nextCheckState() override;

private:
    int m_tag = 0;
};
