// Times the decoder library against libheif's heif-convert on real photos: every run is
// a fresh process, so its wall time includes start-up and its peak resident memory is
// the kernel's own count (wait4's ru_maxrss).
//
//   decode-bench [--runs N] [--quality Q] [--data DIR] [--large] [--png] [--made] [--max-size N]
//                [--srgb] [--command-line] [--hdr] [photo ...]
//
// Photos are paths relative to DIR or absolute; without any, the 12-megapixel phone photos
// of the test set, one photo of each other kind (10-bit, 4:2:2, one image, tiny) and the made
// kinds the test set lacks (see bench-fixtures: one image from a video encoder, a PQ HDR
// camera photo, an AVIF), which are made on the first run beside this
// program (made-photos/). With --made, only the made kinds. DIR defaults to
// shared/testdata/heic found beside the project, from the working folder or from where this program lies. With --png
// both write PNG files, and the file sizes are compared as well. With --max-size N it times
// instead what a longest side of N costs: the conversion core (convert-photo) with and without
// it, alternating, and the extra time as a share of the conversion's own; --srgb does the same
// for the colours turned into sRGB (with --max-size, at that longest side). With --command-line
// it times the stand-ins of the kinds that lose most easily (one 1440 x 960 image, a 300 x 200
// photo, 4:4:4, 10-bit and 4:2:0 AVIF, a 12 MP phone photo) through the library
// (corvex-convert) and through pixvane-convert itself, against heif-convert and, for AVIF,
// avifdec, in turn; each ratio is taken run by run and given as min / median / max. With
// --hdr it times what keeping the gain map costs: the conversion core (convert-photo) with
// Keep HDR off and on, alternating, on the photos with gain maps (by default the iPhone one
// libheif reads), the extra time as a share of the conversion's own, and the file sizes.
#include <libheif/heif.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char *const kTwelveMegapixelPhotos[] = {
    "immich/IMG_2682.heic", // iPhone 7
    "metadata-extractor/IMG_1034.heic", // iPhone 8
    "pillow_heif/arrow.heic", // iPhone 8 Plus
    "metadata-extractor/Issue_263_dotnet.heic", // iPhone XR
    "metadata-extractor/IMG_2927.HEIC", // iPhone 11 Pro
    "exifr/heic-iphone.heic", // iPhone
    "pillow_heif/pug.heic", // iPhone 13 Pro
    "libvips/Example1.heic", // iPhone, EXIF orientation only
    "metadata-extractor/Issue_487.heic", // Samsung SM-G975F
    "immich/samsung-one-ui-6.heic", // Samsung SM-S906U
    "libvips/oneplus-heic.heic", // OnePlus
};
// One of each other kind of photo, which the direct phone-photo path does not cover.
const char *const kOtherKinds[] = {
    "pillow_heif/10bit.heic", // 10-bit 4:2:0, 639 x 480
    "pillow_heif/cat.hif", // 10-bit 4:2:2 camera photo, 12 MP grid
    "libheif/example.heic", // one image, no grid, 1280 x 854
    "libheif/colors-no-alpha.heic", // tiny, 64 x 64
};
// Made by bench-fixtures, from a phone photo of the test set.
const char *const kMadeKinds[] = {
    "x265-scaling-lists-1440x960.heic", // 8 bits, one image, a thumbnail, no colour box, limited range
    "pq-422-2400x1600.hif", // 10-bit 4:2:2 PQ HDR, as HDR cameras save
    "aom-q70-4032x3024.avif", // AV1, libheif's encoder at quality 70
    "aom-444-4032x3024.avif", // AV1 4:4:4
    "aom-10bit-4032x3024.avif", // AV1, 10 bits 4:2:2
    "single-1440x960.heic", // one image, full range
    "tiny-300x200.heic", // 0.06 MP
};
// The photos --command-line times by default.
const char *const kStandIns[] = {
    "single-1440x960.heic",   "tiny-300x200.heic",    "aom-444-4032x3024.avif",       "aom-10bit-4032x3024.avif",
    "aom-q70-4032x3024.avif", "immich/IMG_2682.heic", "libheif/colors-no-alpha.heic",
};
const char *const kLargePhoto = "pillow_heif/200MP.heic";

