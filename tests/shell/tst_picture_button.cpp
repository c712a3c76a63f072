// Mouse events go through the window system layer, so enter, leave and the implicit
// grab of a pressed control behave as with a real pointer.
#define QTEST_QPA_MOUSE_HANDLING

#include "resources/SkinResources.h"
#include "shell/PictureButton.h"
#include "shell/PictureCheckBox.h"
#include "shell/Skin.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// A window with one button (picture 69 x 26 at 20,20), its label lying on the right part
// of it, and empty space around.
struct ButtonWindow
{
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
        SetTextColour(label, colour == PictureButton::LabelColour::FollowsState ? clSkinGreen : clSkinGrey);
        window->show();
    }
    QPoint onPicture() const { return QPoint(5, 5); } // not under the label
    QPoint outside() const { return QPoint(150, 80); }
};

} // namespace

class TestPictureButton : public QObject
{
    Q_OBJECT

private slots:
    void showsTheNamedSkinPicture()
    {
        ButtonWindow w(PictureButton::LabelColour::FollowsState, PictureButton::LabelPress::ShowsPressed);
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QCOMPARE(w.button->PictureName(), QStringLiteral("ok1"));
        const QPixmap expected = SkinPixmap(QStringLiteral("ok1"));
        QVERIFY2(!expected.isNull(), "the skin has no picture \"ok1\"");
        QCOMPARE(w.button->pixmap().toImage(), expected.toImage());
    }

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
        QTest::newRow("enter shows hover") << false << true << "e" << "ok2" << true << 0;
        QTest::newRow("enter then leave is normal again") << false << true << "eo" << "ok1" << false << 0;
        QTest::newRow("left press shows pressed") << false << true << "ep" << "ok3" << true << 0;
        QTest::newRow("left click acts, keeps the pressed look") << false << true << "epr" << "ok3" << true << 1;
        QTest::newRow("right press shows pressed") << false << true << "eP" << "ok3" << true << 0;
        QTest::newRow("right click does not act") << false << true << "ePR" << "ok3" << true << 0;
        QTest::newRow("press, move out, release: no action, normal") << false << true << "epor" << "ok1" << false << 0;
        QTest::newRow("click then leave is normal") << false << true << "epro" << "ok1" << false << 1;
        QTest::newRow("label enter shows hover") << true << true << "e" << "ok2" << true << 0;
        QTest::newRow("label press shows pressed") << true << true << "ep" << "ok3" << true << 0;
        QTest::newRow("label click acts") << true << true << "epr" << "ok3" << true << 1;
        QTest::newRow("label right click does not act") << true << true << "ePR" << "ok3" << true << 0;
        QTest::newRow("label press, move out, release: no action") << true << true << "epor" << "ok1" << false << 0;
        QTest::newRow("label without pressed look: press keeps hover") << true << false << "ep" << "ok2" << true << 0;
        QTest::newRow("label without pressed look: click still acts") << true << false << "epr" << "ok2" << true << 1;
        QTest::newRow("picture of such a button still shows pressed") << false << false << "ep" << "ok3" << true << 0;
    }

    void mouseSequence()
    {
        QFETCH(bool, onLabel);
        QFETCH(bool, labelPressShowsPressed);
        QFETCH(QString, sequence);
        QFETCH(QString, expectedPicture);
        QFETCH(bool, expectedWhiteText);
        QFETCH(int, expectedClicks);

        ButtonWindow w(PictureButton::LabelColour::FollowsState,
                       labelPressShowsPressed ? PictureButton::LabelPress::ShowsPressed
                                              : PictureButton::LabelPress::NoPressedLook);
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QSignalSpy clicks(w.button, &PictureButton::clicked);
        QWidget *target = onLabel ? static_cast<QWidget *>(w.label) : w.button;
        const QPoint at = onLabel ? w.label->rect().center() : w.onPicture();
        QPoint pointer = w.outside();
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
                held.removeOne(button);
                break;
            }
            }
        }
        const QString picture = w.button->PictureName();
        const QColor textColour = TextColour(w.label);
        for (const Qt::MouseButton button : held) // leave no button held for the next row
            QTest::mouseRelease(w.window.get(), button, {}, w.outside());
        QCOMPARE(picture, expectedPicture);
        QCOMPARE(textColour, expectedWhiteText ? QColor(Qt::white) : clSkinGreen);
        QCOMPARE(clicks.count(), expectedClicks);
    }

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

    void checkBoxAlternates_data()
    {
        QTest::addColumn<int>("initialTag");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QStringList>("picturesAfterClicks");
        QTest::addColumn<QList<int>>("tagsAfterClicks");

        QTest::newRow("checked") << 1 << Qt::LeftButton << QStringList{"check2", "check1", "check2"}
                                 << QList<int>{0, 1, 0};
        QTest::newRow("unchecked") << 0 << Qt::LeftButton << QStringList{"check1", "check2"} << QList<int>{1, 0};
        QTest::newRow("any other tag is unchecked") << 7 << Qt::LeftButton << QStringList{"check1"}
                                                    << QList<int>{1};
        QTest::newRow("right clicks do nothing") << 1 << Qt::RightButton << QStringList{"check1", "check1"}
                                                 << QList<int>{1, 1};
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
        QCOMPARE(box->PictureName(), QLatin1String(initialTag == 1 ? "check1" : "check2"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicks(box, &PictureCheckBox::clicked);
        for (qsizetype i = 0; i < picturesAfterClicks.size(); ++i) {
            QTest::mouseClick(box, button, {}, QPoint(6, 6));
            QCOMPARE(box->PictureName(), picturesAfterClicks[i]);
            QCOMPARE(box->Tag(), tagsAfterClicks[i]);
        }
        QCOMPARE(clicks.count(), button == Qt::LeftButton ? picturesAfterClicks.size() : 0);
    }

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
