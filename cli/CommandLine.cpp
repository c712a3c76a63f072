/*
 * Turns the program's argument list into one of four results: a ConvertRequest, a request for
 * help, a request for the version, or a UsageError carrying the message to show. ParseCommandLine
 * registers every option with QCommandLineParser and then fills the request in a fixed order.
 * Preset values go in first, then each option actually given is laid over them, and last come the
 * checks that tie options together (the watched folder against paths and formats, and at least one
 * path). The helpers in the anonymous namespace read option text into a number or a format. They
 * return no value on anything they cannot read, and the caller turns that into a UsageError naming
 * the text.
 */
#include "cli/CommandLine.h"

#include "convert/FileNames.h"
#include "convert/OutputPlan.h"
#include "convert/Presets.h"

#include <QCommandLineParser>

#include <limits>
#include <optional>

namespace {

// Reads base-10 text and returns no value both when it does not parse and when it falls outside
// lowest..highest (inclusive). For example, "0" with lowest 1, or "abc", both give nullopt.
std::optional<int> WholeNumber(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Matching is exact and case-sensitive, so "JPG" or "Pdf" gives nullopt and is reported as an
// unknown format. The accepted names must stay the same as those listed in the format error
// message and in HelpText.
std::optional<OutputFormat> FormatNamed(const QString &name)
{
    if (name == QLatin1String("jpg"))
        return OutputFormat::Jpeg;
    if (name == QLatin1String("png"))
        return OutputFormat::Png;
    if (name == QLatin1String("pdf"))
        return OutputFormat::OnePdf;
    if (name == QLatin1String("pdf-each"))
        return OutputFormat::PdfEach;
    if (name == QLatin1String("webp"))
        return OutputFormat::Webp;
    if (name == QLatin1String("avif"))
        return OutputFormat::Avif;
    return std::nullopt;
}

// "N", "NK" or "NM" (either case): bytes, kilobytes of 1024 bytes or megabytes of 1024 KB.
std::optional<qint64> ByteCount(QString text)
{
    // The result is capped at 2^40 bytes. The check below compares value against kLargest / unit
    // instead of multiplying first, so the product can never pass the cap. For "2M": unit is
    // 1048576, the text chops to "2", 2 is at most 2^20, and the result is 2097152.
    constexpr qint64 kLargest = qint64(1) << 40;
    qint64 unit = 1;
    if (text.endsWith(QLatin1Char('K'), Qt::CaseInsensitive))
        unit = 1024;
    else if (text.endsWith(QLatin1Char('M'), Qt::CaseInsensitive))
        unit = 1024 * 1024;
    // The suffix is removed only when one was found. "K" alone chops to empty text, which fails to
    // parse. "-5" parses but is refused as negative. "0" is accepted and gives 0.
    if (unit != 1)
        text.chop(1);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value < 0 || value > kLargest / unit)
        return std::nullopt;
    return value * unit;
}

} // namespace

