#pragma once

#include <QWidget>

// The program's one borderless window; it hosts one page at a time.
class TForm_main : public QWidget
{
    Q_OBJECT
public:
    explicit TForm_main(QWidget *parent = nullptr);
};
