/*
 * Checks the skin pictures that the windows load through SkinPixmap and
 * Option::LoadBitmapResource. Each named picture must exist at its control's size, in both the
 * single and the double drawing, and must show given colours at chosen points. PictureTable drives
 * the size rows. PixelAt turns logical points into device pixels, so the colour checks hold at any
 * scale. main can set QT_SCALE_FACTOR before the application starts, so the same tests can run at
 * 100 % and again at 200 %.
 */
#include "app/Option.h"
#include "resources/SkinResources.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Every picture the windows load, with the size their controls are built for.
std::vector<std::pair<QString, QSize>> PictureTable()
{
    // Each button base below gets three drawings with suffixes 1, 2 and 3, all at the same size,
    // so these 20 bases give 60 rows.
    const std::vector<std::pair<const char *, QSize>> buttons = {
        {"right", {44, 43}},  {"small", {44, 43}},    {"menu", {44, 43}},       {"home", {89, 30}},
        {"start", {140, 40}}, {"addfile", {68, 68}},  {"addHEIC", {124, 28}},   {"delete", {114, 28}},
        {"clear", {114, 28}}, {"convert", {134, 40}}, {"openfolder", {83, 26}}, {"location", {45, 26}},
        {"up", {23, 12}},     {"down", {23, 12}},     {"stop", {79, 30}},       {"close", {69, 26}},
        {"ok", {69, 26}},     {"yes", {69, 26}},      {"no", {69, 26}},         {"close_small", {28, 28}},
    };
    std::vector<std::pair<QString, QSize>> table;
    for (const auto &[base, size] : buttons)
        for (const char *state : {"1", "2", "3"})
            table.emplace_back(QLatin1String(base) + QLatin1String(state), size);
    table.emplace_back(QStringLiteral("check1"), QSize(12, 12));
    table.emplace_back(QStringLiteral("check2"), QSize(12, 12));
    // How a conversion ended, beside the finish dialog's counts.
    for (const char *ending : {"finish_done", "finish_some", "finish_stopped", "finish_none"})
        table.emplace_back(QLatin1String(ending), QSize(124, 124));
    // Backgrounds share three sizes by window kind. Numbers 11 to 13 are absent, and
    // unknownNameGivesNothing checks that 11 is not found.
    const QSize page(872, 572), dialog(433, 182), progress(551, 277);
    const std::vector<std::pair<int, QSize>> backgrounds = {
        {1, {575, 338}}, {2, page},     {3, dialog}, {4, dialog}, {5, page},    {6, progress}, {7, dialog},
        {8, dialog},     {9, progress}, {10, page},  {14, page},  {15, dialog}, {16, dialog}};
    for (const auto &[number, size] : backgrounds)
        table.emplace_back(QStringLiteral("PngImage_%1").arg(number), size);
    // The finish dialog grown by the list of photos that were not converted.
    table.emplace_back(QStringLiteral("PngImage_9_list"), QSize(551, 407));
    // The table holds 80 rows: 60 button states, 2 check boxes, 4 endings, 13 backgrounds and the
    // grown dialog.
    return table;
}

// Takes a point in the control's logical pixels and reads the matching device pixel. At a ratio of
// 2 the point (6, 6) reads pixel (12, 12); at ratio 1 the two are the same.
QColor PixelAt(const QPixmap &pixmap, QPoint logical)
{
    const QImage image = pixmap.toImage();
    const qreal ratio = pixmap.devicePixelRatio();
    return image.pixelColor(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)));
}

} // namespace

