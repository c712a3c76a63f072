/*
 * Tests the preset table: applying a preset to settings, recognising which preset a set of
 * settings matches, and the names presets are known by. A preset sets only what means something
 * for its format, so matching ignores the rest; a page size does not stop settings being Share,
 * and a quality does not stop them being Lossless. The matching rows start from a preset applied
 * over default settings, change one field, and expect the same preset, another one, or Custom.
 */
#include "convert/Presets.h"

#include <QTest>

#include <functional>

// Registering Preset lets a QTest column hold it; the Change below is registered the same way so
// that a row can carry a lambda.
Q_DECLARE_METATYPE(Preset)

namespace {

using Change = std::function<void(ConvertSettings &)>;

} // namespace

Q_DECLARE_METATYPE(Change)

// The one table of presets: which settings a preset stands for, and which it leaves alone
// because they mean nothing for its format.
class TestPresets : public QObject
{
    Q_OBJECT

private slots:
    void eachPresetMatchesItself_data()
    {
        QTest::addColumn<Preset>("preset");
        // One row per entry of kPresets, named by that preset's own name.
        for (const Preset preset : kPresets)
            QTest::newRow(qPrintable(PresetName(preset))) << preset;
    }

    // Applied over any settings, a preset is what they then match, and its name reads back.
    void eachPresetMatchesItself()
    {
        QFETCH(Preset, preset);
        // The settings start moved off their defaults, so the match afterwards holds only if the
        // preset writes every setting it stands for.
        ConvertSettings settings;
        settings.quality = 12;
        settings.keepExif = false;
        settings.removeLocation = true;
        settings.toSrgb = true;
        settings.maxSide = 777;
        settings.maxBytes = 5;
        settings.pageSize = PageSize::Letter;
        settings.outputDir = "/somewhere";
        ApplyPreset(preset, settings);
        QCOMPARE(PresetMatching(settings), preset);
        // The name round-trips: looking up a preset's name gives back that preset.
        QCOMPARE(PresetNamed(PresetName(preset)), std::optional<Preset>(preset));
        QCOMPARE(settings.outputDir, QByteArray("/somewhere")); // where outputs go is no preset's
    }

    void matching_data()
    {
        QTest::addColumn<Preset>("start");
        QTest::addColumn<Change>("change");
        QTest::addColumn<Preset>("matching");
        const Change none = [](ConvertSettings &) {};
        // Default settings, with Custom applied over them, match no named preset.
        QTest::newRow("defaults are custom") << Preset::Custom << none << Preset::Custom;
        QTest::newRow("share, quality changed")
            << Preset::Share << Change([](ConvertSettings &s) { s.quality = 84; }) << Preset::Custom;
        QTest::newRow("share, no size limit")
            << Preset::Share << Change([](ConvertSettings &s) { s.maxBytes = 0; }) << Preset::Custom;
        QTest::newRow("share, location kept")
            << Preset::Share << Change([](ConvertSettings &s) { s.removeLocation = false; }) << Preset::Custom;
        QTest::newRow("share, colours as in the photo")
            << Preset::Share << Change([](ConvertSettings &s) { s.toSrgb = false; }) << Preset::Custom;
        QTest::newRow("share, longest side 1920")
            << Preset::Share << Change([](ConvertSettings &s) { s.maxSide = 1920; }) << Preset::Custom;
        QTest::newRow("share, as webp") << Preset::Share
                                        << Change([](ConvertSettings &s) { s.format = OutputFormat::Webp; })
                                        << Preset::Custom;
        // A JPEG preset ignores the page size, so changing it keeps the Share match.
        QTest::newRow("share, page size means nothing for a jpeg")
            << Preset::Share << Change([](ConvertSettings &s) { s.pageSize = PageSize::Letter; }) << Preset::Share;
        QTest::newRow("best, without exif")
            << Preset::Best << Change([](ConvertSettings &s) { s.keepExif = false; }) << Preset::Custom;
        // Best's settings with quality 85 match neither Best nor Share, since quality alone is not
        // what makes Share.
        QTest::newRow("best, quality 85 alone is not sharing")
            << Preset::Best << Change([](ConvertSettings &s) { s.quality = 85; }) << Preset::Custom;
        // Lossless writes PNG, where quality means nothing, so any quality keeps the match; a size
        // limit does the same in the next row.
        QTest::newRow("lossless, any quality")
            << Preset::Lossless << Change([](ConvertSettings &s) { s.quality = 37; }) << Preset::Lossless;
        QTest::newRow("lossless, a size limit means nothing for a png")
            << Preset::Lossless << Change([](ConvertSettings &s) { s.maxBytes = 1000; }) << Preset::Lossless;
        QTest::newRow("lossless, scaled")
            << Preset::Lossless << Change([](ConvertSettings &s) { s.maxSide = 2048; }) << Preset::Custom;
        QTest::newRow("smallest, size limit")
            << Preset::Smallest << Change([](ConvertSettings &s) { s.maxBytes = 1000; }) << Preset::Custom;
        QTest::newRow("print on letter") << Preset::Print
                                         << Change([](ConvertSettings &s) { s.pageSize = PageSize::Letter; })
                                         << Preset::Custom;
        QTest::newRow("print, one pdf per photo")
            << Preset::Print << Change([](ConvertSettings &s) { s.format = OutputFormat::PdfEach; }) << Preset::Custom;
        QTest::newRow("print, a size limit means nothing for a pdf")
            << Preset::Print << Change([](ConvertSettings &s) { s.maxBytes = 1000; }) << Preset::Print;
        // Applying Custom to defaults and setting quality 95 lands on Best, so those settings
        // differ from Best's only in quality.
        QTest::newRow("custom values that are best's")
            << Preset::Custom << Change([](ConvertSettings &s) { s.quality = 95; }) << Preset::Best;
    }