QString HelpText()
{
    // The defaults stated here (jpg, quality 90, EXIF and HDR kept, photo page size, Live mode
    // off) are the initial values of ConvertRequest, and every option name must match one
    // registered in ParseCommandLine. Change them together.
    return QStringLiteral("Usage: pixvane-convert [OPTION]... PATH...\n"
                          "Converts HEIF photos (.heic, .heif, .hif, .avif) to JPEG, PNG, WebP, AVIF or\n"
                          "PDF without opening a window. Each PATH is a photo or a folder; a folder gives\n"
                          "its photos (any letter case) in name order.\n"
                          "\n"
                          "      --preset NAME    start from a preset's settings; any option given beside\n"
                          "                       it wins over the preset's value. share: JPEG quality\n"
                          "                       85, longest side 2048, at most 2 MB, no location,\n"
                          "                       sRGB; best: JPEG quality 95, everything kept;\n"
                          "                       lossless: PNG; smallest: AVIF quality 60; print: one\n"
                          "                       PDF for all photos on A4 pages\n"
                          "  -f, --format FORMAT  jpg (default), png, webp, avif, pdf (one PDF for all\n"
                          "                       photos, named after the first) or pdf-each (one PDF\n"
                          "                       per photo)\n"
                          "      --page-size SIZE photo (default: each page the photo's size), a4 or\n"
                          "                       letter (the photo fitted inside a margin, landscape\n"
                          "                       pages for landscape photos), for the PDF formats\n"
                          "      --pdf-name NAME  the name of the one PDF (-f pdf), without path\n"
                          "  -q, --quality Q      JPEG, WebP or AVIF quality from 1 to 100 (default 90)\n"
                          "      --exif           keep the photos' EXIF data (default)\n"
                          "      --no-exif        leave the EXIF data out\n"
                          "      --no-location    keep the EXIF data but not where the photo was taken\n"
                          "                       (its GPS position); date, camera and exposure stay\n"
                          "      --srgb           turn the colours into sRGB and give the output the sRGB\n"
                          "                       profile, for viewers that ignore colour profiles\n"
                          "                       (default: the colours and profile as in the photo)\n"
                          "      --all-images     a file of several images (a burst, a collection, an\n"
                          "                       image sequence) gives every one of them, in the file's\n"
                          "                       order: NAME-1.jpg, NAME-2.jpg, ... or a page each in a\n"
                          "                       PDF (default: its main image alone, NAME.jpg)\n"
                          "      --depth          also write each photo's depth map, if it has one, as\n"
                          "                       NAME-depth.png (grey, 16 bits when the map has more\n"
                          "                       than 8), turned as the photo is\n"
                          "      --hdr            JPEGs of HDR photos (iPhone gain maps, PQ and HLG) keep the\n"
                          "                       HDR for HDR screens; other viewers show the usual JPEG\n"
                          "                       (default)\n"
                          "      --no-hdr         write every JPEG without HDR\n"
                          "      --max-size N     scale photos longer than N pixels on their longer side\n"
                          "                       down to N, keeping the aspect ratio (default: every\n"
                          "                       photo at its own size)\n"
                          "      --live MODE      what becomes of a Live Photo's video (a .MOV of the\n"
                          "                       photo's name beside it): off (default: the photo\n"
                          "                       only), keep (copied beside the output under the\n"
                          "                       output's name) or motion (one Motion Photo JPEG\n"
                          "                       holding the video as an MP4; with another picture\n"
                          "                       format the video is kept beside)\n"
                          "      --max-bytes N[K|M]  keep each JPEG, WebP or AVIF to at most N bytes\n"
                          "                       (K: 1024 bytes, M: 1024 K): the highest quality up to\n"
                          "                       -q that fits, and photos that do not fit even at\n"
                          "                       quality 30 scaled down until they do; 0: no limit\n"
                          "  -o, --output DIR     write into DIR, created if missing (default: beside\n"
                          "                       each photo)\n"
                          "  -j, --jobs N         convert N photos at once (default: the number of cores)\n"
                          "  -r, --recursive      also take the photos in the folders' sub-folders; with\n"
                          "                       -o, each goes into the same sub-folder of DIR\n"
                          "      --flat           with -r and -o, write every output straight into DIR\n"
                          "      --watch FOLDER   convert FOLDER's photos, then each photo that arrives or\n"
                          "                       changes there once its file has stopped growing, until\n"
                          "                       stopped; a photo is skipped when an output of its name\n"
                          "                       (or \"name (2)\", ...) carries its date, else it takes\n"
                          "                       the next free name (no PATH; not with -f pdf,\n"
                          "                       --all-images or --depth)\n"
                          "  -h, --help           show this help and exit\n"
                          "  -V, --version        show the version and exit\n"
                          "\n"
                          "Existing files of the same name are replaced. Progress and a summary go to\n"
                          "standard error.\n"
                          "\n"
                          "Exit status: 0 all photos converted, 1 some failed (each is named with its\n"
                          "reason), 2 wrong usage or bad input (nothing is converted). Ctrl-C finishes the\n"
                          "photos under way and starts no more (exit status 130).\n");
}

