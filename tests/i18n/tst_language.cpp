/*
 * Tests the language layer: every installed translation file, read through LanguageFilePath and
 * ReadCaption, must hold exactly the sections and keys in kCatalogue, and its texts must fit the
 * label widths listed by LabelSlots. A separate parser, Parse, reads each file with exact spelling
 * so that misspellings, duplicates and bad UTF-8 show up even though ReadCaption ignores case. The
 * other tests pin down ReadCaption's behaviour on missing files, sections and keys, using one
 * scratch file that each data row overwrites. initTestCase must register the skin fonts first,
 * because the width tests measure text in the windows' own face.
 */
#include "i18n/Language.h"
#include "resources/SkinResources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QUrl>

#include <climits>
#include <map>
#include <vector>

namespace {

// One section of the catalogue; fileMatchesCatalogue sorts both the expected and the found key
// lists, so the order of keys here does not matter.
struct CatalogueSection
{
    const char *name;
    // The keys in this section add up, over the whole catalogue, to the 175 that
    // fileMatchesCatalogue checks, so adding a key here also means raising that count.
    std::vector<const char *> keys;
};

// Every section and key the windows read, spelled exactly as the windows ask for them.
const std::vector<CatalogueSection> kCatalogue = {
    {"home_page", {"L0", "L1", "L2", "L3", "L4"}},
    {"select_file", {"L0", "L1", "L2", "Filter"}},
    {"convert_single_pic",
     {"L0", "L1", "L2", "L3", "SaveBeside", "NoLocation", "Colours", "ColoursPhoto", "ColoursSrgb", "L4", "PixelSize",
      "Estimate", "Estimating", "LargestFile", "SizeOff", "NotDecoded", "KeepHdr"}},
    {"batch_settings",
     {"L0",
      "L1",
      "L2",
      "L3",
      "L4",
      "L5",
      "L6",
      "L7",
      "L8",
      "Sum",
      "SumOfListed",
      "OnePdf",
      "EachPdf",
      "Webp",
      "Avif",
      "LongestSide",
      "Original",
      "KeepTree",
      "SaveBeside",
      "NoLocation",
      "Colours",
      "ColoursPhoto",
      "ColoursSrgb",
      "PageSize",
      "PhotoSize",
      "A4",
      "Letter",
      "PdfName",
      "AddPhotos",
      "AddFolder",
      "Kilobytes",
      "Megabytes",
      "LargestFile",
      "SizeOff",
      "Status",
      "DateTaken",
      "LivePhotos",
      "LivePhotoOnly",
      "LiveKeepVideo",
      "LiveMotion",
      "LiveMark",
      "ImagesInFile",
      "MainImage",
      "AllImages",
      "DepthMap",
      "ImageCount",
      "KeepHdr",
      "Preset",
      "PresetShare",
      "PresetBest",
      "PresetLossless",
      "PresetSmallest",
      "PresetPrint",
      "PresetCustom"}},
    {"converting", {"L0", "L1", "TimeLeft"}},
    {"convert_beside", {"L0", "Skipped"}},
    {"stop_converting", {"L0", "L1"}},
    {"finish_convert",
     {"L0", "L1", "L2", "L3", "L4", "SomeFailed", "Stopped", "NoneConverted", "NotConverted", "FailedList",
      "ConvertedImages", "ScaledToFit"}},
    {"failure_reason",
     {"NameNotEncodable", "PhotoMissing", "PhotoNoPermission", "PhotoUnreadable", "PhotoDamaged", "OutputFull",
      "OutputNoPermission", "OutputFolderInTheWay", "OutputNotWritable", "PageNotPlaced", "DocumentNotSaved",
      "TooLargeForLimit", "NotStarted", "LiveVideoNotCopied", "LiveVideoNotEmbedded"}},
    {"check_files", {"L0", "L1"}},
    {"clear_all", {"L0", "L1"}},
    {"delete_heic", {"L0", "L1"}},
    {"exit", {"L0", "L1"}},
    {"select_output_folder", {"L0", "L1"}},
    {"open_web", {"L0", "L1"}},
    {"open_folder", {"L0", "L1"}},
    {"leave_list", {"L0", "L1"}},
    {"message", {"L0"}},
    {"not_opened", {"L1", "NoSuchFile", "Folder", "NotPhoto"}},
    {"photo_view", {"Loading", "NotShown", "PixelSize", "Taken", "Camera", "Position"}},
    {"About_us", {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "Label1", "Label2"}},
    {"menu", {"AboutUs", "Online_Help", "Support", "Exit", "Language"}},
    {"button", {"home",        "Convert", "Start",    "OpenFolder", "AddHEIC",  "Delete",       "ClearAll",
                "STOP",        "close",   "OK",       "yes",        "no",       "ChooseFolder", "QualityUp",
                "QualityDown", "TickAll", "Minimise", "Menu",       "TryAgain", "Copy"}},
};

// The array index is the language number passed to LanguageFilePath, so the order must stay as
// filePath_data expects: for example, index 9 is Polish.ini.
const char *const kLanguageFiles[] = {"EN.ini", "CN.ini", "JA.ini", "FR.ini",     "GE.ini", "SP.ini",
                                      "PO.ini", "IT.ini", "TW.ini", "Polish.ini", "NL.ini"};

// Where each text is shown: the label's width and the "Tahoma" character height the
// windows give it. Labels whose window names no font keep the window's 11-pixel font and
// are measured at 12 to leave a margin; "larger font" ones at 19 or 20.
struct Slot
{
    const char *section;
    const char *key;
    // Font pixel size given to Tahoma, not a point size.
    int pixelHeight;
    // Largest advance in pixels the text may take; a slot written as, say, 268 - 70 allows 198 px
    // and leaves the rest for the value shown next to it.
    int width;
    // Bold slots are measured in the bold family that Tahoma picks, not in the regular face.
    bool bold = false;
};

// Builds the full list of measured places: one bold title strip for each section that has a window
// title, followed by the fixed per-label list.
std::vector<Slot> LabelSlots()
{
    std::vector<Slot> places;
    // The five sections skipped here are exactly the ones with no L0 key, so each of the other 18
    // sections gets a 305-pixel title slot at 14 px bold.
    for (const CatalogueSection &section : kCatalogue)
        if (QByteArray(section.name) != "menu" && QByteArray(section.name) != "button"
            && QByteArray(section.name) != "failure_reason" && QByteArray(section.name) != "not_opened"
            && QByteArray(section.name) != "photo_view")
            places.push_back({section.name, "L0", 14, 305, true}); // title strip
    const std::vector<Slot> labels = {
        {"home_page", "L1", 19, 273},
        {"home_page", "L2", 16, 273},
        {"home_page", "L3", 19, 273},
        {"home_page", "L4", 16, 273},
        {"select_file", "L1", 19, 162},
        {"select_file", "L2", 16, 362},
        {"convert_single_pic", "L1", 16, 273},
        {"convert_single_pic", "L2", 16, 129},
        {"convert_single_pic", "L3", 16, 190},
        {"convert_single_pic", "L4", 16, 140},
        // Texts with a value leave the value's room: "4032 x 3024", "10.5 MB", a date, a
        // camera's name, "12 of 30".
        {"convert_single_pic", "PixelSize", 12, 217 - 60},
        {"convert_single_pic", "Estimate", 12, 240 - 50},
        {"convert_single_pic", "Estimating", 12, 240},
        // The preview window's three details share a 1024-pixel screen's width.
        {"photo_view", "PixelSize", 14, 268 - 70},
        {"photo_view", "Taken", 14, 268 - 110},
        {"photo_view", "Camera", 14, 268 - 150},
        {"photo_view", "Position", 14, 180 - 40},
        {"batch_settings", "L1", 12, 99},
        {"batch_settings", "L2", 12, 128},
        {"batch_settings", "L3", 12, 294},
        {"batch_settings", "L4", 12, 203},
        {"batch_settings", "L5", 12, 60},
        {"batch_settings", "Preset", 12, 72},
        {"batch_settings", "L6", 12, 64},
        {"batch_settings", "L7", 12, 166},
        {"batch_settings", "L8", 12, 183},
        {"converting", "L1", 12, 162},
        {"convert_beside", "Skipped", 13, 501},
        {"stop_converting", "L1", 14, 363},
        {"finish_convert", "L1", 19, 238},
        // A stopped batch's title strip.
        {"finish_convert", "Stopped", 14, 305, true},
        {"batch_settings", "Status", 13, 200},
        {"batch_settings", "DateTaken", 13, 110},
        {"finish_convert", "L2", 12, 80},
        {"finish_convert", "L3", 12, 80},
        {"finish_convert", "L4", 12, 80},
        {"check_files", "L1", 14, 329},
        {"clear_all", "L1", 14, 329},
        {"delete_heic", "L1", 14, 384},
        {"exit", "L1", 13, 305},
        {"select_output_folder", "L1", 14, 285},
        {"open_web", "L1", 14, 329},
        {"not_opened", "L1", 14, 329},
        {"About_us", "L1", 19, 273},
        {"About_us", "L2", 19, 273},
        {"About_us", "L4", 14, 100},
        {"About_us", "L5", 14, 100},
        {"About_us", "L6", 14, 372},
        // The links size themselves; they must stay inside the 575-pixel box from x = 168.
        {"About_us", "Label1", 13, 390},
        {"About_us", "Label2", 13, 390},
        {"button", "home", 14, 54},
        {"button", "Convert", 20, 133},
        {"button", "Start", 20, 133},
        {"button", "OpenFolder", 14, 83},
        {"button", "TryAgain", 14, 101},
        {"button", "Copy", 14, 83},
        {"button", "AddHEIC", 12, 83},
        {"button", "Delete", 12, 83},
        {"button", "ClearAll", 12, 83},
        {"button", "STOP", 14, 66},
        {"button", "close", 14, 79},
        {"button", "OK", 14, 60},
        {"button", "yes", 14, 60},
        {"button", "no", 14, 60},
    };
    // The title strips come first, so when several things overflow the report lists the titles
    // first.
    places.insert(places.end(), labels.begin(), labels.end());
    return places;
}

// The windows' face; their bold titles take Noto Sans CJK Bold, whose bold reads as bold.
QFont Tahoma(int pixelHeight, bool bold)
{
    // A bold request changes the family as well as the weight, so a bold slot and a plain slot of
    // the same height can measure differently.
    QFont font(bold ? QStringLiteral("Noto Sans CJK JP") : QStringLiteral("Tahoma"));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

// Sections and keys exactly as written in the file, in file order; a repeated key or
// section would be a slip of the pen, so duplicates are reported too.
struct ParsedFile
{
    // Section name, then key, then the trimmed value. Names are compared exactly, so "Exit" and
    // "exit" count as different keys here, even though ReadCaption treats them as the same.
    std::map<QString, std::map<QString, QString>> sections;
    // Entries look like "section" or "section/key", in the order they are found, so the failure
    // message shows every repeat at once.
    QStringList duplicates;
    // Stays false when the file cannot be opened, so a file that cannot be read also fails the
    // UTF-8 check.
    bool validUtf8 = false;
};

// Reads an INI file line by line without going through ReadCaption, so the catalogue check sees
// the file's true spelling and structure.
ParsedFile Parse(const QString &path)
{
    ParsedFile parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return parsed;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // Any malformed UTF-8 sequence sets the decoder's error flag; decoding still finishes, so
    // parsing goes on and more than one problem can be reported.
    parsed.validUtf8 = !decoder.hasError();
    QString current;
    // Splitting on '\n' and then trimming also removes the '\r' of CRLF line endings, so files
    // with Windows line endings parse the same as Unix ones.
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        // Blank lines and lines starting with ';' are comments and create no entry.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            // Checked before operator[] creates the entry; otherwise every section would look like
            // a repeat.
            if (parsed.sections.count(current))
                parsed.duplicates << current;
            // Creates the section even when it has no keys, so an empty section still shows up in
            // the section comparison.
            parsed.sections[current];
            continue;
        }
        // Keys that come before any header go into the section named "", which then fails the
        // section-set comparison in fileMatchesCatalogue.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        if (parsed.sections[current].count(key))
            parsed.duplicates << current + QLatin1Char('/') + key;
        // A repeated key keeps its last value but has already been recorded as a duplicate.
        parsed.sections[current][key] = line.mid(equals + 1).trimmed();
    }
    return parsed;
}

} // namespace

