// Runs from a folder of its own whose lang/ holds the small fixture language files of
// tests/shell/lang, so every text a window shows is known here.
#define QTEST_QPA_MOUSE_HANDLING

#include "ShellTestSupport.h"

#include "app/Option.h"
#include "shell/Navigation.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"
#include "shell/Unit_about.h"
#include "shell/Unit_dlg_check_files.h"
#include "shell/Unit_dlg_clearall.h"
#include "shell/Unit_dlg_delete.h"
#include "shell/Unit_dlg_exit.h"
#include "shell/Unit_dlg_message.h"
#include "shell/Unit_dlg_open_web.h"
#include "shell/Unit_dlg_select_output_folder.h"
#include "shell/Unit_framebase.h"
#include "shell/Unit_main.h"
#include "single/Unit_frame_main.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QUrl>
#include <QWindow>

namespace {

constexpr int kGerman = 4;
// Japanese is entry 3 in the language menu but lang value 2. The dialog tests also use it as the
// language whose fixture lacks some sections and keys, so it shows the fallback texts.
constexpr int kJapanese = 2;
constexpr int kChinese = 1; // no such file among the fixtures
constexpr int kPortuguese = 6; // links that are not web addresses

// What the stand-in pages did, kept outside them since they are gone when it is read.
struct StandInLog
{
    // This is true only while a "next" click handler is running. The destructor reads it to tell
    // whether the page was deleted from inside its own handler.
    bool insideHandler = false;
    // navigate() takes this count before a "next" click and expects exactly one more after it.
    // That proves the handler ran to its last line instead of being cut short.
    int handlerRunsCompleted = 0;
    // This flag stays false as long as the form defers deleting a page it leaves until the click
    // handler has returned.
    bool destroyedInsideHandler = false;
};
// There is a single log for the whole run. It must live outside the pages because navigate() reads
// it after the page has been deleted.
StandInLog standInLog;

// Stands in for a page of a later workflow: a page with its own leave message and a
// "next" button whose click handler sends it and then still uses the page.
class StandInPage : public TFrameBase
{
public:
    // The form's page factory builds these pages. NavMessage decides which leave message the form
    // receives when "next" is clicked, so each kind of page follows its own route.
    StandInPage(QWidget *owner, const QString &name, quint32 navMessage) : TFrameBase(owner)
    {
        // The button must exist before LoadSkin() runs, because LoadSkin() calls
        // next->ShowNormal() and would dereference a null pointer otherwise.
        next = new PictureButton(QStringLiteral("ok"), this);
        next->setGeometry(100, 100, 69, 26);
        // The handler sets insideHandler, sends the leave message, touches the page again and then
        // clears the flag. A page deleted during SendNavMessage would show up as
        // destroyedInsideHandler.
        connect(next, &PictureButton::clicked, this, [this] {
            standInLog.insideHandler = true;
            // The NAV_NEXT step with this page's own message tells the form to move on. The form
            // then hides this page and builds the next one while the handler is still on the
            // stack.
            SendNavMessage(NavMessage, NAV_NEXT);
            next->ShowNormal(); // still this page: it must outlive its handler
            standInLog.insideHandler = false;
            ++standInLog.handlerRunsCompleted;
        });
        // LoadSkin() is virtual, but a virtual call made from a constructor reaches only the class
        // being constructed. This call is therefore the one that paints this page's background and
        // buttons.
        LoadSkin();
        setObjectName(name);
        NavMessage = navMessage;
    }
    // Deleting the page while its handler runs would leave the handler using a dead object. The
    // destructor records that case so navigate() can fail on it.
    ~StandInPage() override
    {
        if (standInLog.insideHandler)
            standInLog.destroyedInsideHandler = true;
    }
    // The base LoadSkin() runs after the background resource is loaded, and the page's own button
    // and caption are set after it, so the base does not overwrite them.
    void LoadSkin() override
    {
        Option::LoadBitmapResource(Image_back, QStringLiteral("PngImage_14"));
        TFrameBase::LoadSkin();
        next->ShowNormal();
        Label_caption->setText(objectName());
    }
    PictureButton *next = nullptr;
};

// Each PageKind maps to the leave message of the real page it replaces. BatchConvert leaves the
// switch and takes the final return, as does any value outside the enum.
quint32 LeaveMessage(PageKind kind)
{
    switch (kind) {
    case PageKind::SingleSelect:
        return WM_LEAVE_SINGLE_SELECT;
    case PageKind::SingleConvert:
        return WM_LEAVE_SINGLE_CONVERT;
    case PageKind::BatchSelect:
        return WM_LEAVE_BATCH_SELECT;
    case PageKind::BatchConvert:
        break;
    }
    return WM_LEAVE_BATCH_CONVERT;
}

// The signature matches what SetPageFactory() takes. After showForm() installs it, the form builds
// every page it navigates to through this function.
TFrameBase *CreateStandInPage(PageKind kind, QWidget *owner, const QString &name)
{
    return new StandInPage(owner, name, LeaveMessage(kind));
}

// A point on a picture button that its label does not cover.
const QPoint kOnPicture(3, 3);

// Only direct children of the form count as pages. isVisibleTo() is judged against the form
// itself, so the answer holds even while the form is minimised or closed.
TFrameBase *VisiblePage(TForm_main &form)
{
    // A null result means that either no page or more than one page is visible. Callers compare it
    // with an expected page or test it for null, so both faults fail those checks.
    TFrameBase *visible = nullptr;
    for (TFrameBase *page : form.findChildren<TFrameBase *>(Qt::FindDirectChildrenOnly)) {
        if (!page->isVisibleTo(&form))
            continue;
        if (visible != nullptr)
            return nullptr; // more than one: wrong in itself
        visible = page;
    }
    return visible;
}

// Any kind not listed falls through to the output-folder notice. The "select_output_folder" rows
// rely on that fallback.
std::unique_ptr<MessageDialog> MakeDialog(const QString &kind, QWidget *owner)
{
    // The caller owns the dialog through the unique_ptr. Because owner or form is declared
    // earlier, the dialog is destroyed first and leaves its parent's child list before the parent
    // goes.
    if (kind == QLatin1String("check_files"))
        return std::make_unique<TForm_Dlg_check_files>(owner);
    if (kind == QLatin1String("clearall"))
        return std::make_unique<TForm_Dlg_clearall>(owner);
    if (kind == QLatin1String("delete"))
        return std::make_unique<TForm_Dlg_delete>(owner);
    if (kind == QLatin1String("exit"))
        return std::make_unique<TForm_Dlg_exit>(owner);
    return std::make_unique<TForm_Dlg_select_output_folder>(owner);
}

// Records the addresses handed to the browser instead of opening them.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // One handler is registered for each of the three schemes. Any openUrl with one of them is
    // then routed to open() and not to a real program, including file: addresses.
    OpenedUrls()
    {
        // QDesktopServices calls the handler by method name, so "open" must stay a slot (it is
        // declared under public slots), and the class needs Q_OBJECT for that call to resolve.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // The handlers are removed again so later tests, such as webPageWithoutABrowserIsShownAsText,
    // run with no handler registered.
    ~OpenedUrls() override
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    // The addresses are kept in the order they were opened. Tests compare the whole list, so an
    // extra or repeated open fails as well.
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// Closes every notice about an address that could not be opened, and keeps the addresses.
class WebNoticeCloser : public QObject
{
public:
    // The notice runs its own modal loop and blocks the action that opened it. The check therefore
    // runs from a timer, which still fires inside that nested loop.
    WebNoticeCloser()
    {
        connect(&poll_, &QTimer::timeout, this, [this] {
            // Only the open-web notice is handled. Any other modal, or a notice not yet visible,
            // is skipped, and the timer tries again 5 ms later.
            auto *notice = qobject_cast<TForm_Dlg_open_web *>(QApplication::activeModalWidget());
            if (notice == nullptr || !notice->isVisible())
                return;
            // Every notice adds its address, so two failed links give two entries in click order.
            addresses << notice->Label_address->text();
            // The value is ANDed over every notice, so a single notice whose address can't be
            // selected with the mouse turns it false for good.
            selectable =
                selectable && notice->Label_address->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
            // Only the last notice's message is kept. Tests that read it trigger a single notice.
            message = notice->Label_L1->text();
            // Clicking OK ends the notice's loop, so the click or trigger that opened it can
            // return.
            notice->Image_OK->click();
        });
        // The timer starts in the constructor, so the object must be created before the action it
        // watches is triggered.
        poll_.start(5);
    }
    QStringList addresses;
    QString message;
    bool selectable = true;

private:
    QTimer poll_;
};

} // namespace

// QTEST_MAIN runs each private slot in turn, with init() before and cleanup() after each test
// function. Data functions feed their rows to the slot of the same name without the _data suffix.
class TestShell : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // This is held here and exposed through the global theOption, which the windows read for the
    // language and resources. It lives from initTestCase() to cleanupTestCase().
    std::unique_ptr<Option> option;
    // A fresh main window is built per test by showForm(), or by hand, and cleanup() destroys it.
    // No page or state carries over between tests.
    std::unique_ptr<TForm_main> form;