constexpr double kGoal = 0.80;
constexpr double kFloorGoal = 1.25;
constexpr double kPngTimeGoal = 0.40;
constexpr double kPngSizeGoal = 1.10;
constexpr double kScalingGoal = 0.15;

struct Run
{
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user + system
    long peakKiB = 0;
};

// Runs the command with its output silenced and waits for it.
Run RunProcess(const std::vector<std::string> &command)
{
    std::vector<char *> arguments;
    for (const std::string &argument : command)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);

    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                     + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Megapixels(const fs::path &photo)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_file(context.get(), photo.c_str(), nullptr).code != heif_error_Ok)
        return 0;
    heif_image_handle *raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return 0;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(raw, heif_image_handle_release);
    return double(heif_image_handle_get_width(handle.get())) * heif_image_handle_get_height(handle.get()) / 1e6;
}

// The shared photo folder: ../shared/testdata/heic from the working folder (the project
// root), else shared/testdata/heic in a folder above this program's own.
fs::path DefaultDataFolder()
{
    const fs::path relative = "shared/testdata/heic";
    if (fs::is_directory(fs::path("..") / relative))
        return fs::path("..") / relative;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    for (fs::path folder = self.parent_path(); !error && folder.has_relative_path(); folder = folder.parent_path()) {
        if (fs::is_directory(folder / relative))
            return folder / relative;
    }
    return fs::path("..") / relative;
}

long FileSize(const fs::path &path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : long(size);
}

void ClearFolder(const fs::path &folder)
{
    std::error_code ignored;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ignored))
        fs::remove(entry.path(), ignored);
}

struct Measured
{
    std::vector<double> seconds;
    long peakKiB = 0;
    int failures = 0;

    void add(const Run &run)
    {
        if (!run.ok) {
            ++failures;
            return;
        }
        seconds.push_back(run.seconds);
        peakKiB = std::max(peakKiB, run.peakKiB);
    }
};

int Usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--quality Q] [--data DIR] [--large] [--png] [--made] [--max-size N] [--srgb] "
                 "[--command-line] [--hdr] [photo ...]\n",
                 program);
    return 2;
}

bool IsMadeKind(const std::string &name)
{
    return std::find_if(std::begin(kMadeKinds), std::end(kMadeKinds), [&](const char *kind) { return name == kind; })
           != std::end(kMadeKinds);
}

// Where the photos named on the command line or in the lists above lie.
struct PhotoFolders
{
    fs::path data;
    fs::path made;

    fs::path pathOf(const std::string &name) const
    {
        if (fs::path(name).is_absolute())
            return name;
        return (IsMadeKind(name) ? made : data) / name;
    }
};

// The made kinds, made by bench-fixtures beside this program unless they are there.
bool MakeFixtures(const fs::path &folder)
{
    bool present = true;
    for (const char *name : kMadeKinds)
        present = present && fs::exists(folder / name);
    if (present)
        return true;
    std::error_code error;
    const fs::path maker = fs::read_symlink("/proc/self/exe", error).parent_path() / "bench-fixtures";
    std::printf("making the photos of the made kinds in %s ...\n", folder.c_str());
    std::fflush(stdout);
    if (error || !RunProcess({maker.string(), folder.string()}).ok) {
        std::fprintf(stderr, "bench-fixtures could not make them; run it by hand to see why\n");
        return false;
    }
    return true;
}

bool IsTwelveMegapixelPhone(const std::string &name)
{
    return std::find_if(std::begin(kTwelveMegapixelPhotos), std::end(kTwelveMegapixelPhotos),
                        [&](const char *phone) { return name == phone; })
           != std::end(kTwelveMegapixelPhotos);
}