// Each data-driven test runs once per installed language file, and every row must pass on its own.
class TestLanguage : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;

    // Always writes to the same lang.ini and truncates it, so each readCaption row replaces the
    // previous row's file. Returns an empty path if the file cannot be opened, and readCaption
    // checks for that.
    QString writeScratch(const QByteArray &content)
    {
        const QString path = scratch.filePath(QStringLiteral("lang.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(content);
        return path;
    }

    // Adds one row per language, named after its file name, so a failure message names the
    // language that failed. The limit of 11 matches the length of kLanguageFiles.
    static void addLanguageRows()
    {
        QTest::addColumn<QString>("path");
        for (int language = 0; language < 11; ++language)
            QTest::newRow(kLanguageFiles[language]) << LanguageFilePath(language);
    }

private slots:
    // Runs before every other slot; the fonts have to be registered before textsFitTheirLabels
    // checks which font family actually resolved.
    void initTestCase()
    {
        RegisterSkinFonts();
        QVERIFY(scratch.isValid());
    }

    // Each valid index maps to its own file. Every index outside 0 to 10, including both ends of
    // the int range, must fall back to EN.ini, which also covers overflow in the range check.
    void filePath_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("fileName");
        for (int language = 0; language < 11; ++language)
            QTest::addRow("%d", language) << language << QString::fromLatin1(kLanguageFiles[language]);
        QTest::newRow("unset") << -1 << "EN.ini";
        QTest::newRow("one past the last") << 11 << "EN.ini";
        QTest::newRow("twelve") << 12 << "EN.ini";
        QTest::newRow("most negative") << INT_MIN << "EN.ini";
        QTest::newRow("largest") << INT_MAX << "EN.ini";
    }

    void filePath()
    {
        QFETCH(int, language);
        QFETCH(QString, fileName);
        // The expected path is built from the application directory, so this test depends on the
        // lang folder sitting next to the test executable.
        const QString expected = QCoreApplication::applicationDirPath() + QStringLiteral("/lang/") + fileName;
        QCOMPARE(LanguageFilePath(language), expected);
    }

    // Index 9 is the one file whose name is not a short code; this test checks both the exact name
    // and that the file is installed.
    void polishFileNameIsExact()
    {
        QCOMPARE(QFileInfo(LanguageFilePath(9)).fileName(), QStringLiteral("Polish.ini"));
        QVERIFY2(QFileInfo::exists(LanguageFilePath(9)), qPrintable(LanguageFilePath(9)));
    }

    // Every installed file holds exactly the catalogue, spelled as the windows spell it,
    // with a text for every key.
    void fileMatchesCatalogue_data() { addLanguageRows(); }

    void fileMatchesCatalogue()
    {
        QFETCH(QString, path);
        // QVERIFY2 returns from the slot when it fails, so the later steps only run on a file that
        // exists, decodes as UTF-8 and has no repeats.
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        const ParsedFile parsed = Parse(path);
        QVERIFY2(parsed.validUtf8, "not UTF-8");
        QVERIFY2(parsed.duplicates.isEmpty(), qPrintable(parsed.duplicates.join(QLatin1Char(' '))));

        QStringList expectedSections;
        int keyCount = 0;
        // Walks the catalogue and requires every key to be present and non-empty; the sorted
        // comparisons after this loop catch any extra sections or keys.
        for (const CatalogueSection &section : kCatalogue) {
            const QString name = QString::fromLatin1(section.name);
            expectedSections << name;
            const auto found = parsed.sections.find(name);
            QVERIFY2(found != parsed.sections.end(), qPrintable(QStringLiteral("section [%1] missing").arg(name)));
            QStringList expectedKeys;
            for (const char *key : section.keys) {
                expectedKeys << QString::fromLatin1(key);
                const auto value = found->second.find(QString::fromLatin1(key));
                // The value iterator is only used after this check, because a failed QVERIFY2
                // leaves the slot before the next line runs.
                QVERIFY2(value != found->second.end(),
                         qPrintable(QStringLiteral("%1/%2 missing").arg(name, QLatin1String(key))));
                QVERIFY2(!value->second.isEmpty(),
                         qPrintable(QStringLiteral("%1/%2 empty").arg(name, QLatin1String(key))));
                ++keyCount;
            }
            QStringList actualKeys;
            for (const auto &entry : found->second)
                actualKeys << entry.first;
            // Both lists are sorted with the same ordering, so QCOMPARE reports the first spelling
            // that is extra or missing instead of a difference in order.
            expectedKeys.sort();
            actualKeys.sort();
            QCOMPARE(actualKeys, expectedKeys);
        }
        QStringList actualSections;
        for (const auto &entry : parsed.sections)
            actualSections << entry.first;
        expectedSections.sort();
        actualSections.sort();
        QCOMPARE(actualSections, expectedSections);
        // 175 is the total number of keys across all kCatalogue sections, so this catches keys
        // being dropped from the catalogue without anyone noticing.
        QCOMPARE(keyCount, 175);
    }

    // The about box's links open exactly what they show, so they must be web addresses.
    void aboutLinksAreWebAddresses_data() { addLanguageRows(); }

    // Reads both links through ReadCaption with an empty default, so a missing key produces an
    // empty string and the comparison fails.
    void aboutLinksAreWebAddresses()
    {
        QFETCH(QString, path);
        const QString product = ReadCaption(QStringLiteral("About_us"), QStringLiteral("Label1"), QString(), path);
        const QString support = ReadCaption(QStringLiteral("About_us"), QStringLiteral("Label2"), QString(), path);
        QCOMPARE(product, QStringLiteral("https://www.pixvane.com/"));
        QCOMPARE(support, QStringLiteral("https://www.pixvane.com/support.html"));
        // Strict parsing also rejects stray characters that a tolerant URL parse would accept.
        QVERIFY(QUrl(product, QUrl::StrictMode).isValid());
        QVERIFY(QUrl(support, QUrl::StrictMode).isValid());
    }

    // Each text fits the label that shows it, at the label's font. CJK glyphs come from
    // the fallback fonts, which the metrics take into account.
    void textsFitTheirLabels_data() { addLanguageRows(); }

    // Measures every slot in one language and gathers all overflows before failing, so one run
    // reports every label that is too long.
    void textsFitTheirLabels()
    {
        QFETCH(QString, path);
        // If the font family does not resolve as requested, widths would be measured with a
        // substitute face, so the test stops here.
        QCOMPARE(QFontInfo(Tahoma(14, false)).family(), QStringLiteral("Tahoma"));
        QStringList overflowing;
        for (const Slot &slot : LabelSlots()) {
            const QString text = ReadCaption(QLatin1String(slot.section), QLatin1String(slot.key), QString(), path);
            // horizontalAdvance measures one unwrapped line, which matches these single-line
            // labels; a missing key gives an empty text with width 0, so that case passes.
            const int width = QFontMetrics(Tahoma(slot.pixelHeight, slot.bold)).horizontalAdvance(text);
            if (width > slot.width)
                overflowing << QStringLiteral("%1/%2 \"%3\" %4 > %5 px")
                                   .arg(QLatin1String(slot.section), QLatin1String(slot.key), text)
                                   .arg(width)
                                   .arg(slot.width);
        }
        QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(QStringLiteral("; "))));
    }

    // The about paragraph wraps inside its 425 x 55 label.
    void aboutParagraphFits_data() { addLanguageRows(); }

    // The bounding rectangle is 1000 px tall so that height does not clip the wrap; only the width
    // of 425 limits the lines, and the height that results is then checked.
    void aboutParagraphFits()
    {
        QFETCH(QString, path);
        const QString text = ReadCaption(QStringLiteral("About_us"), QStringLiteral("L3"), QString(), path);
        const QRect used = QFontMetrics(Tahoma(13, false))
                               .boundingRect(QRect(0, 0, 425, 1000), Qt::AlignLeft | Qt::TextWordWrap, text);
        QVERIFY2(used.height() <= 55, qPrintable(QStringLiteral("%1 px high").arg(used.height())));
        QVERIFY(used.width() <= 425);
    }

    // Words of CJK scripts have no spaces between them; the paragraph must not break one.
    void aboutParagraphKeepsWordsWhole_data()
    {
        // Pairs each CJK file with a word that appears in its about paragraph.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("word");
        QTest::newRow("simplified Chinese") << "CN.ini" << QString::fromUtf8("文件");
        QTest::newRow("traditional Chinese") << "TW.ini" << QString::fromUtf8("檔案");
        QTest::newRow("Japanese") << "JA.ini" << QString::fromUtf8("ファイル");
    }

    // Lays the paragraph out at the label's width and checks that the chosen word still lies whole
    // inside one line.
    void aboutParagraphKeepsWordsWhole()
    {
        QFETCH(QString, file);
        QFETCH(QString, word);
        // Gets the file from the same folder as EN.ini, because these rows name files rather than
        // language numbers.
        const QString path = QFileInfo(LanguageFilePath(0)).dir().filePath(file);
        const QString text = ReadCaption(QStringLiteral("About_us"), QStringLiteral("L3"), QString(), path);
        QTextLayout layout(text, Tahoma(13, false));
        layout.beginLayout();
        QStringList lines;
        // The width has to be set on each line before textStart and textLength hold the text that
        // was placed on it.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(425);
            lines << text.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // Lines are joined with '|', so a break in the middle of the word puts a '|' inside it and
        // contains() then fails.
        QString visible = lines.join(QLatin1Char('|'));
        visible.remove(QChar(0x2060)); // the joiner that holds a word together is not seen
        QVERIFY2(visible.contains(word), qPrintable(visible));
    }

    // The home button sits beside the Start button on the conversion pages: its word must
    // not read as the same action ("Start" beside "Starten").
    void homeIsNotMistakenForStart_data() { addLanguageRows(); }

    // Lower-cases both texts and compares their first four characters in both directions. For
    // example, "start" and "starten" both begin with "star", so that pair fails.
    void homeIsNotMistakenForStart()
    {
        QFETCH(QString, path);
        const QString home = ReadCaption(QStringLiteral("button"), QStringLiteral("home"), QString(), path).toLower();
        const QString start = ReadCaption(QStringLiteral("button"), QStringLiteral("Start"), QString(), path).toLower();
        QVERIFY(!home.isEmpty() && !start.isEmpty());
        // left(4) on a word shorter than four characters returns the whole word, so a short word
        // is checked as a full prefix.
        QVERIFY2(!home.startsWith(start.left(4)) && !start.startsWith(home.left(4)),
                 qPrintable(home + QStringLiteral(" / ") + start));
    }

    // The copyright line is translated, not left in English.
    void copyrightLineTranslated_data() { addLanguageRows(); }

    // Uses the English line as the reference: the English file must match itself, and every other
    // file must differ from it.
    void copyrightLineTranslated()
    {
        QFETCH(QString, path);
        const QString english =
            ReadCaption(QStringLiteral("About_us"), QStringLiteral("L6"), QString(), LanguageFilePath(0));
        const QString line = ReadCaption(QStringLiteral("About_us"), QStringLiteral("L6"), QString(), path);
        if (path == LanguageFilePath(0))
            QCOMPARE(line, english);
        else
            QVERIFY2(line != english, qPrintable(line));
    }

    // These rows define what ReadCaption returns: the default when the file, section or key is
    // missing; the stored value when the key is present, even if that value is empty; and a match
    // whatever the case of the section and key names.
    void readCaption_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("expected");

        // A file with exit and menu sections but no button section, so a lookup in a section that
        // is not there can be told apart from a lookup with no file at all.
        const QByteArray noButtons = "[exit]\nL0=Titel\n[menu]\nExit=Beenden\n";
        QTest::newRow("no file: exit title") << QByteArray() << "exit"
                                             << "L0"
                                             << "Pixvane"
                                             << "Pixvane";
        QTest::newRow("no file: exit question") << QByteArray() << "exit"
                                                << "L1"
                                                << "Are you sure you want to quit the program?"
                                                << "Are you sure you want to quit the program?";
        QTest::newRow("no file: yes") << QByteArray() << "button"
                                      << "yes"
                                      << "Yes"
                                      << "Yes";
        QTest::newRow("no file: no") << QByteArray() << "button"
                                     << "no"
                                     << "No"
                                     << "No";
        QTest::newRow("no file: other text blank") << QByteArray() << "home_page"
                                                   << "L1"
                                                   << ""
                                                   << "";
        QTest::newRow("no button section: yes") << noButtons << "button"
                                                << "yes"
                                                << "Yes"
                                                << "Yes";
        QTest::newRow("no button section: OK blank") << noButtons << "button"
                                                     << "OK"
                                                     << ""
                                                     << "";
        QTest::newRow("missing key gets default") << noButtons << "exit"
                                                  << "L1"
                                                  << "Sure?"
                                                  << "Sure?";
        QTest::newRow("present key wins") << noButtons << "exit"
                                          << "L0"
                                          << "Pixvane"
                                          << "Titel";
        // An empty stored value is still a hit: it wins over the default and returns "".
        QTest::newRow("empty value blanks the default") << QByteArray("[button]\nyes=\n") << "button"
                                                        << "yes"
                                                        << "Yes"
                                                        << "";
        // The file spells it "exit", but "EXIT" must find the same text.
        QTest::newRow("section in other case") << noButtons << "EXIT"
                                               << "L0"
                                               << ""
                                               << "Titel";
        QTest::newRow("key in other case") << noButtons << "menu"
                                           << "exit"
                                           << ""
                                           << "Beenden";
    }

    // Empty content stands for no file; otherwise the row's bytes are written to the scratch file
    // before the lookup.
    void readCaption()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, defaultText);
        QFETCH(QString, expected);
        // The folder "absent" is never created, so this path never points to an existing file.
        const QString path =
            content.isEmpty() ? scratch.filePath(QStringLiteral("absent/lang.ini")) : writeScratch(content);
        QVERIFY(!path.isEmpty());
        QCOMPARE(ReadCaption(section, key, defaultText, path), expected);
    }

    // The windows ask in the catalogue's spelling, the menu code may not; both find the text.
    void installedFileIgnoresCase_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("catalogue spelling") << "button"
                                            << "STOP"
                                            << "Stopp";
        QTest::newRow("lower case key") << "button"
                                        << "stop"
                                        << "Stopp";
        QTest::newRow("upper case section") << "ABOUT_US"
                                            << "l4"
                                            << "Website:";
        QTest::newRow("mixed") << "Menu"
                               << "online_help"
                               << "Online-Hilfe";
    }

    // Uses index 4, GE.ini, the installed German file, so the expected texts are that file's
    // actual values.
    void installedFileIgnoresCase()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The default "missing" differs from every expected value, so falling back to it shows up
        // as a failure.
        QCOMPARE(ReadCaption(section, key, QStringLiteral("missing"), LanguageFilePath(4)), expected);
    }
};

// Creates the application object that font metrics and applicationDirPath need, then runs the
// private slots in the order they are declared; the moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