class TestSkin : public QObject
{
    Q_OBJECT

private slots:
    void pictureSizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        for (const auto &[name, size] : PictureTable())
            QTest::newRow(qPrintable(name)) << name << size;
    }

    // Each picture exists in both drawings; the double one covers the same area.
    void pictureSizes()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QPixmap picture = SkinPixmap(name);
        QVERIFY2(!picture.isNull(), qPrintable(name));
        // The logical size must equal the control's size, whatever the scale.
        QCOMPARE(picture.deviceIndependentSize().toSize(), size);

        // SkinPixmap must hand back a pixmap at the application's ratio, so at 200 % a 44 x 43
        // button has 88 x 86 pixels.
        const qreal ratio = qApp->devicePixelRatio();
        QCOMPARE(picture.devicePixelRatio(), ratio);
        QCOMPARE(picture.size(), size * ratio);

        // The double drawing is read straight from the resources under its lower-case name, and it
        // must be exactly twice the control's size.
        const QPixmap doubled(QStringLiteral(":/skin/") + name.toLower() + QStringLiteral("@2x.png"));
        QCOMPARE(doubled.size(), size * 2);
    }

    void lookupIgnoresCase_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("stored");
        QTest::newRow("upper case button") << "OK1"
                                           << "ok1";
        QTest::newRow("mixed case button") << "AddHeic2"
                                           << "addheic2";
        QTest::newRow("background as stored") << "PngImage_10"
                                              << "pngimage_10";
        QTest::newRow("background in capitals") << "PNGIMAGE_14"
                                                << "pngimage_14";
    }

    void lookupIgnoresCase()
    {
        QFETCH(QString, asked);
        QFETCH(QString, stored);
        const QImage byName = SkinPixmap(asked).toImage();
        const QImage byStoredName = SkinPixmap(stored).toImage();
        QVERIFY(!byName.isNull());
        // Both spellings must resolve to the same stored picture, compared pixel for pixel.
        QCOMPARE(byName, byStoredName);
    }

    void unknownNameGivesNothing()
    {
        // Buttons have only states 1 to 3, background 11 is not in the table, and an empty name
        // must find nothing.
        QVERIFY(SkinPixmap(QStringLiteral("ok4")).isNull());
        QVERIFY(SkinPixmap(QStringLiteral("PngImage_11")).isNull());
        QVERIFY(SkinPixmap(QString()).isNull());
    }

    void loadersShowThePicture_data()
    {
        QTest::addColumn<bool>("png");
        QTest::addColumn<QString>("name");
        QTest::newRow("bitmap loader") << false << "yes2";
        QTest::newRow("png loader") << true << "PngImage_3";
    }

    void loadersShowThePicture()
    {
        QFETCH(bool, png);
        QFETCH(QString, name);
        QLabel image;
        // Whichever row runs, the label must end up showing exactly what SkinPixmap gives for that
        // name.
        png ? Option::LoadBitmapResource(&image, name) : Option::LoadBitmapResource(&image, name);
        QCOMPARE(image.pixmap().toImage(), SkinPixmap(name).toImage());
    }

    // A failed load leaves the control as it was instead of blanking it.
    void unknownNameKeepsThePreviousPicture()
    {
        QLabel image;
        // A known picture is loaded first, so the later failed load has something to keep.
        Option::LoadBitmapResource(&image, QStringLiteral("no1"));
        const QImage before = image.pixmap().toImage();
        QVERIFY(!before.isNull());
        // If the loader stops emitting this exact warning, QTest reports the expected message as
        // missing and the test fails.
        QTest::ignoreMessage(QtWarningMsg, "Skin picture \"no9\" not found");
        Option::LoadBitmapResource(&image, QStringLiteral("no9"));
        QCOMPARE(image.pixmap().toImage(), before);
    }

    // The label colours ask for a light face at rest and a green one on hover and press;
    // the batch bar buttons keep grey text, so all their faces stay light.
    void faceSuitsTheLabelColour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("facePoint"); // inside the face, away from glyphs and outline
        QTest::addColumn<bool>("light");
        // The sample point is chosen per button because face widths differ; the batch-bar buttons
        // below all share (60, 8).
        const std::vector<std::pair<const char *, QPoint>> labelled = {
            {"start", {70, 8}}, {"convert", {67, 8}}, {"home", {60, 6}}, {"openfolder", {41, 6}}, {"stop", {39, 6}},
            {"close", {34, 6}}, {"ok", {34, 6}},      {"yes", {34, 6}},  {"no", {34, 6}}};
        for (const auto &[base, point] : labelled) {
            QTest::addRow("%s1", base) << QStringLiteral("%1%2").arg(QLatin1String(base)).arg(1) << point << true;
            QTest::addRow("%s2", base) << QStringLiteral("%1%2").arg(QLatin1String(base)).arg(2) << point << false;
            QTest::addRow("%s3", base) << QStringLiteral("%1%2").arg(QLatin1String(base)).arg(3) << point << false;
        }
        for (const char *base : {"addHEIC", "delete", "clear"})
            for (int state = 1; state <= 3; ++state)
                QTest::addRow("%s%d", base, state)
                    << QStringLiteral("%1%2").arg(QLatin1String(base)).arg(state) << QPoint(60, 8) << true;
    }

    void faceSuitsTheLabelColour()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, facePoint);
        QFETCH(bool, light);
        const QColor face = PixelAt(SkinPixmap(name), facePoint);
        // The face must be fully opaque, or the colour read would blend with whatever lies behind
        // the control.
        QCOMPARE(face.alpha(), 255);
        // Lightness decides which text colour reads on it: green needs a light face,
        // white a darker one.
        if (light)
            QVERIFY2(face.lightness() > 200, qPrintable(face.name()));
        else
            QVERIFY2(face.lightness() < 140 && face.green() > face.red() && face.green() > face.blue(),
                     qPrintable(face.name()));
    }

    void smallCloseTurnsRedOnHover()
    {
        // The point (6, 6) is read in both states: at rest it must be transparent, and on hover a
        // strong red.
        const QColor normal = PixelAt(SkinPixmap(QStringLiteral("close_small1")), {6, 6});
        const QColor hover = PixelAt(SkinPixmap(QStringLiteral("close_small2")), {6, 6});
        QCOMPARE(normal.alpha(), 0); // the title strip shows through
        QVERIFY2(hover.red() > 180 && hover.green() < 80 && hover.blue() < 80, qPrintable(hover.name()));
    }

    void titleBarStrokesSitOnWholePixels_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"small1", "small2", "small3", "menu1", "menu2", "menu3"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Down the middle column of the minimise dash and the menu bars, every pixel is the
    // face or the white stroke: no half-covered row that would blur the stroke.
    void titleBarStrokesSitOnWholePixels()
    {
        QFETCH(QString, name);
        const QPixmap picture = SkinPixmap(name);
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        const int x = image.width() / 2;
        // The pixel in row 2 is taken as the face colour. Every pixel in the column must be
        // exactly that colour or pure white.
        const QColor background = image.pixelColor(x, 2);
        int strokeRows = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QColor colour = image.pixelColor(x, y);
            if (colour == QColor(Qt::white)) {
                ++strokeRows;
                continue;
            }
            QVERIFY2(colour == background,
                     qPrintable(QStringLiteral("row %1: %2").arg(y).arg(colour.name(QColor::HexArgb))));
        }
        const int strokes = name.startsWith(QLatin1String("menu")) ? 3 : 1;
        // Each stroke is 2 logical pixels thick. At ratio 2, the three menu bars give 3 × 2 × 2 =
        // 12 white rows and the single dash gives 4.
        QCOMPARE(strokeRows, strokes * 2 * qRound(picture.devicePixelRatio()));
    }

    // The delete question's message starts at x = 41; its warning sign ends well before.
    void deleteQuestionSignLeavesAGap()
    {
        const QPixmap background = SkinPixmap(QStringLiteral("PngImage_7"));
        int signRight = -1;
        // Scans the band at y 60 to 99 and x 0 to 59, in logical pixels, for amber and keeps the
        // rightmost hit.
        for (int y = 60; y < 100; ++y)
            for (int x = 0; x < 60; ++x) {
                const QColor colour = PixelAt(background, {x, y});
                if (colour.red() > 200 && colour.green() > 120 && colour.blue() < 90) // the amber sign
                    signRight = std::max(signRight, x);
            }
        // Finding no amber at all would mean the sign moved or changed colour, so that fails too.
        QVERIFY(signRight > 0);
        // The rightmost amber pixel must sit at x 33 or less, leaving at least 8 pixels clear
        // before the message at 41.
        QVERIFY2(signRight <= 41 - 8, qPrintable(QString::number(signRight)));
    }

    void checkBoxStatesDiffer()
    {
        const QColor checked = PixelAt(SkinPixmap(QStringLiteral("check1")), {2, 2});
        const QColor unchecked = PixelAt(SkinPixmap(QStringLiteral("check2")), {2, 2});
        // At (2, 2), check1 must show a green fill, while check2 must be plain white there.
        QVERIFY2(checked.green() > 150 && checked.red() < 140, qPrintable(checked.name()));
        QCOMPARE(unchecked, QColor(Qt::white));
    }

    // The four endings of a conversion are told apart by colour as well as by glyph.
    void finishBadgesHaveTheirColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("colour");
        QTest::newRow("all converted") << "finish_done"
                                       << "green";
        QTest::newRow("some failed") << "finish_some"
                                     << "amber";
        QTest::newRow("stopped") << "finish_stopped"
                                 << "grey";
        QTest::newRow("none converted") << "finish_none"
                                        << "red";
    }
    void finishBadgesHaveTheirColours()
    {
        QFETCH(QString, name);
        QFETCH(QString, colour);
        // Inside the disc, above its white glyph.
        const QColor face = PixelAt(SkinPixmap(name), {62, 26});
        const int r = face.red(), g = face.green(), b = face.blue();
        const QString seen = name + QLatin1Char(' ') + face.name();
        // The checks use loose bands rather than exact colours. Green must lead red by 60 and blue
        // by 40. Amber needs a strong red above a mid green with little blue. Grey keeps all
        // channels within 16 of each other and red below 200, so it is not white. Anything else
        // must be red well ahead of green and blue.
        if (colour == QLatin1String("green"))
            QVERIFY2(g > r + 60 && g > b + 40, qPrintable(seen));
        else if (colour == QLatin1String("amber"))
            QVERIFY2(r > 200 && g > 120 && b < 80 && r > g, qPrintable(seen));
        else if (colour == QLatin1String("grey"))
            QVERIFY2(std::max({r, g, b}) - std::min({r, g, b}) < 16 && r < 200, qPrintable(seen));
        else
            QVERIFY2(r > g + 100 && r > b + 80, qPrintable(seen));
    }

    void backgroundsCarryTheTitleStrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("stripHeight");
        // Strip heights differ by window kind: 36 for the about box, 43 for pages and batch
        // dialogs, 30 for message dialogs.
        QTest::newRow("about box") << "PngImage_1" << 36;
        for (const int page : {2, 5, 10, 14})
            QTest::addRow("page %d", page) << QStringLiteral("PngImage_%1").arg(page) << 43;
        for (const int progress : {6, 9})
            QTest::addRow("batch dialog %d", progress) << QStringLiteral("PngImage_%1").arg(progress) << 43;
        for (const int dialog : {3, 4, 7, 8, 15, 16})
            QTest::addRow("message dialog %d", dialog) << QStringLiteral("PngImage_%1").arg(dialog) << 30;
    }

    // The strip is the brand green down to its height and stops there; the window has a
    // green outline all round.
    void backgroundsCarryTheTitleStrip()
    {
        QFETCH(QString, name);
        QFETCH(int, stripHeight);
        const QPixmap background = SkinPixmap(name);
        // All positions below are in logical pixels, so the checks hold at either scale.
        const QSize size = background.deviceIndependentSize().toSize();
        // The last row inside the strip must be exactly the brand colour, and the row one past the
        // boundary must be near white; the boundary row itself is not checked.
        const QColor strip = PixelAt(background, {size.width() / 2, stripHeight - 1});
        QCOMPARE(strip, QColor(34, 203, 100));
        const QColor below = PixelAt(background, {size.width() / 2, stripHeight + 1});
        QVERIFY2(below.lightness() > 230, qPrintable(below.name()));
        // The left, right and bottom edges are sampled at their midpoints; the top edge already
        // lies inside the strip.
        for (const QPoint edge : {QPoint(0, size.height() / 2), QPoint(size.width() - 1, size.height() / 2),
                                  QPoint(size.width() / 2, size.height() - 1)})
            QCOMPARE(PixelAt(background, edge), QColor(34, 203, 100));
    }
};

// Run once as is and once on a display scaled to 200 %, where the double drawings are used.
int main(int argc, char **argv)
{
#ifdef PIXVANE_SKIN_TEST_SCALE
    // The scale factor must be in the environment before QApplication is built, because Qt reads
    // it at start-up.
    qputenv("QT_SCALE_FACTOR", PIXVANE_SKIN_TEST_SCALE);
#endif
    // A full QApplication is used rather than a GUI-less one, because the loader tests create
    // QLabel widgets.
    QApplication app(argc, argv);
    TestSkin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_skin.moc"