// Each photo through the conversion core as it is and with an option (maxSide, or with
// toSrgb the colours in sRGB at maxSide against maxSide alone), alternating.
int MeasureOption(const std::vector<std::string> &photos, const PhotoFolders &folders, const fs::path &outputFolder,
                  int runs, int quality, int maxSide, bool toSrgb, bool png)
{
    std::error_code error;
    const fs::path convertPhoto = fs::read_symlink("/proc/self/exe", error).parent_path() / "convert-photo";
    if (error || !fs::exists(convertPhoto)) {
        std::fprintf(stderr, "convert-photo not found beside this program\n");
        return 1;
    }
    const std::string output = (outputFolder / (png ? "photo.png" : "photo.jpg")).string();
    const char *option = toSrgb ? "sRGB" : "scaled";
    std::printf("%s, longest side %d%s, %d runs each (after one warm-up run), median wall time, peak RSS\n\n",
                png ? "PNG" : ("JPEG quality " + std::to_string(quality)).c_str(), maxSide,
                toSrgb ? ", colours in sRGB or as in the photo" : "", runs);
    std::printf("%-42s %6s %9s %8s s %6s %9s %8s MiB\n", "photo", "MP", "plain s", option, "extra", "plain MiB",
                option);
    double worstExtra = 0;
    bool anyFailure = false;
    int twelveMegapixelCount = 0;
    for (const std::string &name : photos) {
        const fs::path photo = folders.pathOf(name);
        const auto command = [&](bool withOption) {
            std::vector<std::string> arguments{convertPhoto.string(), photo.string(), output, std::to_string(quality),
                                               std::to_string(withOption || toSrgb ? maxSide : 0)};
            if (withOption && toSrgb)
                arguments.push_back("srgb");
            return arguments;
        };
        Measured plainRuns;
        Measured scaledRuns;
        for (int round = 0; round <= runs; ++round) {
            const Run plain = RunProcess(command(false));
            ClearFolder(outputFolder);
            const Run scaled = RunProcess(command(true));
            ClearFolder(outputFolder);
            if (round == 0)
                continue;
            plainRuns.add(plain);
            scaledRuns.add(scaled);
        }
        const double megapixels = Megapixels(photo);
        if (plainRuns.seconds.empty() || scaledRuns.seconds.empty()) {
            std::printf("%-42s %6.1f failed\n", name.c_str(), megapixels);
            anyFailure = true;
            continue;
        }
        const double plainTime = Median(plainRuns.seconds);
        const double scaledTime = Median(scaledRuns.seconds);
        const double extra = (scaledTime - plainTime) / plainTime;
        std::printf("%-42s %6.1f %9.3f %9.3f %6.2f %9.1f %9.1f\n", name.c_str(), megapixels, plainTime, scaledTime,
                    extra, plainRuns.peakKiB / 1024.0, scaledRuns.peakKiB / 1024.0);
        std::fflush(stdout);
        if (IsTwelveMegapixelPhone(name)) {
            ++twelveMegapixelCount;
            worstExtra = std::max(worstExtra, extra);
        }
    }
    if (twelveMegapixelCount > 0)
        std::printf("\n12 MP photos: worst extra time for %s %.2f of the conversion's; goal <= %.2f: %s\n",
                    toSrgb ? "the colours in sRGB" : "the longest side", worstExtra, kScalingGoal,
                    worstExtra <= kScalingGoal ? "met" : "NOT met");
    return anyFailure ? 1 : 0;
}

// Photos with a gain map, for --hdr: an iPhone 13 Pro's that libheif reads, and the 'tmap'
// photos of an iPhone 15 Pro and 16 (files libheif refuses) and a Samsung S25 Ultra.
const char *const kGainMapPhotos[] = {"pillow_heif/pug.heic", "crabbyavif/yuv420_image_with_yuv400_gainmap.heic",
                                      "libvips/apple-heic-gainmap.heic", "pillow_heif/aux_YCbCr.heic"};
constexpr double kGainMapGoal = 0.15;