ParsedCommandLine ParseCommandLine(const QStringList &arguments, int defaultJobs)
{
    QCommandLineParser parser;
    // In this mode a single-dash word is a run of short options, so "-rh" reads as -r and -h. A
    // long name needs two dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Descriptions are left empty because the help shown is HelpText, not the parser's generated
    // help. Only the names and value names matter here.
    const QCommandLineOption preset(QStringLiteral("preset"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption format({QStringLiteral("f"), QStringLiteral("format")}, QString(),
                                    QStringLiteral("FORMAT"));
    const QCommandLineOption quality({QStringLiteral("q"), QStringLiteral("quality")}, QString(), QStringLiteral("Q"));
    const QCommandLineOption exif(QStringLiteral("exif"));
    const QCommandLineOption noExif(QStringLiteral("no-exif"));
    const QCommandLineOption noLocation(QStringLiteral("no-location"));
    const QCommandLineOption srgb(QStringLiteral("srgb"));
    const QCommandLineOption allImages(QStringLiteral("all-images"));
    const QCommandLineOption depth(QStringLiteral("depth"));
    const QCommandLineOption hdr(QStringLiteral("hdr"));
    const QCommandLineOption noHdr(QStringLiteral("no-hdr"));
    const QCommandLineOption pageSize(QStringLiteral("page-size"), QString(), QStringLiteral("SIZE"));
    const QCommandLineOption pdfName(QStringLiteral("pdf-name"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption maxSize(QStringLiteral("max-size"), QString(), QStringLiteral("N"));
    const QCommandLineOption maxBytes(QStringLiteral("max-bytes"), QString(), QStringLiteral("N"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("DIR"));
    const QCommandLineOption live(QStringLiteral("live"), QString(), QStringLiteral("MODE"));
    const QCommandLineOption jobs({QStringLiteral("j"), QStringLiteral("jobs")}, QString(), QStringLiteral("N"));
    const QCommandLineOption recursive(QStringList{QStringLiteral("r"), QStringLiteral("recursive")});
    const QCommandLineOption flat(QStringLiteral("flat"));
    const QCommandLineOption watch(QStringLiteral("watch"), QString(), QStringLiteral("FOLDER"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    // An option missing from this list makes parse() fail, and that becomes a UsageError carrying
    // the parser's message. The same happens for a value-taking option given without its value.
    parser.addOptions({preset, format,    quality, exif,     noExif,  noLocation, srgb,     hdr,
                       noHdr,  allImages, depth,   pageSize, pdfName, maxSize,    maxBytes, output,
                       jobs,   recursive, flat,    watch,    live,    help,       version});

    // The parser expects the program name first.
    if (!parser.parse(QStringList{QStringLiteral("pixvane-convert")} + arguments))
        return UsageError{parser.errorText()};
    // Help and version are decided before any value is checked. So "--help -q 500" shows the help
    // instead of a quality error, and help wins when both are given.
    if (parser.isSet(help))
        return ShowHelp{};
    if (parser.isSet(version))
        return ShowVersion{};

    ConvertRequest request;
    // The machine's default is clamped like an explicit -j: 0 cores gives 1 job, and 1000 gives
    // kMaxJobs.
    request.jobs = qBound(1, defaultJobs, kMaxJobs);
    // The preset's values first; every option given then sets its own value over them.
    if (parser.isSet(preset)) {
        // Like the options below, a repeated --preset counts with its last name.
        const QString name = parser.values(preset).constLast();
        const std::optional<Preset> chosen = PresetNamed(name);
        // PresetNamed can return Custom, but it is not a preset that can be asked for here, so it
        // gets the same error as an unknown name.
        if (!chosen || *chosen == Preset::Custom)
            return UsageError{
                QStringLiteral("unknown preset '%1' (use share, best, lossless, smallest or print)").arg(name)};
        // Only these eight settings come from the preset. HDR, page name, Live mode, jobs and the
        // folder options keep their defaults unless given. Because this block runs before the
        // option blocks, the position on the command line does not matter: "--quality 70 --preset
        // best" still ends with quality 70.
        const ConvertSettings values = PresetSettings(*chosen);
        request.format = values.format;
        request.quality = values.quality;
        request.keepExif = values.keepExif;
        request.removeLocation = values.removeLocation;
        request.toSrgb = values.toSrgb;
        request.maxSide = values.maxSide;
        request.maxBytes = values.maxBytes;
        request.pageSize = values.pageSize;
    }
    // An option given twice counts with its last value, so a script can append an override.
    if (parser.isSet(format)) {
        const QString name = parser.values(format).constLast();
        const std::optional<OutputFormat> chosen = FormatNamed(name);
        if (!chosen)
            return UsageError{
                QStringLiteral("unknown format '%1' (use jpg, png, webp, avif, pdf or pdf-each)").arg(name)};
        request.format = *chosen;
    }
    if (parser.isSet(quality)) {
        const QString text = parser.values(quality).constLast();
        const std::optional<int> value = WholeNumber(text, 1, 100);
        if (!value)
            return UsageError{QStringLiteral("quality must be a whole number from 1 to 100, not '%1'").arg(text)};
        request.quality = *value;
    }
    // optionNames() lists the options in the order they were typed, with repeats. Walking it lets
    // the later of each pair win: "--no-exif --exif" keeps EXIF, and "--hdr --no-hdr" drops HDR.
    // These override a preset's keepExif the same way.
    for (const QString &name : parser.optionNames()) {
        if (name == QLatin1String("exif"))
            request.keepExif = true;
        else if (name == QLatin1String("no-exif"))
            request.keepExif = false;
        else if (name == QLatin1String("hdr"))
            request.keepHdr = true;
        else if (name == QLatin1String("no-hdr"))
            request.keepHdr = false;
    }
    if (parser.isSet(maxSize)) {
        const QString text = parser.values(maxSize).constLast();
        // Any positive int is accepted. 0, which the request reads as "no scaling", cannot be
        // given here; it only arises from leaving the option out or from a preset.
        const std::optional<int> value = WholeNumber(text, 1, std::numeric_limits<int>::max());
        if (!value)
            return UsageError{QStringLiteral("the size must be a whole number of pixels from 1, not '%1'").arg(text)};
        request.maxSide = *value;
    }
    if (parser.isSet(maxBytes)) {
        const QString text = parser.values(maxBytes).constLast();
        // Unlike --max-size, 0 is accepted and means no limit. So "--preset share --max-bytes 0"
        // removes the preset's 2 MB limit while keeping its other values.
        const std::optional<qint64> value = ByteCount(text);
        if (!value)
            return UsageError{
                QStringLiteral("the largest file size must be a whole number with K or M or neither, not '%1'")
                    .arg(text)};
        request.maxBytes = *value;
    }
    if (parser.isSet(output)) {
        request.outputDir = parser.values(output).constLast();
        // The parser accepts an empty value such as -o "", so it is refused here rather than left
        // to mean "beside each photo".
        if (request.outputDir.isEmpty())
            return UsageError{QStringLiteral("the output folder name is empty")};
    }
    if (parser.isSet(jobs)) {
        const QString text = parser.values(jobs).constLast();
        // The same 1..kMaxJobs range as the clamp on the default. For example, "-j 300" is
        // refused, not clamped.
        const std::optional<int> value = WholeNumber(text, 1, kMaxJobs);
        if (!value)
            return UsageError{
                QStringLiteral("jobs must be a whole number from 1 to %1, not '%2'").arg(kMaxJobs).arg(text)};
        request.jobs = *value;
    }
    // These two only ever switch on. A preset that sets them, such as share, keeps them set
    // whatever else is given.
    if (parser.isSet(noLocation))
        request.removeLocation = true;
    if (parser.isSet(srgb))
        request.toSrgb = true;
    // No preset sets these, so they are assigned outright from the flags.
    request.allImages = parser.isSet(allImages);
    request.depthMap = parser.isSet(depth);
    if (parser.isSet(pageSize)) {
        const QString name = parser.values(pageSize).constLast();
        // Names are case-sensitive, like the formats. "A4" is refused.
        if (name == QLatin1String("photo"))
            request.pageSize = PageSize::Photo;
        else if (name == QLatin1String("a4"))
            request.pageSize = PageSize::A4;
        else if (name == QLatin1String("letter"))
            request.pageSize = PageSize::Letter;
        else
            return UsageError{QStringLiteral("unknown page size '%1' (use photo, a4 or letter)").arg(name)};
    }
    if (parser.isSet(pdfName)) {
        request.pdfName = parser.values(pdfName).constLast();
        // The name is checked whatever the format, so a --pdf-name that gives no file name is
        // refused even when no single PDF will be written.
        if (OnePdfStem(PathBytes(request.pdfName)).isEmpty())
            return UsageError{QStringLiteral("the PDF name '%1' gives no file name").arg(request.pdfName)};
    }
    if (parser.isSet(live)) {
        const QString name = parser.values(live).constLast();
        if (name == QLatin1String("off"))
            request.live = LiveMode::PhotoOnly;
        else if (name == QLatin1String("keep"))
            request.live = LiveMode::Keep;
        else if (name == QLatin1String("motion"))
            request.live = LiveMode::Motion;
        else
            return UsageError{QStringLiteral("unknown Live Photo mode '%1' (use off, keep or motion)").arg(name)};
    }
    request.recursive = parser.isSet(recursive);
    request.flat = parser.isSet(flat);
    request.paths = parser.positionalArguments();
    // These checks see the final format after the preset and -f. So "--preset print --watch DIR"
    // is refused because print gives one PDF, while adding "-f pdf-each" makes it pass.
    if (parser.isSet(watch)) {
        request.watch = parser.values(watch).constLast();
        if (request.watch.isEmpty())
            return UsageError{QStringLiteral("the watched folder name is empty")};
        if (!request.paths.isEmpty())
            return UsageError{QStringLiteral("--watch takes its folder alone, without other paths")};
        if (request.format == OutputFormat::OnePdf)
            return UsageError{QStringLiteral("--watch makes one output per photo: use -f pdf-each")};
        // A watched photo is skipped by its one output's date; extra files would need their own.
        if (request.allImages || request.depthMap)
            return UsageError{QStringLiteral("--watch makes one output per photo: not with --all-images or --depth")};
        // A watch request returns before the paths check below, since it has no paths. The output
        // folder, recursive and flat settings it carries stay as parsed.
        return request;
    }
    if (request.paths.isEmpty())
        return UsageError{QStringLiteral("no photo or folder given")};
    // Each positional argument is checked, so one empty argument among several stops the whole run
    // before anything is converted.
    for (const QString &path : request.paths) {
        if (path.isEmpty())
            return UsageError{QStringLiteral("an empty path was given")};
    }
    return request;
}
