// Mouse events go through the window system layer, so enter, leave and the implicit
// grab of a pressed control behave as with a real pointer.
#define QTEST_QPA_MOUSE_HANDLING

#include "ShellTestSupport.h"

#include "resources/SkinResources.h"
#include "shell/PictureButton.h"
#include "shell/PictureCheckBox.h"
#include "shell/Skin.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

// A button, a check box and a second button in a row, for keyboard tests.
struct KeyboardWindow
{
    // window is declared first, so it exists before the controls are made its children. first, box
    // and second are created in that order, which tabOrderFollowsCreation checks as the tab order.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PictureButton *first = new PictureButton(QStringLiteral("ok"), window.get());
    PictureCheckBox *box = new PictureCheckBox(window.get());
    PictureButton *second = new PictureButton(QStringLiteral("no"), window.get());

    // The box sits at x 100 to 111, between the buttons at 10 to 78 and 130 to 198.
    KeyboardWindow()
    {
        window->resize(300, 100);
        first->setGeometry(10, 10, 69, 26);
        box->setGeometry(100, 17, 12, 12);
        second->setGeometry(130, 10, 69, 26);
        // Both buttons show their normal picture and the box holds tag 0 before the window is
        // shown, so every test starts from ok1 and an unchecked box.
        first->ShowNormal();
        second->ShowNormal();
        box->SetTag(0);
        window->show();
    }
    // Maps a row's "which" column to its control. Any name other than "box" or "first" gives the
    // second button.
    PictureControl *control(const QString &which) const
    {
        if (which == QLatin1String("box"))
            return box;
        return which == QLatin1String("first") ? static_cast<PictureControl *>(first) : second;
    }
};

// A window with one button (picture 69 x 26 at 20,20), its label lying on the right part
// of it, and empty space around.
struct ButtonWindow
{
    // The label is a sibling of the button, not its child. The rectangle given to MakeLabel covers
    // 60 to 84 by 24 to 41, inside the button's 20 to 88 by 20 to 45.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PictureButton *button = new PictureButton(QStringLiteral("ok"), window.get());
    QLabel *label = MakeLabel(window.get(), QRect(60, 24, 25, 18), 14);

    ButtonWindow(PictureButton::LabelColour colour, PictureButton::LabelPress press)
    {
        window->resize(200, 100);
        button->setGeometry(20, 20, 69, 26);
        label->setText(QStringLiteral("OK"));
        button->AttachLabel(label, colour, press);
        button->ShowNormal();
        // The starting colour matches the mode: green for a label that follows the button's state,
        // grey for a fixed one. The tests compare against these two colours.
        SetTextColour(label, colour == PictureButton::LabelColour::FollowsState ? clSkinGreen : clSkinGrey);
        window->show();
    }
    // In button coordinates 5,5 is window point 25,25, left of the label, which starts at x 60.
    QPoint onPicture() const { return QPoint(5, 5); } // not under the label
    // In window coordinates this point lies right of and below the button and its label.
    QPoint outside() const { return QPoint(150, 80); }
};

} // namespace

class TestPictureButton : public QObject
{
    Q_OBJECT

private slots:
    void showsTheNamedSkinPicture()
    {
        // A shown button in its normal state uses its name plus "1" as picture, and its pixmap
        // must match the skin's pixels exactly.
        ButtonWindow w(PictureButton::LabelColour::FollowsState, PictureButton::LabelPress::ShowsPressed);
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QCOMPARE(w.button->PictureName(), QStringLiteral("ok1"));
        const QPixmap expected = SkinPixmap(QStringLiteral("ok1"));
        QVERIFY2(!expected.isNull(), "the skin has no picture \"ok1\"");
        QCOMPARE(w.button->pixmap().toImage(), expected.toImage());
    }