// Each photo through the conversion core with and without its gain map, alternating.
int MeasureGainMap(const std::vector<std::string> &photos, const PhotoFolders &folders, const fs::path &outputFolder,
                   int runs, int quality, int maxSide)
{
    std::error_code error;
    const fs::path convertPhoto = fs::read_symlink("/proc/self/exe", error).parent_path() / "convert-photo";
    if (error || !fs::exists(convertPhoto)) {
        std::fprintf(stderr, "convert-photo not found beside this program\n");
        return 1;
    }
    const std::string output = (outputFolder / "photo.jpg").string();
    std::printf("JPEG quality %d, longest side %d, %d runs each (after one warm-up run), median wall time (min..max), "
                "peak RSS, file size\n\n",
                quality, maxSide, runs);
    std::printf("%-30s %6s %20s %20s %6s %8s %8s %8s %8s\n", "photo", "MP", "plain s", "HDR s", "extra", "plain MiB",
                "HDR MiB", "plain MB", "HDR MB");
    double worstExtra = 0;
    bool anyFailure = false;
    for (const std::string &name : photos) {
        const fs::path photo = folders.pathOf(name);
        const auto command = [&](const char *hdr) {
            return std::vector<std::string>{convertPhoto.string(),   photo.string(),          output,
                                            std::to_string(quality), std::to_string(maxSide), hdr};
        };
        Measured plainRuns;
        Measured hdrRuns;
        double plainBytes = 0, hdrBytes = 0;
        for (int round = 0; round <= runs; ++round) {
            const Run plain = RunProcess(command("no-hdr"));
            plainBytes = double(fs::file_size(output, error));
            ClearFolder(outputFolder);
            const Run hdr = RunProcess(command("hdr"));
            hdrBytes = double(fs::file_size(output, error));
            ClearFolder(outputFolder);
            if (round == 0)
                continue;
            plainRuns.add(plain);
            hdrRuns.add(hdr);
        }
        const double megapixels = Megapixels(photo);
        if (plainRuns.seconds.empty() || hdrRuns.seconds.empty()) {
            std::printf("%-30s %6.1f failed\n", name.c_str(), megapixels);
            anyFailure = true;
            continue;
        }
        const auto spread = [](const std::vector<double> &values) {
            char text[64];
            std::snprintf(text, sizeof text, "%.3f (%.3f..%.3f)", Median(values),
                          *std::min_element(values.begin(), values.end()),
                          *std::max_element(values.begin(), values.end()));
            return std::string(text);
        };
        const double extra = (Median(hdrRuns.seconds) - Median(plainRuns.seconds)) / Median(plainRuns.seconds);
        std::printf("%-30s %6.1f %20s %20s %6.2f %8.1f %8.1f %8.2f %8.2f\n", name.c_str(), megapixels,
                    spread(plainRuns.seconds).c_str(), spread(hdrRuns.seconds).c_str(), extra,
                    plainRuns.peakKiB / 1024.0, hdrRuns.peakKiB / 1024.0, plainBytes / 1e6, hdrBytes / 1e6);
        std::fflush(stdout);
        worstExtra = std::max(worstExtra, extra);
    }
    std::printf("\nworst extra time for the gain map %.2f of the conversion's; goal <= %.2f: %s\n", worstExtra,
                kGainMapGoal, worstExtra <= kGainMapGoal ? "met" : "NOT met");
    return anyFailure ? 1 : 0;
}

// Paired ratios of two commands' runs, round by round.
struct Ratios
{
    std::vector<double> time, cpu, memory;

    void add(const Run &a, const Run &b)
    {
        if (!a.ok || !b.ok || b.seconds <= 0 || b.peakKiB <= 0)
            return;
        time.push_back(a.seconds / b.seconds);
        if (b.cpuSeconds > 0)
            cpu.push_back(a.cpuSeconds / b.cpuSeconds);
        memory.push_back(double(a.peakKiB) / double(b.peakKiB));
    }
};