    void matching()
    {
        QFETCH(Preset, start);
        QFETCH(Change, change);
        ConvertSettings settings;
        ApplyPreset(start, settings);
        change(settings);
        // QTEST compares the result against the row's "matching" column.
        QTEST(PresetMatching(settings), "matching");
    }

    // What means nothing for a preset's format stays as it was when the preset is applied.
    void appliedPresetLeavesWhatDoesNotApply()
    {
        ConvertSettings settings;
        settings.quality = 42;
        settings.maxBytes = 3000;
        settings.pageSize = PageSize::Letter;
        // Lossless switches to PNG and keeps the quality, size limit and page size it found, since
        // PNG uses none of them.
        ApplyPreset(Preset::Lossless, settings);
        QCOMPARE(settings.format, OutputFormat::Png);
        QCOMPARE(settings.quality, 42);
        QCOMPARE(settings.maxBytes, qint64(3000));
        QCOMPARE(settings.pageSize, PageSize::Letter);
        ApplyPreset(Preset::Share, settings);
        // Share then sets quality 85 and a size limit of 2 * 1024 * 1024 = 2097152 bytes, and
        // still keeps the page size.
        QCOMPARE(settings.quality, 85);
        QCOMPARE(settings.maxBytes, qint64(2 * 1024 * 1024));
        QCOMPARE(settings.pageSize, PageSize::Letter);
        ApplyPreset(Preset::Print, settings);
        // Print sets an A4 page, keeps Share's size limit, and clears the longest side, the sRGB
        // conversion and location removal.
        QCOMPARE(settings.pageSize, PageSize::A4);
        QCOMPARE(settings.maxBytes, qint64(2 * 1024 * 1024));
        QCOMPARE(settings.maxSide, 0);
        QVERIFY(!settings.toSrgb);
        QVERIFY(!settings.removeLocation);
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::newRow("share") << "share" << true;
        QTest::newRow("custom") << "custom" << true;
        // Names are matched exactly and in lower case, so "Share" is not known.
        QTest::newRow("capitals") << "Share" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("other") << "web" << false;
    }

    void names()
    {
        QFETCH(QString, name);
        QTEST(PresetNamed(name).has_value(), "known");
    }
};

QTEST_APPLESS_MAIN(TestPresets)
#include "tst_presets.moc"