    // Picture suffixes: 1 is normal, 2 is hover, 3 is pressed. White text is expected whenever the
    // picture is 2 or 3. A click is counted only for a left press and release over the target;
    // pressing, moving out and releasing counts none. After a click the pressed look stays until
    // the pointer leaves.
    void mouseSequence_data()
    {
        QTest::addColumn<bool>("onLabel");
        QTest::addColumn<bool>("labelPressShowsPressed");
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("expectedPicture");
        QTest::addColumn<bool>("expectedWhiteText");
        QTest::addColumn<int>("expectedClicks");

        // Steps: e = move onto the target, o = move outside, p/r = left press/release,
        // P/R = right press/release.
        QTest::newRow("enter shows hover") << false << true << "e"
                                           << "ok2" << true << 0;
        QTest::newRow("enter then leave is normal again") << false << true << "eo"
                                                          << "ok1" << false << 0;
        QTest::newRow("left press shows pressed") << false << true << "ep"
                                                  << "ok3" << true << 0;
        QTest::newRow("left click acts, keeps the pressed look") << false << true << "epr"
                                                                 << "ok3" << true << 1;
        QTest::newRow("right press shows pressed") << false << true << "eP"
                                                   << "ok3" << true << 0;
        QTest::newRow("right click does not act") << false << true << "ePR"
                                                  << "ok3" << true << 0;
        QTest::newRow("press, move out, release: no action, normal") << false << true << "epor"
                                                                     << "ok1" << false << 0;
        QTest::newRow("click then leave is normal") << false << true << "epro"
                                                    << "ok1" << false << 1;
        QTest::newRow("label enter shows hover") << true << true << "e"
                                                 << "ok2" << true << 0;
        QTest::newRow("label press shows pressed") << true << true << "ep"
                                                   << "ok3" << true << 0;
        QTest::newRow("label click acts") << true << true << "epr"
                                          << "ok3" << true << 1;
        QTest::newRow("label right click does not act") << true << true << "ePR"
                                                        << "ok3" << true << 0;
        QTest::newRow("label press, move out, release: no action") << true << true << "epor"
                                                                   << "ok1" << false << 0;
        QTest::newRow("label without pressed look: press keeps hover") << true << false << "ep"
                                                                       << "ok2" << true << 0;
        QTest::newRow("label without pressed look: click still acts") << true << false << "epr"
                                                                      << "ok2" << true << 1;
        QTest::newRow("picture of such a button still shows pressed") << false << false << "ep"
                                                                      << "ok3" << true << 0;
    }

    // Presses and releases go to the window at the tracked pointer position, so the button and
    // label get them as from a real pointer, including the implicit grab of the pressed widget.
    void mouseSequence()
    {
        QFETCH(bool, onLabel);
        QFETCH(bool, labelPressShowsPressed);
        QFETCH(QString, sequence);
        QFETCH(QString, expectedPicture);
        QFETCH(bool, expectedWhiteText);
        QFETCH(int, expectedClicks);

        ButtonWindow w(PictureButton::LabelColour::FollowsState, labelPressShowsPressed
                                                                     ? PictureButton::LabelPress::ShowsPressed
                                                                     : PictureButton::LabelPress::NoPressedLook);
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QSignalSpy clicks(w.button, &PictureButton::clicked);
        QWidget *target = onLabel ? static_cast<QWidget *>(w.label) : w.button;
        // On the label the point is its centre. On the button it is 5,5, clear of the label, so
        // the two kinds of rows hit different widgets.
        const QPoint at = onLabel ? w.label->rect().center() : w.onPicture();
        // pointer is kept in window coordinates because presses and releases are sent to the
        // window; step "e" maps the target point into them.
        QPoint pointer = w.outside();
        // Starting outside makes the first "e" a real enter.
        QTest::mouseMove(w.window.get(), w.outside());
        QList<Qt::MouseButton> held;
        for (const QChar step : sequence) {
            switch (step.toLatin1()) {
            case 'e':
                QTest::mouseMove(target, at);
                pointer = target->mapTo(w.window.get(), at);
                break;
            case 'o':
                QTest::mouseMove(w.window.get(), w.outside());
                pointer = w.outside();
                break;
            case 'p':
            case 'P': {
                const Qt::MouseButton button = step == u'p' ? Qt::LeftButton : Qt::RightButton;
                QTest::mousePress(w.window.get(), button, {}, pointer);
                held.append(button);
                break;
            }
            case 'r':
            case 'R': {
                const Qt::MouseButton button = step == u'r' ? Qt::LeftButton : Qt::RightButton;
                QTest::mouseRelease(w.window.get(), button, {}, pointer);
                // removeOne leaves in held only the buttons still down. These are let go after the
                // results are read.
                held.removeOne(button);
                break;
            }
            }
        }
        // The picture and the colour are read before the clean-up releases, which could change
        // them.
        const QString picture = w.button->PictureName();
        const QColor textColour = TextColour(w.label);
        for (const Qt::MouseButton button : held) // leave no button held for the next row
            QTest::mouseRelease(w.window.get(), button, {}, w.outside());
        QCOMPARE(picture, expectedPicture);
        // Every row uses FollowsState, so non-white text is compared with the green that
        // ButtonWindow starts with.
        QCOMPARE(textColour, expectedWhiteText ? QColor(Qt::white) : clSkinGreen);
        QCOMPARE(clicks.count(), expectedClicks);
    }