std::string Spread(const std::vector<double> &values)
{
    if (values.empty())
        return "        -          ";
    char text[64];
    std::snprintf(text, sizeof text, "%4.2f/%4.2f/%4.2f", *std::min_element(values.begin(), values.end()),
                  Median(values), *std::max_element(values.begin(), values.end()));
    return text;
}

bool IsAvif(const std::string &name)
{
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".avif") == 0;
}

// Each photo through the library, pixvane-convert, heif-convert and (AVIF) avifdec, in turn.
int MeasureCommandLine(const std::vector<std::string> &photos, const PhotoFolders &folders,
                       const fs::path &outputFolder, int runs, int quality)
{
    std::error_code error;
    const fs::path here = fs::read_symlink("/proc/self/exe", error).parent_path();
    const fs::path corvexConvert = here / "corvex-convert";
    const fs::path commandLine = here / "pixvane-convert";
    if (error || !fs::exists(commandLine) || !fs::exists(corvexConvert)) {
        std::fprintf(stderr, "pixvane-convert or corvex-convert not found beside this program\n");
        return 1;
    }
    const bool withAvifdec = RunProcess({"avifdec", "--version"}).ok;
    const std::string q = std::to_string(quality);
    std::printf("JPEG quality %d, %d paired runs each (after one warm-up run); times and peaks are medians and\n"
                "maxima, ratios min/median/max of the runs paired round by round (cpu: user + system time,\n"
                "steadier than wall time on a busy machine); lib = corvex-convert, cli = pixvane-convert,\n"
                "heif = heif-convert%s\n\n",
                quality, runs, withAvifdec ? ", avif = avifdec" : " (avifdec not found)");
    std::printf("%-30s %5s %7s %7s %7s %7s %6s %6s %6s %6s  %-14s %-14s %-14s %-14s %-14s %-14s %-14s\n", "photo", "MP",
                "lib s", "cli s", "heif s", "avif s", "lib M", "cli M", "heif M", "avif M", "lib/heif time",
                "cli/heif time", "cli/heif cpu", "cli/heif mem", "cli/avif time", "cli/avif cpu", "cli/avif mem");
    bool anyFailure = false;
    for (const std::string &name : photos) {
        const fs::path photo = folders.pathOf(name);
        if (!fs::exists(photo)) {
            std::printf("%-30s missing\n", name.c_str());
            anyFailure = true;
            continue;
        }
        const bool avif = withAvifdec && IsAvif(name);
        const std::string out = (outputFolder / "out.jpg").string();
        const std::vector<std::string> library = {corvexConvert.string(), photo.string(), out, q};
        const std::vector<std::string> cli = {commandLine.string(),  "-q",          q, "-o",
                                              outputFolder.string(), photo.string()};
        const std::vector<std::string> heif = {"heif-convert", "-q", q, photo.string(), out};
        const std::vector<std::string> avifdec = {"avifdec", "-q", q, photo.string(), out};
        Measured libraryRuns, cliRuns, heifRuns, avifRuns;
        Ratios libraryToHeif, cliToHeif, cliToAvif;
        for (int round = 0; round <= runs; ++round) {
            const auto timed = [&](const std::vector<std::string> &command) {
                const Run run = RunProcess(command);
                ClearFolder(outputFolder);
                return run;
            };
            const Run l = timed(library);
            const Run c = timed(cli);
            const Run h = timed(heif);
            const Run a = avif ? timed(avifdec) : Run{};
            if (round == 0)
                continue;
            libraryRuns.add(l);
            cliRuns.add(c);
            heifRuns.add(h);
            libraryToHeif.add(l, h);
            cliToHeif.add(c, h);
            if (avif) {
                avifRuns.add(a);
                cliToAvif.add(c, a);
            }
        }
        const auto seconds = [](const Measured &m) { return m.seconds.empty() ? 0.0 : Median(m.seconds); };
        std::printf("%-30s %5.2f %7.3f %7.3f %7.3f %7.3f %6.1f %6.1f %6.1f %6.1f  %-14s %-14s %-14s %-14s %-14s %-14s "
                    "%-14s\n",
                    name.size() > 30 ? name.substr(name.size() - 30).c_str() : name.c_str(), Megapixels(photo),
                    seconds(libraryRuns), seconds(cliRuns), seconds(heifRuns), seconds(avifRuns),
                    libraryRuns.peakKiB / 1024.0, cliRuns.peakKiB / 1024.0, heifRuns.peakKiB / 1024.0,
                    avifRuns.peakKiB / 1024.0, Spread(libraryToHeif.time).c_str(), Spread(cliToHeif.time).c_str(),
                    Spread(cliToHeif.cpu).c_str(), Spread(cliToHeif.memory).c_str(), Spread(cliToAvif.time).c_str(),
                    Spread(cliToAvif.cpu).c_str(), Spread(cliToAvif.memory).c_str());
        std::fflush(stdout);
        anyFailure = anyFailure || libraryRuns.failures + cliRuns.failures + heifRuns.failures + avifRuns.failures > 0;
    }
    return anyFailure ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    int quality = 90;
    fs::path dataFolder = DefaultDataFolder();
    bool large = false;
    bool png = false;
    bool madeOnly = false;
    int maxSide = 0;
    bool commandLine = false;
    bool toSrgb = false;
    bool gainMap = false;
    std::vector<std::string> photos;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        const bool hasValue = index + 1 < argc;
        if (argument == "--runs" && hasValue)
            runs = std::max(1, std::atoi(argv[++index]));
        else if (argument == "--quality" && hasValue)
            quality = std::clamp(std::atoi(argv[++index]), 1, 100);
        else if (argument == "--data" && hasValue)
            dataFolder = argv[++index];
        else if (argument == "--large")
            large = true;
        else if (argument == "--png")
            png = true;
        else if (argument == "--made")
            madeOnly = true;
        else if (argument == "--max-size" && hasValue)
            maxSide = std::max(1, std::atoi(argv[++index]));
        else if (argument == "--command-line")
            commandLine = true;
        else if (argument == "--srgb")
            toSrgb = true;
        else if (argument == "--hdr")
            gainMap = true;
        else if (argument.rfind("--", 0) == 0)
            return Usage(argv[0]);
        else
            photos.push_back(argument);
    }
    const bool defaultSet = photos.empty();
    if (gainMap) {
        if (defaultSet)
            photos.assign(std::begin(kGainMapPhotos), std::end(kGainMapPhotos));
        char folderTemplate[] = "/tmp/decode-bench-XXXXXX";
        if (!mkdtemp(folderTemplate)) {
            std::perror("mkdtemp");
            return 1;
        }
        std::error_code error;
        const PhotoFolders folders{dataFolder, {}};
        const int result = MeasureGainMap(photos, folders, folderTemplate, runs, quality, maxSide);
        fs::remove_all(folderTemplate, error);
        return result;
    }
    if (defaultSet && commandLine) {
        photos.assign(std::begin(kStandIns), std::end(kStandIns));
    } else if (defaultSet && !madeOnly) {
        photos.assign(std::begin(kTwelveMegapixelPhotos), std::end(kTwelveMegapixelPhotos));
        photos.insert(photos.end(), std::begin(kOtherKinds), std::end(kOtherKinds));
    }
    if ((defaultSet && !commandLine) || madeOnly)
        photos.insert(photos.end(), std::begin(kMadeKinds), std::end(kMadeKinds));
    if (large)
        photos.push_back(kLargePhoto);

    std::error_code error;
    const fs::path corvexConvert = fs::read_symlink("/proc/self/exe", error).parent_path() / "corvex-convert";
    if (error || !fs::exists(corvexConvert)) {
        std::fprintf(stderr, "corvex-convert not found beside this program\n");
        return 1;
    }
    char folderTemplate[] = "/tmp/decode-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path outputFolder = folderTemplate;
    const PhotoFolders folders{dataFolder, corvexConvert.parent_path() / "made-photos"};
    if (std::any_of(photos.begin(), photos.end(), IsMadeKind) && !MakeFixtures(folders.made)) {
        fs::remove_all(outputFolder, error);
        return 1;
    }
    if (commandLine) {
        const int result = MeasureCommandLine(photos, folders, outputFolder, runs, quality);
        fs::remove_all(outputFolder, error);
        return result;
    }
    if (maxSide > 0 || toSrgb) {
        const int result = MeasureOption(photos, folders, outputFolder, runs, quality, maxSide, toSrgb, png);
        fs::remove_all(outputFolder, error);
        return result;
    }
    const std::string quality_ = std::to_string(quality);

    const std::string extension = png ? ".png" : ".jpg";
    if (png)
        std::printf("PNG, %d runs each (after one warm-up run), median wall time, peak RSS, file size\n\n", runs);
    else
        std::printf("quality %d, %d runs each (after one warm-up run), median wall time, peak RSS\n\n", quality, runs);
    std::printf("%-42s %6s %9s %9s %6s %9s %9s %6s%s\n", "photo", "MP", "ours s", "heif s", "ratio", "ours MiB",
                "heif MiB", "ratio", png ? "   ours MB   heif MB  ratio" : "   floor s  ours/floor");
    double worstFloor = 0;
    double worstSize = 0;
    double worstAnyTime = 0;
    double worstAnyMemory = 0;
    int measured = 0;
    double worstTime = 0;
    double worstMemory = 0;
    int twelveMegapixelCount = 0;
    bool anyFailure = false;
    double worstMadeTime = 0;
    double worstMadeMemory = 0;
    for (const std::string &name : photos) {
        const fs::path photo = folders.pathOf(name);
        if (!fs::exists(photo)) {
            std::printf("%-42s missing\n", name.c_str());
            anyFailure = true;
            continue;
        }
        const std::string ourOutput = (outputFolder / ("ours" + extension)).string();
        const std::string theirOutput = (outputFolder / ("heif-convert" + extension)).string();
        const std::vector<std::string> ours = {corvexConvert.string(), photo.string(), ourOutput, quality_};
        const std::vector<std::string> theirs = {"heif-convert", "-q", quality_, photo.string(), theirOutput};
        const std::vector<std::string> floor = {corvexConvert.string(), "--floor", photo.string()};
        // The floor, decoding the tiles alone, for the phone photos the direct decoder reads.
        const bool withFloor = !png && IsTwelveMegapixelPhone(name);

        Measured ourRuns;
        Measured theirRuns;
        Measured floorRuns;
        long ourSize = 0;
        long theirSize = 0;
        // Alternating runs share whatever else the machine is doing at the time.
        for (int round = 0; round <= runs; ++round) {
            const Run ourRun = RunProcess(ours);
            ourSize = FileSize(ourOutput);
            ClearFolder(outputFolder);
            const Run theirRun = RunProcess(theirs);
            // heif-convert numbers its files when a photo holds several top-level images.
            theirSize = FileSize(theirOutput);
            if (theirSize == 0)
                theirSize = FileSize(outputFolder / ("heif-convert-1" + extension));
            ClearFolder(outputFolder);
            const Run floorRun = withFloor ? RunProcess(floor) : Run{};
            if (round == 0)
                continue;
            ourRuns.add(ourRun);
            theirRuns.add(theirRun);
            if (withFloor)
                floorRuns.add(floorRun);
        }
        const double megapixels = Megapixels(photo);
        if (ourRuns.seconds.empty() || theirRuns.seconds.empty()) {
            std::printf("%-42s %6.1f failed (ours %d, heif-convert %d failures)\n", name.c_str(), megapixels,
                        ourRuns.failures, theirRuns.failures);
            anyFailure = true;
            continue;
        }
        const double ourTime = Median(ourRuns.seconds);
        const double theirTime = Median(theirRuns.seconds);
        const double timeRatio = ourTime / theirTime;
        const double memoryRatio = double(ourRuns.peakKiB) / double(theirRuns.peakKiB);
        const double sizeRatio = theirSize > 0 ? double(ourSize) / double(theirSize) : 0; // 0: not known
        std::printf("%-42s %6.1f %9.3f %9.3f %6.2f %9.1f %9.1f %6.2f", name.c_str(), megapixels, ourTime, theirTime,
                    timeRatio, ourRuns.peakKiB / 1024.0, theirRuns.peakKiB / 1024.0, memoryRatio);
        if (png)
            std::printf(" %9.2f %9.2f %6.2f", ourSize / 1e6, theirSize / 1e6, sizeRatio);
        const double floorRatio = floorRuns.seconds.empty() ? 0 : ourTime / Median(floorRuns.seconds);
        if (!floorRuns.seconds.empty()) {
            std::printf(" %9.3f %6.2f", Median(floorRuns.seconds), floorRatio);
            worstFloor = std::max(worstFloor, floorRatio);
        }
        std::printf("%s\n", ourRuns.failures + theirRuns.failures ? "  (some runs failed)" : "");
        ++measured;
        worstAnyTime = std::max(worstAnyTime, timeRatio);
        worstAnyMemory = std::max(worstAnyMemory, memoryRatio);
        if (IsMadeKind(name)) {
            worstMadeTime = std::max(worstMadeTime, timeRatio);
            worstMadeMemory = std::max(worstMadeMemory, memoryRatio);
        }
        const bool otherKind =
            IsMadeKind(name) || std::find_if(std::begin(kOtherKinds), std::end(kOtherKinds), [&](const char *kind) {
                                    return name == kind;
                                }) != std::end(kOtherKinds);
        if (!otherKind && megapixels >= 10 && megapixels <= 14) {
            ++twelveMegapixelCount;
            worstTime = std::max(worstTime, timeRatio);
            worstMemory = std::max(worstMemory, memoryRatio);
            worstSize = std::max(worstSize, sizeRatio);
        }
        std::fflush(stdout);
    }
    fs::remove_all(outputFolder, error);

    if (twelveMegapixelCount > 0 && png) {
        const bool met = worstTime <= kPngTimeGoal && worstSize <= kPngSizeGoal;
        std::printf(
            "\n12 MP photos to PNG: worst time ratio %.2f (goal <= %.2f), worst size ratio %.2f (goal <= %.2f): %s\n",
            worstTime, kPngTimeGoal, worstSize, kPngSizeGoal, met ? "met" : "NOT met");
    } else if (twelveMegapixelCount > 0) {
        const bool met = worstTime <= kGoal && worstMemory <= kGoal;
        std::printf("\n12 MP photos: worst time ratio %.2f, worst memory ratio %.2f; goal <= %.2f for both: %s\n",
                    worstTime, worstMemory, kGoal, met ? "met" : "NOT met");
    }
    if (worstFloor > 0)
        std::printf("12 MP photos against the floor (tiles decoded alone): worst %.2f; goal <= %.2f: %s\n", worstFloor,
                    kFloorGoal, worstFloor <= kFloorGoal ? "met" : "NOT met");
    // The made kinds are held to heif-convert's time at 0.8 and to no more than its memory.
    if (worstMadeTime > 0 && !png)
        std::printf("made kinds: worst time ratio %.2f (goal <= %.2f), worst memory ratio %.2f (goal <= 1): %s\n",
                    worstMadeTime, kGoal, worstMadeMemory,
                    worstMadeTime <= kGoal && worstMadeMemory <= 1.0 ? "met" : "NOT met");
    if (measured > 1 && !png)
        std::printf("every photo: worst time ratio %.2f, worst memory ratio %.2f; goal <= %.2f for both: %s\n",
                    worstAnyTime, worstAnyMemory, kGoal,
                    worstAnyTime <= kGoal && worstAnyMemory <= kGoal ? "met" : "NOT met");
    return anyFailure ? 1 : 0;
}
