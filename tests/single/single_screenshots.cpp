// Saves pictures of the single-photo pages for a person to look at; not a test and not
// part of the program. Run it under Xvfb, once as it is and once with QT_SCALE_FACTOR=2:
//   single_screenshots OUTPUT_FOLDER [LANGUAGE]   language number, English by default
#include "app/Option.h"
#include "resources/SkinResources.h"
#include "shell/PictureCheckBox.h"
#include "single/PreviewArea.h"
#include "single/Unit_frame_single_convert.h"
#include "single/Unit_frame_single_select.h"
#include "tests/convert/Fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSlider>
#include <QTest>

#include <cstdio>

namespace {

// A relative path: the tool must be started from a folder where ../shared/testdata resolves.
const QString kPhoto = QStringLiteral("../shared/testdata/heic/libheif/rainbow-451x461.heic");

// Shows and raises the window, waits for it to be exposed and a further 200 ms for painting, then
// saves a grab. A window never exposed is reported but still grabbed; each file prints one line,
// "saved" or "FAILED".
bool Save(QWidget *window, const QString &path)
{
    window->show();
    window->raise();
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "window not shown: %s\n", window->metaObject()->className());
    QTest::qWait(200);
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Pages are shown and destroyed one after another; without this, closing the last of them
    // could end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QApplication::arguments().mid(1);
    // Exit code 2 is for a wrong argument count; 1 is for a missing photo, a failed context or any
    // picture not saved.
    if (arguments.size() != 1 && arguments.size() != 2) {
        std::fprintf(stderr, "usage: single_screenshots OUTPUT_FOLDER [LANGUAGE]\n");
        return 2;
    }
    if (!QFile::exists(kPhoto)) {
        std::fprintf(stderr, "the test photo is missing: %s\n", qPrintable(kPhoto));
        return 1;
    }
    const QString out = arguments[0] + QLatin1Char('/');
    QDir().mkpath(out);
    RegisterSkinFonts();
    // The context is set up before any page is built and stays alive until main returns.
    Fixtures::ContextUnderTemporaryHome context;
    if (!context.isValid())
        return 1;
    // The second argument picks the language number; it is 0 when absent, and toInt also gives 0
    // for text that is not a number.
    theOption->lang = arguments.value(1, QStringLiteral("0")).toInt();
    bool allSaved = true;
    {
        TFrame_single_select select(nullptr, QStringLiteral("single_select"));
        allSaved &= Save(&select, out + QStringLiteral("single-select.png"));
    }
    // The conversion page is built after singleFile names the photo.
    theOption->singleFile = QFile::encodeName(QFileInfo(kPhoto).absoluteFilePath());
    {
        TFrame_single_convert convert(nullptr, QStringLiteral("single_convert"));
        convert.show();
        // Waits up to 20 seconds for the preview; the picture is saved whether or not one arrived.
        if (!QTest::qWaitFor([&] { return convert.Image1->HasPicture(); }, 20000))
            std::fprintf(stderr, "no preview\n");
        allSaved &= Save(&convert, out + QStringLiteral("single-convert.png"));
        // The focus marks, as a keyboard user sees them.
        convert.activateWindow();
        if (!QTest::qWaitForWindowActive(&convert))
            std::fprintf(stderr, "the page did not become active\n");
        // TabFocusReason gives the focus as the Tab key would, so the focus frame is drawn in the
        // picture.
        convert.TrackBar1->setFocus(Qt::TabFocusReason);
        allSaved &= Save(&convert, out + QStringLiteral("single-convert-focus-slider.png"));
        convert.Image_check->setFocus(Qt::TabFocusReason);
        allSaved &= Save(&convert, out + QStringLiteral("single-convert-focus-exif.png"));
    }
    return allSaved ? 0 : 1;
}