    // The label lies over the button, so moving between them leaves one widget and enters the
    // other. Hover must survive the move in both directions.
    void movingFromPictureOntoLabelKeepsHover()
    {
        ButtonWindow w(PictureButton::LabelColour::FollowsState, PictureButton::LabelPress::ShowsPressed);
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QTest::mouseMove(w.button, w.onPicture());
        QCOMPARE(w.button->PictureName(), QStringLiteral("ok2"));
        QTest::mouseMove(w.label, w.label->rect().center());
        QCOMPARE(w.button->PictureName(), QStringLiteral("ok2"));
        QCOMPARE(TextColour(w.label), QColor(Qt::white));
        QTest::mouseMove(w.button, w.onPicture());
        QCOMPARE(w.button->PictureName(), QStringLiteral("ok2"));
    }

    // With LabelColour::Fixed, the grey set by ButtonWindow stays through press, release and
    // leave, while the picture still changes to ok3.
    void fixedColourLabelKeepsItsColour()
    {
        ButtonWindow w(PictureButton::LabelColour::Fixed, PictureButton::LabelPress::ShowsPressed);
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QTest::mouseMove(w.button, w.onPicture());
        QTest::mousePress(w.button, Qt::LeftButton, {}, w.onPicture());
        QCOMPARE(w.button->PictureName(), QStringLiteral("ok3"));
        QCOMPARE(TextColour(w.label), clSkinGrey);
        QTest::mouseRelease(w.button, Qt::LeftButton, {}, w.onPicture());
        QTest::mouseMove(w.window.get(), w.outside());
        QCOMPARE(TextColour(w.label), clSkinGrey);
    }

    // Tag 1 is checked and shows check1; any other tag shows check2 and counts as unchecked. A
    // left click sets the tag to 0 from 1 and to 1 from anything else, e.g. 7 goes to 1 with
    // check1. Right clicks change nothing.
    void checkBoxAlternates_data()
    {
        QTest::addColumn<int>("initialTag");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QStringList>("picturesAfterClicks");
        QTest::addColumn<QList<int>>("tagsAfterClicks");

        QTest::newRow("checked") << 1 << Qt::LeftButton << QStringList{"check2", "check1", "check2"}
                                 << QList<int>{0, 1, 0};
        QTest::newRow("unchecked") << 0 << Qt::LeftButton << QStringList{"check1", "check2"} << QList<int>{1, 0};
        QTest::newRow("any other tag is unchecked") << 7 << Qt::LeftButton << QStringList{"check1"} << QList<int>{1};
        QTest::newRow("right clicks do nothing")
            << 1 << Qt::RightButton << QStringList{"check1", "check1"} << QList<int>{1, 1};
    }