    // The window is built anew on each call. Tests that call it run without a window beforehand,
    // because cleanup() has reset form.
    void showForm()
    {
        form = std::make_unique<TForm_main>();
        // The factory is installed before the first navigation, so every page the form builds is a
        // StandInPage with a "next" button.
        form->SetPageFactory(CreateStandInPage);
        // With the window at the screen's origin, window and screen positions agree, which the
        // drag and geometry checks assume.
        form->move(0, 0);
        form->show();
        // Mouse and key events sent before the window is exposed can be lost. This wait makes the
        // clicks that follow land.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    // dynamic_cast yields null on the home page, or when VisiblePage() finds no single visible
    // page.
    StandInPage *currentStandIn() { return dynamic_cast<StandInPage *>(VisiblePage(*form)); }

    // One user step of the navigation tests; the page that was shown must be hidden at
    // once and deleted only after its handler, and the handler must have finished.
    void navigate(const QString &step)
    {
        // A failed QVERIFY here returns only from navigate(). navigation() checks
        // currentTestFailed() after each step to stop the run.
        TFrameBase *before = VisiblePage(*form);
        QVERIFY(before != nullptr);
        // The QPointer turns null once the page is deleted. That lets the checks below tell
        // "hidden but alive" from "gone".
        QPointer<TFrameBase> left = before;
        // The home page steps only open a page. The home page itself is kept and not deleted, so
        // only the later steps check deletion.
        if (step == QLatin1String("single")) {
            // The click goes to kOnPicture and not to the centre, so it lands on the picture and
            // not on the caption label over it.
            QTest::mouseClick(form->page_main->Image_single, Qt::LeftButton, {}, kOnPicture);
        } else if (step == QLatin1String("batch")) {
            QTest::mouseClick(form->page_main->Label_batch, Qt::LeftButton);
        } else {
            auto *page = dynamic_cast<StandInPage *>(before);
            QVERIFY(page != nullptr);
            // The count is taken before the click, so the check after it proves that this click's
            // handler finished once.
            const int runs = standInLog.handlerRunsCompleted;
            if (step == QLatin1String("next")) {
                QTest::mouseClick(page->next, Qt::LeftButton);
                QCOMPARE(standInLog.handlerRunsCompleted, runs + 1);
                QVERIFY(!standInLog.destroyedInsideHandler);
            } else {
                QTest::mouseClick(page->Image_home, Qt::LeftButton, {}, kOnPicture);
            }
            // Right after the click the page must already be hidden, or already deleted, before
            // any deferred deletion has run.
            QVERIFY(left.isNull() || !left->isVisibleTo(form.get()));
            // Running only the posted DeferredDelete events stands in for a return to the event
            // loop. A page released with deleteLater() is destroyed here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The page must be gone after that flush. A page hidden but kept alive would pile up
            // as an extra child and break the child counts in navigation().
            QVERIFY(left.isNull());
        }
    }

private slots:
    // Option is built only after the temporary home is set up, and theOption is set last, so
    // nothing reads a null global.
    void initTestCase()
    {
        QVERIFY(home.isValid());
        UseTemporaryHome(home);
        // Closing the main window in closeQuery would otherwise quit the application's loop and
        // end the run early.
        QApplication::setQuitOnLastWindowClosed(false);
        option = std::make_unique<Option>();
        theOption = option.get();
    }

    void cleanupTestCase()
    {
        // The global is cleared before the object is freed, so nothing is left holding a dangling
        // pointer after the run.
        theOption = nullptr;
        option.reset();
    }

    void init()
    {
        // Each test starts in language 0. Texts such as "EN home title" in tests that set no
        // language depend on this.
        theOption->lang = 0;
        standInLog = {};
    }

    // Destroying the window here also destroys its pages and any dialog still parented to it,
    // before the next test builds its own.
    void cleanup() { form.reset(); }

    void mainWindowIsBorderlessAndShowsHome()
    {
        showForm();
        // The size is fixed at 872 × 572 and does not follow the screen.
        // titleBarReachableOnASmallScreen relies on that width exceeding a small screen.
        QCOMPARE(form->size(), QSize(872, 572));
        QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form->windowTitle(), QStringLiteral("Pixvane"));
        QCOMPARE(form->objectName(), QStringLiteral("Form_main"));
        const QIcon icon = form->windowIcon();
        QVERIFY(!icon.isNull());
        // The icon carries 14 sizes. The 32-pixel image is then compared pixel by pixel with the
        // resource.
        QCOMPARE(icon.availableSizes().size(), 14);
        // Both sides are converted to ARGB32 first, so a difference in image format alone does not
        // make the compare fail.
        QCOMPARE(icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
                 QImage(QStringLiteral(":/skin/emblem_32.png")).convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(VisiblePage(*form), form->page_main);
        QCOMPARE(form->page_main->objectName(), QStringLiteral("main"));
        QCOMPARE(form->page_main->pos(), QPoint(0, 0));
        // The home page has the null message 0. pagesNotBuiltYetLeaveTheHomePageShown sends that
        // value to the form.
        QCOMPARE(form->page_main->NavMessage, 0u);
    }

    void homePageTextsAndColours()
    {
        showForm();
        TFrame_main *page = form->page_main;
        // The texts come from the English fixture file. Both convert buttons share the caption "EN
        // Convert".
        QCOMPARE(page->Label_caption->text(), QStringLiteral("EN home title"));
        QCOMPARE(page->Label_L1->text(), QStringLiteral("EN home L1"));
        QCOMPARE(page->Label_L2->text(), QStringLiteral("EN home L2"));
        QCOMPARE(page->Label_L3->text(), QStringLiteral("EN home L3"));
        QCOMPARE(page->Label_L4->text(), QStringLiteral("EN home L4"));
        QCOMPARE(page->Label_single->text(), QStringLiteral("EN Convert"));
        QCOMPARE(page->Label_batch->text(), QStringLiteral("EN Convert"));
        // The first and third lines and both button captions are green, and the second and fourth
        // lines are grey.
        QCOMPARE(TextColour(page->Label_L1), clSkinGreen);
        QCOMPARE(TextColour(page->Label_L3), clSkinGreen);
        QCOMPARE(TextColour(page->Label_single), clSkinGreen);
        QCOMPARE(TextColour(page->Label_batch), clSkinGreen);
        QCOMPARE(TextColour(page->Label_L2), clSkinGrey);
        QCOMPARE(TextColour(page->Label_L4), clSkinGrey);
        QCOMPARE(page->Image_single->PictureName(), QStringLiteral("start1"));
        // The home page hides its own home button, since there is nowhere to go back to.
        QVERIFY(!page->Image_home->isVisible());
    }

    void convertCaptionsCentredOnTheirButtons()
    {
        showForm();
        TFrame_main *page = form->page_main;
        for (const auto &[button, label] :
             {std::pair{page->Image_single, page->Label_single}, std::pair{page->Image_batch, page->Label_batch}}) {
            // The label's contents rectangle is mapped into page coordinates, so its centre can be
            // compared with the button's geometry, which is already in page coordinates.
            const QRectF text(label->mapTo(page, label->contentsRect().topLeft()), label->contentsRect().size());
            // A tolerance of 0.5 px allows for an odd height difference. For example, a button 30
            // px high at y 100 has centre 114.5 in QRectF terms, and a 15 px text box at 107 has
            // centre 114. The two differ by half a pixel yet count as centred.
            QVERIFY2(qAbs(text.center().y() - QRectF(button->geometry()).center().y()) <= 0.5,
                     qPrintable(QStringLiteral("%1 against %2")
                                    .arg(text.center().y())
                                    .arg(QRectF(button->geometry()).center().y())));
            // Centred alignment also keeps the text in the middle when the label's width changes,
            // for example with a longer caption in another language.
            QCOMPARE(label->alignment(), Qt::AlignCenter);
        }
    }

    void homeButtonLabelShowsNoPressedLookButOpens()
    {
        showForm();
        TFrame_main *page = form->page_main;
        // Hovering the caption shows the button's hover picture, start2. The label passes the
        // hover on to the picture button under it.
        QTest::mouseMove(page->Label_single);
        QCOMPARE(page->Image_single->PictureName(), QStringLiteral("start2"));
        // Pressing on the caption keeps the hover picture and never shows the pressed one, start3.
        // Only the release then opens the page.
        QTest::mousePress(page->Label_single, Qt::LeftButton);
        QCOMPARE(page->Image_single->PictureName(), QStringLiteral("start2"));
        QTest::mouseRelease(page->Label_single, Qt::LeftButton);
        QCOMPARE(VisiblePage(*form)->objectName(), QStringLiteral("single_select"));
    }

    void homeButtonPictureShowsPressedLook()
    {
        showForm();
        TFrame_main *page = form->page_main;
        QTest::mouseMove(page->Image_batch, kOnPicture);
        // A right-button press still shows the pressed picture, start3, and turns the caption
        // white. The release that follows must not navigate.
        QTest::mousePress(page->Image_batch, Qt::RightButton, {}, kOnPicture);
        QCOMPARE(page->Image_batch->PictureName(), QStringLiteral("start3"));
        QCOMPARE(TextColour(page->Label_batch), QColor(Qt::white));
        QTest::mouseRelease(page->Image_batch, Qt::RightButton, {}, kOnPicture);
        QCOMPARE(VisiblePage(*form), page); // only a left click acts
    }

    void navigation_data()
    {
        // Each row is a sequence of navigate() steps and the objectName of the page that must be
        // shown at the end.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expectedPage");

        QTest::newRow("open single") << QStringList{"single"} << "single_select";
        QTest::newRow("open batch") << QStringList{"batch"} << "batch_select";
        QTest::newRow("single select, next") << QStringList{"single", "next"} << "single_convert";
        QTest::newRow("single select, home") << QStringList{"single", "home"} << "main";
        // After the convert page, "next" returns to the home page, so the single and batch routes
        // each form a loop back to main.
        QTest::newRow("single convert, next") << QStringList{"single", "next", "next"} << "main";
        QTest::newRow("single convert, home") << QStringList{"single", "next", "home"} << "main";
        QTest::newRow("batch select, next") << QStringList{"batch", "next"} << "batch_convert";
        QTest::newRow("batch select, home") << QStringList{"batch", "home"} << "main";
        QTest::newRow("batch list, next") << QStringList{"batch", "next", "next"} << "main";
        QTest::newRow("batch list, home") << QStringList{"batch", "next", "home"} << "main";
        // The batch convert page is left and then opened again. navigate() proves the first
        // instance was deleted, so the second visit gets a new page.
        QTest::newRow("a page is new on every visit")
            << QStringList{"batch", "next", "home", "batch", "next"} << "batch_convert";
    }

    void navigation()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expectedPage);
        showForm();
        // A step that failed has already recorded the failure. Going on would act on a page that
        // may not exist.
        for (const QString &step : steps) {
            navigate(step);
            if (QTest::currentTestFailed())
                return;
        }
        TFrameBase *page = VisiblePage(*form);
        QVERIFY(page != nullptr);
        QCOMPARE(page->objectName(), expectedPage);
        QCOMPARE(page->pos(), QPoint(0, 0));
        // The count of null slots shows that only the current page is kept. On the home page all
        // four are null (4). On any other page exactly its own slot is filled, leaving 3.
        const QList<TFrameBase *> pageSlots = {form->page_single_select, form->page_single_convert,
                                               form->page_batch_select, form->page_batch_convert};
        QCOMPARE(pageSlots.count(nullptr), expectedPage == QLatin1String("main") ? 4 : 3);
        // The home page plus at most one other page may be direct children. A left page that was
        // never deleted would raise the count.
        QCOMPARE(form->findChildren<TFrameBase *>(Qt::FindDirectChildrenOnly).size(),
                 expectedPage == QLatin1String("main") ? 1 : 2);
    }

    // No page factory is installed here, so the form cannot build any page.
    void pagesNotBuiltYetLeaveTheHomePageShown()
    {
        form = std::make_unique<TForm_main>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // A click on the single caption then changes nothing: the home page stays shown and no
        // page pointer is set.
        QTest::mouseClick(form->page_main->Label_single, Qt::LeftButton);
        QCOMPARE(VisiblePage(*form), form->page_main);
        QVERIFY(form->page_single_select.isNull());
        form->HandleNavigation(0, 0); // the home page's null message
        QCOMPARE(VisiblePage(*form), form->page_main);
    }

    void closeQuery_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");

        // Only a "yes" answer closes the window. Every other answer, whether the No picture, the
        // No label, the cross or Escape, leaves it open.
        QTest::newRow("close button, no") << "close button"
                                          << "no" << false;
        QTest::newRow("close button, cross") << "close button"
                                             << "cross" << false;
        QTest::newRow("close button, yes") << "close button"
                                           << "yes" << true;
        QTest::newRow("menu exit, escape") << "menu exit"
                                           << "escape" << false;
        QTest::newRow("menu exit, yes label") << "menu exit"
                                              << "yes label" << true;
        QTest::newRow("window system, no label") << "window system"
                                                 << "no label" << false;
        QTest::newRow("window system, yes") << "window system"
                                            << "yes" << true;
    }

    void closeQuery()
    {
        QFETCH(QString, request);
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        showForm();
        // The request is made from a batch page and not the home page. That shows the close
        // question works from whichever page is shown.
        navigate(QStringLiteral("batch"));
        auto *page = currentStandIn();
        QVERIFY(page != nullptr);

        // ModalAnswer runs this function against the modal that opens, while the close request is
        // still blocked in it.
        ModalAnswer answering([&answer](QWidget *modal) {
            auto *dialog = qobject_cast<TForm_Dlg_exit *>(modal);
            // Any modal other than the exit question fails the test.
            QVERIFY(dialog != nullptr);
            if (answer == QLatin1String("no"))
                QTest::mouseClick(dialog->Image_NO, Qt::LeftButton, {}, kOnPicture);
            else if (answer == QLatin1String("no label"))
                QTest::mouseClick(dialog->Label_no, Qt::LeftButton);
            else if (answer == QLatin1String("cross"))
                QTest::mouseClick(dialog->Image_x, Qt::LeftButton);
            else if (answer == QLatin1String("escape"))
                QTest::keyClick(dialog, Qt::Key_Escape);
            else if (answer == QLatin1String("yes label"))
                QTest::mouseClick(dialog->Label_ok, Qt::LeftButton);
            else
                QTest::mouseClick(dialog->Image_OK, Qt::LeftButton, {}, kOnPicture);
        });
        // There are three ways to ask for a close: the page's close picture, the menu's Exit
        // action, and a close coming from the window system through the QWindow.
        if (request == QLatin1String("close button"))
            QTest::mouseClick(page->Image_close, Qt::LeftButton);
        else if (request == QLatin1String("menu exit"))
            page->Action_Exit->trigger();
        else
            form->windowHandle()->close();
        QVERIFY(answering.Answered());
        // The window is hidden only when the answer was yes.
        QCOMPARE(form->isVisible(), !closes);
        // The shown page is unchanged even after a close, since isVisibleTo() judges the page
        // against the form and not the screen.
        QCOMPARE(VisiblePage(*form), page);
        // No modal may be left open once the answer is given, or the next test would meet it.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void minimiseButtonMinimisesTheMainWindow()
    {
        showForm();
        navigate(QStringLiteral("single"));
        TFrameBase *page = VisiblePage(*form);
        QTest::mouseClick(page->Image_min, Qt::LeftButton);
        // Minimising changes the window state asynchronously, so the check polls until the state
        // arrives.
        QTRY_VERIFY(form->isMinimized());
        form->showNormal();
        // Restoring the window must bring back the same page, not a rebuilt or home one.
        QCOMPARE(VisiblePage(*form), page);
    }

    void dragging_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("moves");

        // Only a left-button press drags, whether on the background or on the title text. A right
        // press, or a press on the menu button, leaves the window in place.
        QTest::newRow("background, left button") << "background" << Qt::LeftButton << true;
        QTest::newRow("title text, left button") << "title" << Qt::LeftButton << true;
        QTest::newRow("background, right button") << "background" << Qt::RightButton << false;
        QTest::newRow("menu button") << "menu button" << Qt::LeftButton << false;
    }

    void dragging()
    {
        QFETCH(QString, handle);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, moves);
        showForm();
        // The window is moved away from the screen's edge first, so a move of (40, 25) is not
        // clamped.
        form->move(100, 100);
        TFrame_main *page = form->page_main;
        const QPoint grab = handle == QLatin1String("background") ? QPoint(300, 300)
                            : handle == QLatin1String("title")    ? page->Label_caption->geometry().center()
                                                                  : page->Image_menu->geometry().center();
        // This is the position in screen terms. The expected position is this start plus (40, 25)
        // when the window follows the mouse.
        const QPoint start = form->pos();
        QTest::mousePress(form.get(), button, {}, grab);
        QTest::mouseMove(form.get(), grab + QPoint(40, 25));
        // The position is read before the release, so the check sees the move that the drag itself
        // caused.
        const QPoint afterMove = form->pos();
        // For start (100, 100) and grab (300, 300), the pointer stands at screen point (440, 425).
        const QPoint pointer = start + grab + QPoint(40, 25); // on the screen
        // The release is sent at that same screen point, expressed relative to where the window
        // now is. If the window moved to (140, 125), that is local (300, 300).
        QTest::mouseRelease(form.get(), button, {}, pointer - form->pos());
        // The menu button row opens the popup menu, which is hidden again here before the next
        // test.
        PopupMenuCleanup(page);
        QCOMPARE(afterMove, moves ? start + QPoint(40, 25) : start);
    }

    void menuCheckMarkAndCaptions_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("aboutCaption");
        QTest::addColumn<QString>("languageCaption");

        // The German row shows captions from the German fixture file and a check mark on
        // "Deutsch", although its menu position (5) differs from kGerman (4).
        QTest::newRow("English") << 0 << "English"
                                 << "EN About & us"
                                 << "EN Language";
        QTest::newRow("Deutsch") << kGerman << "Deutsch"
                                 << "GE Über uns"
                                 << "GE Sprache";
        // Language 8 marks the third entry. Since it has no language file, both captions come out
        // empty.
        QTest::newRow("traditional Chinese, third in the menu, no file") << 8 << "繁體中文"
                                                                         << ""
                                                                         << "";
        // No entry matches language 12, so none is checked, and the captions remain English.
        QTest::newRow("12 checks none") << 12 << ""
                                        << "EN About & us"
                                        << "EN Language";
    }

    void menuCheckMarkAndCaptions()
    {
        QFETCH(int, language);
        QFETCH(QString, checked);
        QFETCH(QString, aboutCaption);
        QFETCH(QString, languageCaption);
        theOption->lang = language;
        showForm();
        TFrame_main *page = form->page_main;
        // The menu is opened first, so the check marks are read as the popup shows them.
        QTest::mouseClick(page->Image_menu, Qt::LeftButton);
        QTRY_VERIFY(page->PopupMenu1->isVisible());
        QStringList checkedEntries;
        QStringList entries;
        for (QAction *action : page->Langage1->actions()) {
            entries << action->iconText();
            if (action->isChecked())
                checkedEntries << action->iconText();
        }
        page->PopupMenu1->hide();
        // The list holds eleven entries in a fixed order that differs from the lang numbers, as
        // the rows above show.
        QCOMPARE(entries, (QStringList{"English", "简体中文", "繁體中文", "日本語", "Français", "Deutsch", "Español",
                                       "Português", "Italiano", "Polski", "Nederlands"}));
        // An empty "checked" value expects no check at all, not one empty entry.
        QCOMPARE(checkedEntries, checked.isEmpty() ? QStringList() : QStringList{checked});
        QCOMPARE(page->Action_about->iconText(), aboutCaption);
        QCOMPARE(page->Langage1->title(), MenuCaption(languageCaption));
    }

    void menuMarksOneLanguageAtATime()
    {
        theOption->lang = kGerman;
        showForm();
        TFrame_main *page = form->page_main;
        // The whole group is reached through the first action. Exclusive policy means at most one
        // entry is checked, and triggering the checked one does not uncheck it.
        QActionGroup *group = page->languageActions[0]->actionGroup();
        QVERIFY(group != nullptr);
        QCOMPARE(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
        for (QAction *action : page->languageActions)
            QCOMPARE(action->actionGroup(), group);
        const auto checkedAfterPopup = [page] {
            QTest::mouseClick(page->Image_menu, Qt::LeftButton);
            QStringList checked;
            for (QAction *action : page->Langage1->actions())
                if (action->isChecked())
                    checked << action->iconText();
            PopupMenuCleanup(page);
            return checked;
        };
        // The marks are read afresh each time the popup opens.
        QCOMPARE(checkedAfterPopup(), QStringList{QStringLiteral("Deutsch")});
        // Menu entry 3 sets lang to kJapanese, which is 2.
        page->languageActions[3]->trigger(); // Japanese
        QCOMPARE(theOption->lang, kJapanese);
        QCOMPARE(checkedAfterPopup(), QStringList{QString::fromUtf8("日本語")});
        // Under the exclusive group, a second trigger keeps Japanese checked and does not clear
        // the mark.
        page->languageActions[3]->trigger(); // choosing it again keeps it
        QCOMPARE(checkedAfterPopup(), QStringList{QString::fromUtf8("日本語")});
        // lang is changed behind the menu's back. The next popup shows no mark, so the marks are
        // rebuilt from theOption->lang on each opening and not kept from the last trigger.
        theOption->lang = 12;
        QCOMPARE(checkedAfterPopup(), QStringList{});
    }

    void menuUsesTheWindowsFace()
    {
        showForm();
        for (QMenu *menu : {form->page_main->PopupMenu1, form->page_main->Langage1}) {
            // Both the popup menu and its language submenu use this face.
            QCOMPARE(menu->font().family(), QStringLiteral("Tahoma"));
            QCOMPARE(menu->font().pixelSize(), 13);
            // QFontInfo reports the face that was actually resolved. This fails if Tahoma is
            // missing and another face is used in its place.
            QCOMPARE(QFontInfo(menu->font()).family(), QStringLiteral("Tahoma"));
        }
    }

    void languageChangeReloadsThePage()
    {
        showForm();
        TFrame_main *page = form->page_main;
        // The text, the colours and the pressed picture are all spoiled first. After the language
        // change each one must be back to its fresh state, proving the whole page is reloaded and
        // not only its texts.
        page->Label_L1->setText(QStringLiteral("stale"));
        SetTextColour(page->Label_L1, Qt::red);
        SetTextColour(page->Label_L2, Qt::red);
        page->Image_single->ShowPressed();
        // Menu entry 5 sets lang to kGerman, which is 4.
        page->languageActions[5]->trigger(); // "Deutsch"
        QCOMPARE(theOption->lang, kGerman);
        QCOMPARE(page->Label_caption->text(), QStringLiteral("GE Startseite"));
        QCOMPARE(page->Label_L1->text(), QStringLiteral("GE Start L1"));
        QCOMPARE(page->Label_single->text(), QStringLiteral("GE Umwandeln"));
        QCOMPARE(TextColour(page->Label_L1), clSkinGreen);
        QCOMPARE(TextColour(page->Label_L2), clSkinGrey);
        QCOMPARE(page->Image_single->PictureName(), QStringLiteral("start1"));
    }

    void languageChosenElsewhereShowsOnReturnHome()
    {
        showForm();
        navigate(QStringLiteral("batch"));
        StandInPage *page = currentStandIn();
        // The language is chosen from the batch page's own menu. That page shows it at once in its
        // home caption.
        page->languageActions[5]->trigger();
        QCOMPARE(page->Label_home->text(), QStringLiteral("GE Start"));
        navigate(QStringLiteral("home"));
        // The home page was hidden while the language changed, yet on returning it shows the
        // German caption.
        QCOMPARE(form->page_main->Label_caption->text(), QStringLiteral("GE Startseite"));
    }

    void webPages_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expectedUrl");

        // The help address depends on the language, and some languages have their own address.
        // Language 12 has no help address, so nothing is opened.
        QTest::newRow("help, English") << 0 << "help"
                                       << "https://www.pixvane.com/user-guide/pixvane.html";
        QTest::newRow("help, simplified Chinese") << 1 << "help"
                                                  << "https://www.pixvane.com/user-guide/zh/pixvane.html";
        QTest::newRow("help, Japanese") << 2 << "help"
                                        << "https://www.pixvane.com/user-guide/jp/pixvane.html";
        QTest::newRow("help, traditional Chinese") << 8 << "help"
                                                   << "https://www.pixvane.com/user-guide/tw/pixvane.html";
        QTest::newRow("help, Polish") << 9 << "help"
                                      << "https://www.pixvane.com/user-guide/pl/pixvane.html";
        QTest::newRow("help, Dutch") << 10 << "help"
                                     << "https://www.pixvane.com/user-guide/nl/pixvane.html";
        QTest::newRow("help, 12 has none") << 12 << "help"
                                           << "";
        // The support address is the same in every language, so one row with German is enough.
        QTest::newRow("support") << kGerman << "support"
                                 << "https://www.pixvane.com/support.html";
    }

    void webPages()
    {
        QFETCH(int, language);
        QFETCH(QString, action);
        QFETCH(QString, expectedUrl);
        theOption->lang = language;
        showForm();
        // The handlers are set up after the window exists and before the trigger, so the address
        // is caught instead of opened.
        OpenedUrls opened;
        (action == QLatin1String("help") ? form->page_main->Action_OnlineHelp : form->page_main->Action_Support)
            ->trigger();
        // An empty expected address means no openUrl call at all, not a call with an empty
        // address.
        QCOMPARE(opened.urls, expectedUrl.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(expectedUrl)});
    }

    void dialogTexts_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("texts"); // title, message, OK or yes, no
        QTest::addColumn<bool>("greyMessage");

        // Notices have three texts and questions four. Every message except the exit question's is
        // grey.
        QTest::newRow("no-file notice") << 0 << "check_files"
                                        << QStringList{"EN check title", "EN check message", "EN OK"} << true;
        QTest::newRow("clear question") << 0 << "clearall"
                                        << QStringList{"EN clear title", "EN clear message", "EN Yes", "EN No"} << true;
        QTest::newRow("delete question") << 0 << "delete"
                                         << QStringList{"EN delete title", "EN delete message", "EN Yes", "EN No"}
                                         << true;
        QTest::newRow("exit question") << 0 << "exit"
                                       << QStringList{"EN exit title", "EN exit message", "EN Yes", "EN No"} << false;
        QTest::newRow("output-folder notice")
            << 0 << "select_output_folder" << QStringList{"EN folder title", "EN folder message", "EN OK"} << true;
        QTest::newRow("German exit question")
            << kGerman << "exit" << QStringList{"GE Beenden", "GE Wirklich beenden?", "GE Ja", "GE Nein"} << false;
        // When the sections are missing, or there is no language file at all, the exit question
        // falls back to these built-in English texts.
        const QStringList exitDefaults = {"Pixvane", "Are you sure you want to quit the program?", "Yes", "No"};
        QTest::newRow("exit question, sections missing") << kJapanese << "exit" << exitDefaults << false;
        QTest::newRow("exit question, no language file") << kChinese << "exit" << exitDefaults << false;
        // The clear question, by contrast, falls back only for its buttons: its title and message
        // come out empty.
        QTest::newRow("clear question, sections missing")
            << kJapanese << "clearall" << QStringList{"", "", "Yes", "No"} << true;
        // The notice gets an empty OK caption as well when its key is missing.
        QTest::newRow("notice, OK key missing") << kJapanese << "check_files" << QStringList{"", "", ""} << true;
    }

    void dialogTexts()
    {
        QFETCH(int, language);
        QFETCH(QString, kind);
        QFETCH(QStringList, texts);
        QFETCH(bool, greyMessage);
        theOption->lang = language;
        // The dialog is tested unshown with a plain owner. Its size, texts and colours are all set
        // when it is built.
        QWidget owner;
        const auto dialog = MakeDialog(kind, &owner);
        QCOMPARE(dialog->size(), QSize(433, 182));
        QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(dialog->Label_caption->text(), texts[0]);
        QCOMPARE(dialog->Label_L1->text(), texts[1]);
        QCOMPARE(dialog->Label_ok->text(), texts[2]);
        // Only questions have a No label, and the row's four-text list marks the dialogs that are
        // questions.
        QCOMPARE(dialog->Label_no != nullptr, texts.size() == 4);
        if (dialog->Label_no)
            QCOMPARE(dialog->Label_no->text(), texts[3]);
        QCOMPARE(TextColour(dialog->Label_ok), clSkinGreen);
        // For the exit question the message is simply not grey. The check does not fix which
        // colour it has.
        QCOMPARE(TextColour(dialog->Label_L1) == clSkinGrey, greyMessage);
        // Confirmed starts at 0 until an answer is given.
        QCOMPARE(dialog->Confirmed, uint8_t(0));
    }

    void questionAnswer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("confirmed");

        // Only a yes, on the picture or the label, sets Confirmed to 1. Every other way of closing
        // leaves it at 0.
        QTest::newRow("yes picture") << "exit" << QStringList{"yes"} << 1;
        QTest::newRow("yes label") << "clearall" << QStringList{"yes label"} << 1;
        QTest::newRow("no picture") << "delete" << QStringList{"no"} << 0;
        QTest::newRow("no label") << "exit" << QStringList{"no label"} << 0;
        QTest::newRow("cross") << "clearall" << QStringList{"cross"} << 0;
        QTest::newRow("escape") << "delete" << QStringList{"escape"} << 0;
        // These last two rows first do something that must not close the dialog, and then close it
        // with no or the cross so that exec() returns.
        QTest::newRow("right click on yes, then no") << "exit" << QStringList{"right yes", "no"} << 0;
        QTest::newRow("yes pressed, moved off, released; then cross")
            << "exit" << QStringList{"yes moved off", "cross"} << 0;
    }

    void questionAnswer()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, steps);
        QFETCH(int, confirmed);
        showForm();
        // The dialog is parented to the main window, as the program's own dialogs are.
        const auto dialog = MakeDialog(kind, form.get());
        bool stayedOpen = true;
        QString pictureAfterMoveOff;
        // The steps run inside the dialog's modal loop, which ModalAnswer enters. They are played
        // in order.
        ModalAnswer answering([&](QWidget *) {
            for (const QString &step : steps) {
                if (step == QLatin1String("yes"))
                    QTest::mouseClick(dialog->Image_OK, Qt::LeftButton, {}, kOnPicture);
                else if (step == QLatin1String("yes label"))
                    QTest::mouseClick(dialog->Label_ok, Qt::LeftButton);
                else if (step == QLatin1String("no"))
                    QTest::mouseClick(dialog->Image_NO, Qt::LeftButton, {}, kOnPicture);
                else if (step == QLatin1String("no label"))
                    QTest::mouseClick(dialog->Label_no, Qt::LeftButton);
                else if (step == QLatin1String("cross"))
                    QTest::mouseClick(dialog->Image_x, Qt::LeftButton);
                else if (step == QLatin1String("escape"))
                    QTest::keyClick(dialog.get(), Qt::Key_Escape);
                else if (step == QLatin1String("right yes")) {
                    // A right-button click on yes must neither answer nor close.
                    QTest::mouseClick(dialog->Image_OK, Qt::RightButton, {}, kOnPicture);
                    stayedOpen = stayedOpen && dialog->isVisible();
                } else if (step == QLatin1String("yes moved off")) {
                    // The mouse moves onto the picture before the press, so the button has the
                    // hover state a real user would give it.
                    QTest::mouseMove(dialog->Image_OK, kOnPicture);
                    QTest::mousePress(dialog->Image_OK, Qt::LeftButton, {}, kOnPicture);
                    // The release lands off the button, so no click is delivered and the dialog
                    // stays open.
                    QTest::mouseMove(dialog.get(), QPoint(20, 100));
                    QTest::mouseRelease(dialog.get(), Qt::LeftButton, {}, QPoint(20, 100));
                    stayedOpen = stayedOpen && dialog->isVisible();
                    // Once the pointer has left, the picture goes back to its normal one, yes1,
                    // and not its hover or pressed picture.
                    pictureAfterMoveOff = dialog->Image_OK->PictureName();
                }
            }
        });
        // exec() blocks until one of the steps closes the dialog.
        dialog->exec();
        QVERIFY(answering.Answered());
        QVERIFY(stayedOpen);
        QCOMPARE(int(dialog->Confirmed), confirmed);
        if (steps.contains(QStringLiteral("yes moved off")))
            QCOMPARE(pictureAfterMoveOff, QStringLiteral("yes1"));
    }

    void noticeClosesWithOk()
    {
        showForm();
        const auto dialog = MakeDialog(QStringLiteral("select_output_folder"), form.get());
        // The notice closes from its OK label as well as its picture.
        ModalAnswer answering([&](QWidget *) { QTest::mouseClick(dialog->Label_ok, Qt::LeftButton); });
        dialog->exec();
        QVERIFY(answering.Answered());
        QVERIFY(!dialog->isVisible());
    }

    void dialogCentredOverMainWindowAndDraggedByItsBackground()
    {
        showForm();
        form->move(37, 81);
        const auto dialog = MakeDialog(QStringLiteral("delete"), form.get());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // The dialog's centre may be at most 1 px from the window's, which allows for halving odd
        // sizes.
        QVERIFY((dialog->geometry().center() - form->geometry().center()).manhattanLength() <= 1);

        const QPoint formBefore = form->pos();
        const QPoint dialogBefore = dialog->pos();
        // The drag moves by (30, 20), from (150, 100) to (180, 120), inside the dialog's
        // background.
        QTest::mousePress(dialog.get(), Qt::LeftButton, {}, QPoint(150, 100));
        QTest::mouseMove(dialog.get(), QPoint(180, 120));
        // The release is at the old local point because the dialog moved with the pointer. That is
        // still the same screen point.
        QTest::mouseRelease(dialog.get(), Qt::LeftButton, {}, QPoint(150, 100));
        QCOMPARE(dialog->pos(), dialogBefore + QPoint(30, 20));
        // Dragging the dialog must not move the window it is centred over.
        QCOMPARE(form->pos(), formBefore);
    }

    void aboutBoxTextsAndColours()
    {
        QWidget owner;
        TForm_about about(&owner);
        // The about box is tested unshown with a plain owner, at 575 × 338.
        QCOMPARE(about.size(), QSize(575, 338));
        QCOMPARE(about.Label_caption->text(), QStringLiteral("EN about title"));
        const QList<QLabel *> lines = {about.Label_L1, about.Label_L2, about.Label_L3,
                                       about.Label_L4, about.Label_L5, about.Label_L6};
        // The version line takes the build's version.
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i]->text(), QStringLiteral("EN about L%1").arg(i + 1)
                                           + (i == 1 ? QStringLiteral(" " PIXVANE_VERSION) : QString()));
        QCOMPARE(about.Label_ok->text(), QStringLiteral("EN OK"));
        QCOMPARE(about.Label1->text(), QStringLiteral("https://www.pixvane.com/"));
        QCOMPARE(about.Label2->text(), QStringLiteral("https://www.pixvane.com/support/"));
        QCOMPARE(TextColour(about.Label_L1), clSkinGreen);
        QCOMPARE(TextColour(about.Label_L2), clSkinGreen);
        QCOMPARE(TextColour(about.Label_ok), clSkinGreen);
        for (QLabel *grey : {about.Label_L3, about.Label_L4, about.Label_L5, about.Label_L6})
            QCOMPARE(TextColour(grey), clSkinGrey);
        // The first address is drawn in blue as a link.
        QCOMPARE(TextColour(about.Label1), QColor(Qt::blue));
        // The label is at least as wide as its text, so the address is never cut off.
        QVERIFY(about.Label1->width() >= about.Label1->fontMetrics().horizontalAdvance(about.Label1->text()));
    }

    void aboutLinksStandOnTheirCaptionsBaseline_data()
    {
        QTest::addColumn<int>("language");
        // CJK captions may lay out with a taller ascent than the Latin link text. That is why both
        // kinds of caption are checked.
        QTest::newRow("Latin captions") << 0;
        QTest::newRow("CJK captions") << kJapanese;
    }

    // The baseline as the label lays its text out: the tallest face on the line decides.
    static int BaselineIn(const QWidget *window, const QLabel *label)
    {
        // The label's own text and font are laid out in a single line, the same way the label
        // draws it.
        QTextLayout layout(label->text(), label->font());
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        // The baseline is the contents top mapped into the window, plus the line's ascent rounded
        // to whole pixels.
        return label->mapTo(window, label->contentsRect().topLeft()).y() + qRound(line.ascent());
    }

    void aboutLinksStandOnTheirCaptionsBaseline()
    {
        QFETCH(int, language);
        theOption->lang = language;
        TForm_about about(nullptr);
        for (const auto &[caption, link] :
             {std::pair{about.Label_L4, about.Label1}, std::pair{about.Label_L5, about.Label2}}) {
            QVERIFY(!caption->text().isEmpty() && !link->text().isEmpty());
            QCOMPARE(BaselineIn(&about, link), BaselineIn(&about, caption));
        }
        // The two lines keep their order and do not overlap.
        QVERIFY(about.Label2->y() >= about.Label1->y() + about.Label1->height() - 2);
    }

    void aboutBoxLinks_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::addColumn<QStringList>("notices");

        // Both addresses in the English file are opened as shown, and no notice appears.
        QTest::newRow("https addresses") << 0
                                         << QList<QUrl>{QUrl("https://www.pixvane.com/"),
                                                        QUrl("https://www.pixvane.com/support/")}
                                         << QStringList{};
        // The German file gives an http address, which is opened as given and not changed to
        // https.
        QTest::newRow("http address as shown")
            << kGerman << QList<QUrl>{QUrl("https://www.pixvane.com/de/"), QUrl("http://www.pixvane.com/de/support/")}
            << QStringList{};
        // Portuguese has links that are not web addresses. Nothing is opened, and each one only
        // appears in a notice as text.
        QTest::newRow("a program or a file is not opened, only shown")
            << kPortuguese << QList<QUrl>{} << QStringList{"/bin/sh", "file:///etc/passwd"};
    }

    void aboutBoxLinks()
    {
        QFETCH(int, language);
        QFETCH(QList<QUrl>, opened);
        QFETCH(QStringList, notices);
        theOption->lang = language;
        // Both watchers exist before the box is shown, so every click is caught either as an
        // opened address or as a notice.
        OpenedUrls urls;
        WebNoticeCloser closer;
        TForm_about about(nullptr);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The click at (2, 8) lands near the start of the text, inside the label.
        QTest::mouseClick(about.Label1, Qt::LeftButton, {}, QPoint(2, 8));
        QTest::mouseClick(about.Label2, Qt::LeftButton, {}, QPoint(2, 8));
        QCOMPARE(urls.urls, opened);
        QCOMPARE(closer.addresses, notices);
    }

    void titleBarReachableOnASmallScreen()
    {
        // The test screen (800 x 600) is smaller than the window, like 1600 x 1000 at 200 %.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // This only holds where the screen is narrower than the 872 px window.
        QVERIFY(available.width() < 872);
        // The window is never shown. It must already place itself when built, so that both title
        // buttons lie on the available screen.
        TForm_main window;
        for (QWidget *button : {static_cast<QWidget *>(window.page_main->Image_min),
                                static_cast<QWidget *>(window.page_main->Image_close)}) {
            // The buttons' positions are relative to the window, so adding the window's position
            // gives screen coordinates.
            const QRect onScreen(window.pos() + button->pos(), button->size());
            QVERIFY2(available.contains(onScreen),
                     qPrintable(QStringLiteral("%1,%2").arg(onScreen.x()).arg(onScreen.y())));
        }
    }

    void webPageWithoutABrowserIsShownAsText_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("address");
        QTest::newRow("support") << "support"
                                 << "https://www.pixvane.com/support.html";
        QTest::newRow("help") << "help"
                              << "https://www.pixvane.com/user-guide/pixvane.html";
    }

    void webPageWithoutABrowserIsShownAsText()
    {
        QFETCH(QString, action);
        QFETCH(QString, address);
        showForm();
        // No address handler: this platform has no browser to hand the address to.
        WebNoticeCloser closer;
        (action == QLatin1String("help") ? form->page_main->Action_OnlineHelp : form->page_main->Action_Support)
            ->trigger();
        // The address is shown exactly once, as text, and it can be selected with the mouse.
        QCOMPARE(closer.addresses, QStringList{address});
        QVERIFY(closer.selectable);
        // This is the English default message and not a fixture text, so no language file has a
        // section for it.
        QCOMPARE(closer.message, QStringLiteral("The web page could not be opened. Its address:"));
    }

    void aboutBoxFromTheMenuInTheCurrentLanguage()
    {
        showForm();
        // The language is switched to German through menu entry 5 before the about box is opened.
        form->page_main->languageActions[5]->trigger();
        QString title;
        bool centred = false;
        // This runs inside the about box's modal loop. It reads the title and the position, then
        // closes with OK.
        ModalAnswer answering([&](QWidget *modal) {
            auto *about = qobject_cast<TForm_about *>(modal);
            QVERIFY(about != nullptr);
            title = about->Label_caption->text();
            centred = (about->geometry().center() - form->geometry().center()).manhattanLength() <= 1;
            QTest::mouseClick(about->Image_OK, Qt::LeftButton, {}, kOnPicture);
        });
        form->page_main->Action_about->trigger();
        QVERIFY(answering.Answered());
        // The box is built in the language chosen at that moment.
        QCOMPARE(title, QStringLiteral("GE Über"));
        QVERIFY(centred);
        QCOMPARE(form->findChildren<TForm_about *>().size(), 0); // destroyed after its loop
    }

    // The about box closes by its cross as by OK, and names the version the build has,
    // the one the command line names too.
    void aboutBoxCrossAndVersion_data()
    {
        QTest::addColumn<bool>("cross");
        QTest::newRow("cross") << true;
        QTest::newRow("OK") << false;
    }
    // Each row closes the box one of two ways, and both must hide it.
    void aboutBoxCrossAndVersion()
    {
        QFETCH(bool, cross);
        theOption->lang = 0;
        TForm_about about(nullptr);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.Label_L2->text(), QStringLiteral("EN about L2 " PIXVANE_VERSION));
        QVERIFY(about.Image_x->isVisible());
        // The cross lies fully inside the box and within the top 36 pixels.
        QVERIFY(about.Image_x->geometry().right() < about.width());
        QVERIFY(about.Image_x->geometry().bottom() < 36); // in the title strip
        QTest::mouseClick(cross ? about.Image_x : about.Image_OK, Qt::LeftButton, {}, kOnPicture);
        QVERIFY(!about.isVisible());
    }

    // The program's own messages come in its own skinned notice: the first line as the
    // message, the files it names in a list that wraps.
    void messageDialog_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("lines");
        // A text without a newline becomes the message, and the list stays hidden and empty.
        QTest::newRow("one line") << "Software has been started."
                                  << "Software has been started."
                                  << "";
        // The first line becomes the message, and every line after it goes into the wrapping list
        // in the same order.
        QTest::newRow("files not opened")
            << "These files were not opened:\n/home/user/notes.txt (not a HEIF photo)\n/home/user/gone.heic (no such "
               "file)"
            << "These files were not opened:"
            << "/home/user/notes.txt (not a HEIF photo)\n/home/user/gone.heic (no such file)";
    }
    void messageDialog()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, lines);
        theOption->lang = 0;
        // The full text is passed in and split by the dialog itself.
        TForm_Dlg_message dialog(nullptr, text);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!dialog.Image_back->pixmap().isNull());
        QCOMPARE(dialog.Label_caption->text(), QStringLiteral("Pixvane"));
        QCOMPARE(dialog.Label_L1->text(), message);
        // The list is visible only when there are lines to show.
        QCOMPARE(dialog.Memo_lines->isVisible(), !lines.isEmpty());
        QCOMPARE(dialog.Memo_lines->toPlainText(), lines);
        QCOMPARE(dialog.Memo_lines->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // The list ends above the OK button, so the two never overlap.
        QVERIFY(dialog.Memo_lines->geometry().bottom() < dialog.Image_OK->geometry().top());
        QTest::mouseClick(dialog.Image_OK, Qt::LeftButton, {}, kOnPicture);
        QVERIFY(!dialog.isVisible());
    }

    void homePageTabOrder()
    {
        showForm();
        // Keyboard focus needs an active window, so the test waits for that before reading focus.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        TFrame_main *page = form->page_main;
        // The window opens with the first choice focused, without a mark.
        QTRY_COMPARE(QApplication::focusWidget(), page->Image_single);
        QVERIFY(!page->Image_single->ShowsFocusMark());
        // Tab moves from the first choice to the second, then the menu, minimise and close
        // buttons, and wraps back to the first choice.
        const QList<QWidget *> order = {page->Image_batch, page->Image_menu, page->Image_min, page->Image_close,
                                        page->Image_single};
        for (QWidget *expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        // After focus has come back by Tab, the first choice now shows its focus mark.
        QVERIFY(page->Image_single->ShowsFocusMark());
        // Backtab from the first choice goes back to the close button, the last entry in the
        // order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), page->Image_close);
    }

    void homePageKeyboardActivation_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expectedPage");
        // Space and Return work on the first choice, and keypad Enter and Space on the second.
        QTest::newRow("Space on the first choice") << 0 << int(Qt::Key_Space) << "single_select";
        QTest::newRow("Enter on the first choice") << 0 << int(Qt::Key_Return) << "single_select";
        QTest::newRow("Enter on the second choice") << 1 << int(Qt::Key_Enter) << "batch_select";
        QTest::newRow("Space on the second choice") << 1 << int(Qt::Key_Space) << "batch_select";
    }

    void homePageKeyboardActivation()
    {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(QString, expectedPage);
        showForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTRY_COMPARE(QApplication::focusWidget(), form->page_main->Image_single);
        // Each Tab is sent to whatever holds focus at that moment, so the keys move along the tab
        // order.
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(VisiblePage(*form)->objectName(), expectedPage);
    }

    void menuButtonFromTheKeyboardOpensTheMenuUnderIt()
    {
        showForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        TFrame_main *page = form->page_main;
        // The focus reason is Tab, as though reached from the keyboard, so the button acts as
        // keyboard-focused.
        page->Image_menu->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->Image_menu, Qt::Key_Return);
        QTRY_VERIFY(page->PopupMenu1->isVisible());
        // Under the button; moved left only as far as the screen's edge asks.
        const QPoint under = page->Image_menu->mapToGlobal(QPoint(0, page->Image_menu->height()));
        QCOMPARE(page->PopupMenu1->y(), under.y());
        QVERIFY(page->PopupMenu1->x() <= under.x());
        QVERIFY(page->PopupMenu1->geometry().right() >= page->Image_menu->mapToGlobal(QPoint(0, 0)).x());
        // The popup is hidden here. Left open, it would catch the next test's mouse events.
        PopupMenuCleanup(page);
    }

    void dialogKeys_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("focusedFirst");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("confirmed");
        QTest::addColumn<bool>("closed");

        // Delete and clear questions open with focus on No, so Enter answers no. Exit questions
        // and notices open on OK or yes.
        QTest::newRow("delete opens on no") << "delete"
                                            << "no" << QStringList{"enter"} << 0 << true;
        QTest::newRow("clear opens on no") << "clearall"
                                           << "no" << QStringList{"enter"} << 0 << true;
        QTest::newRow("exit opens on yes") << "exit"
                                           << "yes" << QStringList{"enter"} << 1 << true;
        QTest::newRow("notice opens on OK") << "check_files"
                                            << "yes" << QStringList{"space"} << 0 << true;
        QTest::newRow("delete: Backtab to yes, Enter") << "delete"
                                                       << "no" << QStringList{"backtab", "enter"} << 1 << true;
        QTest::newRow("exit: Tab to no, Space") << "exit"
                                                << "yes" << QStringList{"tab", "space"} << 0 << true;
        // Tab goes from yes to no to the cross and back to yes. Two Tabs reach the cross, and
        // three return to yes.
        QTest::newRow("exit: Tab twice to the cross, Enter")
            << "exit"
            << "yes" << QStringList{"tab", "tab", "enter"} << 0 << true;
        QTest::newRow("exit: Tab three times is yes again")
            << "exit"
            << "yes" << QStringList{"tab", "tab", "tab", "enter"} << 1 << true;
        QTest::newRow("Escape answers no") << "exit"
                                           << "yes" << QStringList{"escape"} << 0 << true;
        // A letter key neither answers nor closes the dialog.
        QTest::newRow("a letter does nothing") << "exit"
                                               << "yes" << QStringList{"letter"} << 0 << false;
    }

    void dialogKeys()
    {
        QFETCH(QString, kind);
        QFETCH(QString, focusedFirst);
        QFETCH(QStringList, keys);
        QFETCH(int, confirmed);
        QFETCH(bool, closed);
        showForm();
        const auto dialog = MakeDialog(kind, form.get());
        QWidget *firstFocus = nullptr;
        bool open = true;
        ModalAnswer answering([&](QWidget *modal) {
            // The focus is read before any key is pressed, so it shows what the dialog opened on.
            firstFocus = modal->focusWidget();
            for (const QString &key : keys) {
                // If nothing has focus, the keys go to the dialog itself.
                QWidget *at = QApplication::focusWidget() ? QApplication::focusWidget() : modal;
                if (key == QLatin1String("enter"))
                    QTest::keyClick(at, Qt::Key_Return);
                else if (key == QLatin1String("space"))
                    QTest::keyClick(at, Qt::Key_Space);
                else if (key == QLatin1String("tab"))
                    QTest::keyClick(at, Qt::Key_Tab);
                else if (key == QLatin1String("backtab"))
                    QTest::keyClick(at, Qt::Key_Backtab);
                else if (key == QLatin1String("escape"))
                    QTest::keyClick(at, Qt::Key_Escape);
                else
                    QTest::keyClick(at, Qt::Key_N);
            }
            // If the keys left the dialog open, it is rejected here so that exec() returns. The
            // rejection does not change Confirmed.
            open = modal->isVisible();
            if (open)
                dialog->reject();
        });
        dialog->exec();
        QVERIFY(answering.Answered());
        // "no" expects Image_NO and every other value expects Image_OK.
        QCOMPARE(firstFocus,
                 focusedFirst == QLatin1String("no") ? static_cast<QWidget *>(dialog->Image_NO) : dialog->Image_OK);
        QCOMPARE(!open, closed);
        QCOMPARE(int(dialog->Confirmed), confirmed);
    }

    void hoverResetAfterAboutChosenFromTheMenu()
    {
        showForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        TFrame_main *page = form->page_main;
        // Moving onto the menu button first gives it the hover state the about entry is later
        // chosen from.
        QTest::mouseMove(page->Image_menu, kOnPicture);
        // The LostLeaves object is attached to the menu button from the hover until the about box
        // has closed.
        auto lost = std::make_unique<LostLeaves>(page->Image_menu);
        QTest::mouseClick(page->Image_menu, Qt::LeftButton, {}, kOnPicture);
        QTRY_VERIFY(page->PopupMenu1->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(page->PopupMenu1));
        // The entry's rectangle is taken once the popup is exposed, so the clicks below hit the
        // about entry.
        const QRect aboutEntry = page->PopupMenu1->actionGeometry(page->Action_about);
        ModalAnswer answering([&](QWidget *modal) {
            auto *about = qobject_cast<TForm_about *>(modal);
            QVERIFY(about != nullptr);
            QTest::mouseMove(about->Image_OK, kOnPicture);
            QTest::mouseClick(about->Image_OK, Qt::LeftButton, {}, kOnPicture);
        });
        // The about box opens from this click and is closed inside its own modal loop by clicking
        // OK.
        QTest::mouseMove(page->PopupMenu1, aboutEntry.center());
        QTest::mouseClick(page->PopupMenu1, Qt::LeftButton, {}, aboutEntry.center());
        QTRY_VERIFY(answering.Answered());
        // The LostLeaves object is dropped before the mouse moves across the page.
        lost.reset();
        // Two moves well away from the menu button give it a leave. Its picture must go back to
        // the normal one, menu1, and not keep the hover look.
        QTest::mouseMove(page, QPoint(300, 300));
        QTest::mouseMove(page, QPoint(310, 300));
        QTRY_COMPARE(page->Image_menu->PictureName(), QStringLiteral("menu1"));
    }

private:
    // The popup must be hidden between steps. An open popup would otherwise stay over the window
    // and catch the next mouse events.
    static void PopupMenuCleanup(TFrameBase *page) { page->PopupMenu1->hide(); }
};

// QTEST_MAIN builds the application object and runs every private slot of TestShell.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