    void checkBoxAlternates()
    {
        QFETCH(int, initialTag);
        QFETCH(Qt::MouseButton, button);
        QFETCH(QStringList, picturesAfterClicks);
        QFETCH(QList<int>, tagsAfterClicks);

        QWidget window;
        auto *box = new PictureCheckBox(&window);
        box->setGeometry(10, 10, 12, 12);
        box->SetTag(initialTag);
        // The picture follows SetTag alone, before the window is shown.
        QCOMPARE(box->PictureName(), QLatin1String(initialTag == 1 ? "check1" : "check2"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicks(box, &PictureCheckBox::clicked);
        for (qsizetype i = 0; i < picturesAfterClicks.size(); ++i) {
            // The box is 12 by 12, so 6,6 is its centre.
            QTest::mouseClick(box, button, {}, QPoint(6, 6));
            QCOMPARE(box->PictureName(), picturesAfterClicks[i]);
            QCOMPARE(box->Tag(), tagsAfterClicks[i]);
        }
        // clicked fires once for every left click and never for right ones.
        QCOMPARE(clicks.count(), button == Qt::LeftButton ? picturesAfterClicks.size() : 0);
    }

    void doubleClickActsOnce_data()
    {
        QTest::addColumn<bool>("checkBox");
        QTest::addColumn<bool>("onLabel");
        QTest::newRow("button picture") << false << false;
        QTest::newRow("button label") << false << true;
        QTest::newRow("check box") << true << false;
    }

    // A double click on the button picture, its label or a check box must emit clicked only once,
    // and for the box flip it only from 0 to 1. The explicit release closes the sequence before
    // the single click that follows.
    void doubleClickActsOnce()
    {
        QFETCH(bool, checkBox);
        QFETCH(bool, onLabel);
        ButtonWindow w(PictureButton::LabelColour::FollowsState, PictureButton::LabelPress::ShowsPressed);
        auto *box = new PictureCheckBox(w.window.get());
        // At x 120 to 131 the box lies clear of the button and its label.
        box->setGeometry(120, 20, 12, 12);
        box->SetTag(0);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        PictureControl *control = checkBox ? static_cast<PictureControl *>(box) : w.button;
        QWidget *target = onLabel ? static_cast<QWidget *>(w.label) : control;
        const QPoint at = checkBox ? QPoint(6, 6) : onLabel ? w.label->rect().center() : w.onPicture();
        // The spy is on the PictureControl signal, so one check covers both the button and the
        // box.
        QSignalSpy clicks(control, &PictureControl::clicked);
        QTest::mouseMove(target, at);
        QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
        QCOMPARE(clicks.count(), 1);
        if (checkBox)
            QCOMPARE(box->Tag(), 1);
        // The next single click acts again.
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        QCOMPARE(clicks.count(), 2);
    }

    void keyboardActivation_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expectedClicks");
        QTest::newRow("Space on a button") << "first" << int(Qt::Key_Space) << 1;
        QTest::newRow("Enter on a button") << "first" << int(Qt::Key_Return) << 1;
        QTest::newRow("keypad Enter on a button") << "second" << int(Qt::Key_Enter) << 1;
        QTest::newRow("Space on a check box") << "box" << int(Qt::Key_Space) << 1;
        QTest::newRow("Enter on a check box") << "box" << int(Qt::Key_Return) << 1;
        QTest::newRow("a letter does nothing") << "first" << int(Qt::Key_A) << 0;
        QTest::newRow("Escape does nothing here") << "first" << int(Qt::Key_Escape) << 0;
    }

    // Space must not act on its press; that is checked before the release, together with the
    // pressed picture on the first button. Clicks for every key are counted after the release,
    // when the first button must be back to ok1, even for keys that do nothing.
    void keyboardActivation()
    {
        QFETCH(QString, which);
        QFETCH(int, key);
        QFETCH(int, expectedClicks);
        KeyboardWindow w;
        // Waits for an active window, not only an exposed one, since key events go to the focus
        // widget of the active window.
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        PictureControl *control = w.control(which);
        // Focus given as if reached by Tab.
        control->setFocus(Qt::TabFocusReason);
        QSignalSpy clicks(control, &PictureControl::clicked);
        QTest::keyPress(control, Qt::Key(key));
        if (key == Qt::Key_Space) {
            QCOMPARE(clicks.count(), 0); // Space acts when it is let go
            if (control == w.first)
                QCOMPARE(w.first->PictureName(), QStringLiteral("ok3"));
        }
        QTest::keyRelease(control, Qt::Key(key));
        QCOMPARE(clicks.count(), expectedClicks);
        // The box flips from 0 to 1 only when a click was counted.
        if (control == w.box)
            QCOMPARE(w.box->Tag(), expectedClicks == 1 ? 1 : 0);
        if (control == w.first)
            QCOMPARE(w.first->PictureName(), QStringLiteral("ok1"));
    }

    // Tab and Backtab move through the controls in the order they were created: first, box,
    // second, and back.
    void tabOrderFollowsCreation()
    {
        KeyboardWindow w;
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        w.first->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w.window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.box);
        QTest::keyClick(w.window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.second);
        QTest::keyClick(w.window.get(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), w.box);
    }

    void focusMarkOnlyForKeyboardFocus_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("marked");
        QTest::newRow("Tab") << int(Qt::TabFocusReason) << true;
        QTest::newRow("Backtab") << int(Qt::BacktabFocusReason) << true;
        QTest::newRow("mouse") << int(Qt::MouseFocusReason) << false;
        QTest::newRow("window activation") << int(Qt::ActiveWindowFocusReason) << false;
        QTest::newRow("set by the program") << int(Qt::OtherFocusReason) << false;
    }

    // The reference picture is grabbed with the focus on the second button, so the first starts
    // without a mark. Only the Tab and Backtab reasons must draw it, and the grab must differ from
    // the reference exactly when it is drawn.
    void focusMarkOnlyForKeyboardFocus()
    {
        QFETCH(int, reason);
        QFETCH(bool, marked);
        KeyboardWindow w;
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        w.second->setFocus(Qt::OtherFocusReason);
        const QImage unfocused = w.first->grab().toImage();
        w.first->setFocus(Qt::FocusReason(reason));
        QVERIFY(w.first->hasFocus());
        QCOMPARE(w.first->ShowsFocusMark(), marked);
        QCOMPARE(w.first->grab().toImage() != unfocused, marked);
        // Pressing a key shows where the focus is; a mouse press hides the mark again.
        QTest::keyClick(w.first, Qt::Key_Shift);
        QVERIFY(w.first->ShowsFocusMark());
        QTest::mousePress(w.first, Qt::RightButton, {}, QPoint(3, 3));
        QTest::mouseRelease(w.first, Qt::RightButton, {}, QPoint(3, 3));
        QVERIFY(!w.first->ShowsFocusMark());
        // ShowNormal redraws the normal picture. Afterwards the grab must equal the unfocused one,
        // so no mark is left behind.
        w.first->ShowNormal();
        QCOMPARE(w.first->grab().toImage(), unfocused);
    }

    void accessibleNames_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the label's text") << QString() << "OK";
        QTest::newRow("a given name wins") << "Confirm"
                                           << "Confirm";
    }

    // With no name given, the accessible name is the label's text, looked up each time it is asked
    // for. A name set on the button takes precedence. In both cases the interface reports a
    // focusable button.
    void accessibleNames()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        ButtonWindow w(PictureButton::LabelColour::FollowsState, PictureButton::LabelPress::ShowsPressed);
        w.button->setAccessibleName(given);
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(w.button);
        QVERIFY(button != nullptr);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), expected);
        QVERIFY(button->state().focusable);
        // A changed label text is read at once.
        w.label->setText(QStringLiteral("Weiter"));
        QCOMPARE(button->text(QAccessible::Name), given.isEmpty() ? QStringLiteral("Weiter") : given);
    }

    // The toggle action has the same effect as a left click: clicked fires once, tag 1 becomes 0,
    // and the checked state follows the tag.
    void accessibleCheckBox()
    {
        QWidget window;
        auto *box = new PictureCheckBox(&window);
        box->setAccessibleName(QStringLiteral("Keep EXIF"));
        box->SetTag(1);
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(box);
        QVERIFY(access != nullptr);
        QCOMPARE(access->role(), QAccessible::CheckBox);
        QCOMPARE(access->text(QAccessible::Name), QStringLiteral("Keep EXIF"));
        QVERIFY(access->state().checked);
        QSignalSpy clicks(box, &PictureCheckBox::clicked);
        QAccessibleActionInterface *actions = access->actionInterface();
        QVERIFY(actions != nullptr);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(box->Tag(), 0);
        QVERIFY(!access->state().checked);
    }

    void stretchedPictureFillsTheButton_data()
    {
        QTest::addColumn<bool>("stretched");
        QTest::newRow("own size") << false;
        QTest::newRow("stretched") << true;
    }

    // The window is filled with a magenta background. Any column that the 69 px picture leaves
    // uncovered in the 79 px button shows that colour. Unstretched, all of x 70 to 76 on row 13
    // show it, 7 pixels in all. Stretched, none do.
    void stretchedPictureFillsTheButton()
    {
        QFETCH(bool, stretched);
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        const QColor background(255, 0, 255);
        palette.setColor(QPalette::Window, background);
        window.setPalette(palette);
        auto *button = new PictureButton(QStringLiteral("close"), &window);
        button->setGeometry(0, 0, 79, 26);
        button->SetStretched(stretched);
        button->ShowNormal();
        window.resize(100, 40);
        const QImage shown = button->grab().toImage();
        const QImage picture = SkinPixmap(QStringLiteral("close1")).toImage();
        // The columns tested depend on close1 being 69 px wide.
        QCOMPARE(picture.width(), 69);
        // The picture's middle row, compared over the 10 columns past its own width.
        const int y = 13;
        int backgroundShowing = 0;
        for (int x = 70; x < 77; ++x)
            backgroundShowing += QColor(shown.pixel(x, y)) == background ? 1 : 0;
        QCOMPARE(backgroundShowing, stretched ? 0 : 7);
    }

    // LostLeaves swallows the button's leave event while the modal dialog runs. After exec returns
    // and the filter is gone, the button must still fall back to ok1 with green text, and stay
    // there when the pointer moves again outside.
    void hoverResetsWhenAModalWindowClosed()
    {
        ButtonWindow w(PictureButton::LabelColour::FollowsState, PictureButton::LabelPress::ShowsPressed);
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        QTest::mouseMove(w.button, w.onPicture());
        QCOMPARE(w.button->PictureName(), QStringLiteral("ok2"));
        QDialog dialog(w.window.get());
        // The dialog is placed at the window's top-left corner, so pointer moves inside it happen
        // over the button area.
        dialog.setGeometry(QRect(w.window->mapToGlobal(QPoint(0, 0)), QSize(120, 60)));
        auto lost = std::make_unique<LostLeaves>(w.button);
        // The zero-delay timer fires inside the dialog's own event loop, once exec has started. It
        // moves the pointer out and then accepts, which ends exec.
        QTimer::singleShot(0, &dialog, [&] {
            // The pointer leaves the button while the dialog has it.
            QTest::mouseMove(&dialog, QPoint(110, 50));
            QTest::mouseMove(w.window.get(), w.outside());
            dialog.accept();
        });
        dialog.exec();
        // The filter is removed before the checks, so later events reach the button normally.
        // QTRY_COMPARE keeps processing events until the picture is ok1 or it times out.
        lost.reset();
        QTRY_COMPARE(w.button->PictureName(), QStringLiteral("ok1"));
        QCOMPARE(TextColour(w.label), clSkinGreen);
        QTest::mouseMove(w.window.get(), w.outside() + QPoint(5, 5));
        QCOMPARE(w.button->PictureName(), QStringLiteral("ok1"));
    }

    // The press lands on the box at 15,15, inside 10 to 21, and the release comes at 80,80,
    // outside it. The tag must stay 1, because a release away from the box does not act.
    void checkBoxPressMovedOffDoesNotFlip()
    {
        QWidget window;
        window.resize(100, 100);
        auto *box = new PictureCheckBox(&window);
        box->setGeometry(10, 10, 12, 12);
        box->SetTag(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(15, 15));
        QTest::mouseMove(&window, QPoint(80, 80));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(80, 80));
        QCOMPARE(box->Tag(), 1);
    }
};

QTEST_MAIN(TestPictureButton)
#include "tst_picture_button.moc"
