/*
 * Drives the corvex conversion library end to end through its C API: HEIC photos go to a JPEG
 * file, a PNG file or a JPEG in memory. Each output is read back with libjpeg-turbo, libpng, Qt
 * colour management and ExifTool, then compared with libheif's own decode, with a plain
 * libjpeg-turbo encode, or with fixtures written on the fly. initTestCase takes libheif's
 * reference decode of one photo before it creates the shared handle. init gives every test a fresh
 * temporary folder and switches EXIF back on. The anonymous-namespace helpers build EXIF blocks,
 * pictures, HDR light and mounts, and the libavcodec check must run before any other test.
 */
#include "corvex/api/corvex.h"
#include "corvex/picture/ToneMap.h"

#include "HdrLight.h"
#include "HeicFixture.h"
#include "JpegReadBack.h"
#include "PngReadBack.h"
#include "X265ScalingList.h"
#include "tests/support/ExifTool.h"
#include "tests/support/HdrCopy.h"
#include "tests/support/TestPhotos.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Root of the shared test photos. Every photo name in the data tables is relative to it.
const QString kPhotos = kTestPhotos;

// Paths in Qt's local file-name encoding, as the C API and the C reader helpers take them.
std::string Local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Adds sample i to channel i % 3 and divides by the pixel count. It expects packed RGB whose size
// is a multiple of 3.
std::array<double, 3> ChannelMeans(const std::vector<uint8_t> &rgb)
{
    std::array<double, 3> sums{};
    for (size_t i = 0; i < rgb.size(); ++i)
        sums[i % 3] += rgb[i];
    for (double &s : sums)
        s /= double(rgb.size() / 3);
    return sums;
}

// A little-endian TIFF EXIF block: IFD0 with Make, `fillers` more SHORT entries and the
// EXIF directory, which holds DateTimeOriginal and a `bigTag` value of `bigSize` bytes;
// IFD1 points at an 8 KB thumbnail.
std::vector<uint8_t> MakeExif(uint16_t bigTag, uint32_t bigSize, int fillers)
{
    std::vector<uint8_t> out;
    auto u16 = [&out](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    auto patch32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    // TIFF header: "II" for little-endian, magic 42, and IFD0 at offset 8, straight after it.
    out = {'I', 'I', 42, 0};
    u32(8);
    u16(uint32_t(2 + fillers));
    // Each directory entry is tag (2), type (2), count (4) and value or offset (4), so the offset
    // field lies 8 bytes into the entry. Its position is remembered here and patched once the
    // data's place is known.
    const size_t makeAt = out.size() + 8;
    // Make, ASCII, 8 bytes, later pointed at "Fixture" plus its NUL, which is exactly 8 bytes.
    entry(0x010F, 2, 8, 0);
    for (int i = 0; i < fillers; ++i)
        entry(uint16_t(0x2000 + i), 3, 1, 7);
    const size_t exifPointerAt = out.size() + 8;
    entry(0x8769, 4, 1, 0);
    // IFD0's next-directory offset. It is patched last to point at IFD1, after the EXIF
    // directory's data.
    const size_t nextAt = out.size();
    u32(0);
    patch32(makeAt, uint32_t(out.size()));
    out.insert(out.end(), {'F', 'i', 'x', 't', 'u', 'r', 'e', 0});
    patch32(exifPointerAt, uint32_t(out.size()));
    // The EXIF sub-directory with two entries: DateTimeOriginal (20 ASCII bytes including the NUL)
    // and the big UNDEFINED value.
    u16(2);
    const size_t takenAt = out.size() + 8;
    entry(0x9003, 2, 20, 0);
    const size_t bigAt = out.size() + 8;
    entry(bigTag, 7, bigSize, 0);
    u32(0);
    patch32(takenAt, uint32_t(out.size()));
    for (char c : std::string("2021:02:03 04:05:06"))
        out.push_back(uint8_t(c));
    out.push_back(0);
    patch32(bigAt, uint32_t(out.size()));
    // The big value is bigSize bytes of 0x5a. With no fillers and bigSize 2000, the whole block is
    // 10 318 bytes: 8 header, 30 IFD0, 8 Make, 30 EXIF directory, 20 date, 2000 big value, 30 IFD1
    // and 8192 thumbnail.
    out.resize(out.size() + bigSize, 0x5a);
    patch32(nextAt, uint32_t(out.size()));
    // IFD1 holds only JPEGInterchangeFormat and its length, 8192. The thumbnail is an SOI marker
    // followed by zeros, enough for readers to report a thumbnail.
    u16(2);
    const size_t thumbnailAt = out.size() + 8;
    entry(0x0201, 4, 1, 0);
    entry(0x0202, 4, 1, 8192);
    u32(0);
    patch32(thumbnailAt, uint32_t(out.size()));
    out.insert(out.end(), {0xff, 0xd8});
    out.resize(out.size() + 8190, 0);
    return out;
}

// Gradients beside a saturated stripe, with a fine blue pattern: colour edges and detail
// that a wrong matrix, range or chroma handling shows.
std::vector<uint16_t> GradientPicture(int width, int height, int bits)
{
    // The largest sample value at the depth: 255 at 8 bits, 1023 at 10.
    const int top = (1 << bits) - 1;
    std::vector<uint16_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t *pixel = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            // The left quarter is a near-pure red stripe, 250 and 10 out of 255 scaled to the
            // depth. The rest ramps red across and green down.
            const bool saturated = x < width / 4;
            pixel[0] = saturated ? uint16_t(top * 250 / 255) : uint16_t(x * top / (width - 1));
            pixel[1] = saturated ? uint16_t(top * 10 / 255) : uint16_t(y * top / (height - 1));
            // Blue cycles once per 256 steps of x*5 + y*11, scaled to the depth. At 8 bits, pixel
            // (10, 0) gets 50. This makes a fine diagonal pattern that chroma subsampling and a
            // wrong matrix both disturb.
            pixel[2] = uint16_t((x * 5 + y * 11) * (top + 1) / 256 % (top + 1));
        }
    return rgb;
}

// Looks for the library in the process's own memory map. A mapped libavcodec means something has
// loaded it into this process.
bool LibavcodecLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavcodec");
}

// Every corvexlib call is read the same way in these tests: its low byte is non-zero on success.
bool ToPng(uint32_t handle, const QString &input, const QString &output, bool keepExif)
{
    return corvexlib_decodeHeicToPng(handle, QFile::encodeName(input).constData(),
                                     QFile::encodeName(output).constData(), keepExif ? 1 : 0)
           & 0xff;
}

// Sample (x, y, c) of a libheif decode turned by the given number of clockwise quarter turns.
int ReferenceSample(const HeifPixels &reference, int quarterTurns, int x, int y, int c)
{
    // One clockwise quarter turn: output (x, y) comes from source column y, row height - 1 - x. In
    // a source 4 rows high, output (0, 0) reads source (0, 3), the bottom-left pixel.
    int sx = x, sy = y;
    if (quarterTurns == 1) {
        sx = y;
        sy = reference.height - 1 - x;
    }
    const size_t index = (size_t(sy) * size_t(reference.width) + size_t(sx)) * size_t(reference.channels) + size_t(c);
    // Deeper decodes hold each sample in two little-endian bytes, so the byte index doubles.
    if (reference.bits <= 8)
        return reference.samples[index];
    return reference.samples[2 * index] | reference.samples[2 * index + 1] << 8;
}

// The SDR picture the HDR fixtures are made from, sRGB: a grey ramp, a row of colour
// patches from black to white, and a smooth colour field.
std::vector<uint8_t> SdrPicture(int width, int height)
{
    // Eight patches across the second quarter of the rows. x * 8 / width picks one, for example
    // patch 3 for x 48 of 128.
    static const uint8_t kPatches[][3] = {{20, 20, 20},    {200, 40, 40},   {60, 170, 70},  {40, 60, 190},
                                          {225, 180, 150}, {110, 160, 220}, {240, 220, 60}, {255, 255, 255}};
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (y < height / 4) {
                // The top quarter is a grey ramp from 0 at the left to 255 at the right.
                const auto grey = uint8_t(x * 255 / (width - 1));
                rgb.insert(rgb.end(), {grey, grey, grey});
            } else if (y < height / 2) {
                const uint8_t *patch = kPatches[x * 8 / width];
                rgb.insert(rgb.end(), patch, patch + 3);
            } else {
                // The bottom half ramps red across and green down, with blue falling from 200 to
                // 50 across.
                rgb.insert(rgb.end(),
                           {uint8_t(x * 255 / (width - 1)), uint8_t((y - height / 2) * 255 / (height / 2 - 1)),
                            uint8_t(200 - x * 150 / (width - 1))});
            }
        }
    }
    return rgb;
}

// The picture as an HDR photo would hold it: BT.2020 primaries, SDR white at the
// reference white of BT.2408 (203 cd/m2; for HLG this is 75 % signal).
std::vector<uint16_t> EncodeHdr(const std::vector<uint8_t> &sdr, int transfer, int bits)
{
    // BT.709 to BT.2020 primaries, from BT.2087.
    static const double kToBt2020[3][3] = {
        {0.627404, 0.329283, 0.043313}, {0.069097, 0.919540, 0.011362}, {0.016391, 0.088013, 0.895595}};
    // For each pixel, sRGB is decoded to linear light, turned from BT.709 to BT.2020 primaries,
    // and scaled so that linear 1.0 is 203 cd/m2. Each matrix row sums to 1, so sRGB white becomes
    // 203 cd/m2 in all three channels. EncodeHdrLight then applies the transfer at the bit depth.
    std::vector<double> light(sdr.size());
    for (size_t i = 0; i < sdr.size(); i += 3) {
        double linear[3];
        for (int c = 0; c < 3; ++c)
            linear[c] = SrgbToLinear(sdr[i + size_t(c)] / 255.0);
        for (int r = 0; r < 3; ++r)
            light[i + size_t(r)] =
                203.0 * (kToBt2020[r][0] * linear[0] + kToBt2020[r][1] * linear[1] + kToBt2020[r][2] * linear[2]);
    }
    return EncodeHdrLight(light, transfer, bits);
}

// BT.2020 light in cd/m2 of a scene with colour gradients up to the reference white, in
// its bottom quarter highlights up to 500 cd/m2, and thin lines of 1000 cd/m2 on rows that
// the peak's measure (every fourth row from the top) passes over.
std::vector<double> HdrScene(int width, int height)
{
    // Interleaved RGB light, row by row, as EncodeHdrLight takes it.
    std::vector<double> light;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double across = double(x) / (width - 1), down = double(y) / (height - 1);
            // The lines lie on rows 2, 6, 10 and so on across the left half. These are between
            // rows 0, 4, 8 and so on, which hdrToneMappingIsLibheifPaths measures.
            const bool line = y % 4 == 2 && x < width / 2;
            // The pixel's level: 1000 on the lines, otherwise 203. In the bottom quarter it is 203
            // at the left rising to 500 at the right edge.
            const double white = y >= height * 3 / 4 ? 203.0 + 297.0 * across : line ? 1000.0 : 203.0;
            light.insert(light.end(), {white * (0.2 + 0.8 * across), white * (1.0 - 0.7 * down),
                                       white * (0.1 + 0.9 * std::abs(std::sin(6 * across + 3 * down)))});
        }
    }
    return light;
}

// The HDR description libheif gives for the photo's colour box.
std::optional<corvex::HdrSource> LibheifHdrSource(const std::string &path)
{
    // Reads the primary image's nclx through libheif and passes its chromaticities and transfer to
    // HdrSourceOf. The optional stays empty when the file, the primary handle or an nclx profile
    // cannot be had.
    heif_context *context = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    heif_color_profile_nclx *nclx = nullptr;
    std::optional<corvex::HdrSource> source;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok
        && heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok)
        source = corvex::HdrSourceOf({nclx->color_primary_red_x, nclx->color_primary_red_y, nclx->color_primary_green_x,
                                      nclx->color_primary_green_y, nclx->color_primary_blue_x,
                                      nclx->color_primary_blue_y, nclx->color_primary_white_x,
                                      nclx->color_primary_white_y, int(nclx->transfer_characteristics)});
    heif_nclx_color_profile_free(nclx);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return source;
}

// A JPEG's or PNG's pixels seen through the profile it carries, as sRGB 0..1.
std::vector<double> SrgbThroughProfile(const QString &path, bool png, QColorSpace *space)
{
    QImage image;
    std::vector<uint8_t> icc;
    if (png) {
        const DecodedPng decoded = ReadPng(Local(path));
        if (!decoded.ok || decoded.channels != 3)
            return {};
        // 8-bit PNG samples are widened by 257, so 255 becomes 65535 exactly. 16-bit samples are
        // taken as they are.
        const int scale = decoded.bitDepth == 8 ? 257 : 1;
        image = QImage(decoded.width, decoded.height, QImage::Format_RGBX64);
        for (int y = 0; y < decoded.height; ++y) {
            auto *line = reinterpret_cast<QRgba64 *>(image.scanLine(y));
            for (int x = 0; x < decoded.width; ++x) {
                const uint16_t *p = decoded.samples.data() + (size_t(y) * size_t(decoded.width) + size_t(x)) * 3;
                line[x] = qRgba64(quint16(p[0] * scale), quint16(p[1] * scale), quint16(p[2] * scale), 65535);
            }
        }
        icc = decoded.iccProfile;
    } else {
        const DecodedJpeg decoded = ReadJpeg(Local(path));
        if (!decoded.ok || decoded.components != 3)
            return {};
        image = QImage(decoded.width, decoded.height, QImage::Format_RGB888);
        for (int y = 0; y < decoded.height; ++y)
            std::memcpy(image.scanLine(y), decoded.pixels.data() + size_t(y) * size_t(decoded.width) * 3,
                        size_t(decoded.width) * 3);
        icc = decoded.iccProfile;
    }
    *space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(icc.data()), qsizetype(icc.size())));
    if (!space->isValid())
        return {};
    image.setColorSpace(*space);
    // Qt converts through the profile into sRGB, then to 16-bit RGBX, which is read out as 0..1
    // per channel.
    image.convertToColorSpace(QColorSpace::SRgb);
    image.convertTo(QImage::Format_RGBX64);
    std::vector<double> out;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgba64 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            out.insert(out.end(), {line[x].red() / 65535.0, line[x].green() / 65535.0, line[x].blue() / 65535.0});
    }
    return out;
}

struct LuminanceStats
{
    double mean = 0;
    double deviation = 0;
};

// Mean and standard deviation of the relative luminance of sRGB samples (0..1).
LuminanceStats Luminance(const std::vector<double> &srgb)
{
    std::vector<double> values;
    // BT.709 luminance weights on linearised sRGB. Trailing samples short of a whole pixel are
    // ignored.
    for (size_t i = 0; i + 2 < srgb.size(); i += 3)
        values.push_back(0.2126 * SrgbToLinear(srgb[i]) + 0.7152 * SrgbToLinear(srgb[i + 1])
                         + 0.0722 * SrgbToLinear(srgb[i + 2]));
    LuminanceStats stats;
    for (double v : values)
        stats.mean += v;
    stats.mean /= double(values.size());
    for (double v : values)
        stats.deviation += (v - stats.mean) * (v - stats.mean);
    // Population standard deviation: the mean squared difference, with no n - 1 correction.
    stats.deviation = std::sqrt(stats.deviation / double(values.size()));
    return stats;
}

// Lower-case hex SHA-256 of the whole file, as the table in sdrOutputUnchanged records it. An
// unreadable file gives an empty array, which matches no digest.
QByteArray Sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Every entry under a folder with its contents ("/" for a folder), to see that a failed
// conversion left everything as it was.
std::map<QString, QByteArray> FolderContents(const QString &folder)
{
    std::map<QString, QByteArray> contents;
    // Hidden and system entries are listed too, so any leftover temporary file shows.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(all)) {
        if (entry.isDir()) {
            // A folder is recorded as "/" and recursed into. Its entries are keyed by their path
            // relative to the top folder.
            contents[entry.fileName() + "/"] = "/";
            for (const auto &[name, bytes] : FolderContents(entry.filePath()))
                contents[entry.fileName() + "/" + name] = bytes;
            continue;
        }
        QFile file(entry.filePath());
        // An unreadable file is recorded as "?" rather than skipped, so it still counts as
        // present.
        contents[entry.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
    }
    return contents;
}

// A small file system of its own (tmpfs) mounted on a folder for as long as the object
// lives; needs root and a system that lets the test mount.
class SmallFileSystem
{
public:
    // m_missing stays empty only when the mount succeeded, and the destructor unmounts only then.
    SmallFileSystem(const QString &folder, bool readOnly) : m_folder(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            m_missing = "mounting a small file system needs root";
            return;
        }
        // 1 MiB, so that the full-disk cases fill it with little writing. It is mounted read-only
        // for the EROFS case.
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", readOnly ? MS_RDONLY : 0, "size=1m,mode=0755") != 0)
            m_missing = QStringLiteral("mounting a 1 MiB tmpfs was refused: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallFileSystem()
    {
        if (m_missing.isEmpty())
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Why there is none; empty when it is mounted.
    QString missing() const { return m_missing; }

private:
    QByteArray m_folder;
    QString m_missing;
};

// Fills the file system holding the folder up to its last byte.
bool FillUp(const QString &folder)
{
    // Writes 4 KB blocks and flushes each one, stopping at the first short write or failed flush,
    // which is when the file system is full. It returns false only when the filler cannot be
    // created.
    QFile filler(folder + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    return true;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init before each.
// libavcodecOnlyForPhotosThatNeedIt therefore runs first, before any other conversion.
class TestCorvex : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void libavcodecOnlyForPhotosThatNeedIt();
    void handles();
    void upright_data();
    void upright();
    void colourProfile_data();
    void colourProfile();
    void builtProfileMatchesNclx_data();
    void builtProfileMatchesNclx();
    void exifFollowsTheChoice_data();
    void exifFollowsTheChoice();
    void largeExifIsFittedNeverCut_data();
    void largeExifIsFittedNeverCut();
    void fidelityAgainstLibheif_data();
    void fidelityAgainstLibheif();
    void smallPhotoRgbIsLibheifs_data();
    void smallPhotoRgbIsLibheifs();
    void highBitDepthIsRounded();
    void deepCameraPhotosMatchLibheif_data();
    void deepCameraPhotosMatchLibheif();
    void alphaIsComposedOnWhite();
    void greyStaysGrey_data();
    void greyStaysGrey();
    void pngMatchesLibheif_data();
    void pngMatchesLibheif();
    void pngMetadata_data();
    void pngMetadata();
    void pngKeepsAlpha();
    void hdrKeepsTheSdrLook_data();
    void hdrKeepsTheSdrLook();
    void hdrHighlightsRollOff_data();
    void hdrHighlightsRollOff();
    void hdrToneMappingIsLibheifPaths_data();
    void hdrToneMappingIsLibheifPaths();
    void sdrOutputUnchanged_data();
    void sdrOutputUnchanged();
    void jpegInMemory_data();
    void jpegInMemory();
    void malformedInput_data();
    void malformedInput();
    void failureReasons_data();
    void failureReasons();
    void handlesWorkFromSeveralThreads();
    void colourBoxOutOfRange_data();
    void colourBoxOutOfRange();

private:
    // A path in the current test's temporary folder. init replaces that folder before every test.
    QString outputPath(const QString &name) const { return m_work->filePath(name); }

    // The handle shared by every test, from initTestCase to cleanupTestCase.
    uint32_t m_handle = 0;
    std::unique_ptr<QTemporaryDir> m_work;
    // libheif's own decode, taken before the library registers its decoder plugin.
    HeifPixels m_reference;
};

void TestCorvex::initTestCase()
{
    REQUIRE_TEST_PHOTOS();
    // The 12 MP grid is compared in several tests, and they reuse this one decode of it.
    m_reference = DecodeWithLibheif(Local(kPhotos + "exifr/heic-iphone.heic"), false);
    QVERIFY(m_reference.ok);
    // handles() checks that any other code gives 0.
    m_handle = corvexlib_init(CORVEX_INIT_CODE);
    QVERIFY(m_handle != 0);
}

void TestCorvex::cleanupTestCase()
{
    corvexlib_uninit(m_handle);
}

void TestCorvex::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    // Tests such as exifFollowsTheChoice and jpegInMemory switch EXIF off on the shared handle.
    // This restores it before the next test.
    corvexlib_setKeepExif(m_handle, 1);
}

// Runs first, before any test loads libavcodec into this process.
void TestCorvex::libavcodecOnlyForPhotosThatNeedIt()
{
    // The small photos go to JPEG and PNG with libavcodec still absent. Only the 12 MP photo at
    // the end may load it.
    QVERIFY(!LibavcodecLoaded());
    const QByteArray small = QFile::encodeName(kPhotos + "libheif/rainbow-451x461.heic");
    QVERIFY(
        corvexlib_decodeHeic(m_handle, small.constData(), QFile::encodeName(outputPath("small.jpg")).constData(), 90)
        & 0xff);
    QVERIFY(ToPng(m_handle, QFile::decodeName(small), outputPath("small.png"), true));
    QVERIFY(!LibavcodecLoaded());
    const QByteArray phone = QFile::encodeName(kPhotos + "oiio/IMG_7702_small.heic");
    QVERIFY(
        corvexlib_decodeHeic(m_handle, phone.constData(), QFile::encodeName(outputPath("phone.jpg")).constData(), 90)
        & 0xff);
    QVERIFY(!LibavcodecLoaded());
    const QByteArray twelveMegapixels = QFile::encodeName(kPhotos + "metadata-extractor/IMG_2927.HEIC");
    QVERIFY(corvexlib_decodeHeic(m_handle, twelveMegapixels.constData(),
                                 QFile::encodeName(outputPath("big.jpg")).constData(), 90)
            & 0xff);
    // The 12 MP grid is the first photo here for which libavcodec is in the process.
    QVERIFY(LibavcodecLoaded());
}

void TestCorvex::handles()
{
    // An unknown init code yields no handle, 0.
    QCOMPARE(corvexlib_init(0x12345678u), 0u);
    const uint32_t second = corvexlib_init(CORVEX_INIT_CODE);
    QVERIFY(second != 0);
    QVERIFY(second != m_handle);
    const QByteArray input = QFile::encodeName(kPhotos + "libheif/colors-no-alpha.heic");
    const QByteArray output = QFile::encodeName(outputPath("a.jpg"));
    QVERIFY(corvexlib_decodeHeic(second, input.constData(), output.constData(), 90) & 0xff);
    corvexlib_uninit(second);
    // The earlier output is removed, so the checks below can see that a closed or null handle
    // writes nothing.
    QFile::remove(outputPath("a.jpg"));
    // A handle that has been closed fails, as handle 0 does below.
    QCOMPARE(corvexlib_decodeHeic(second, input.constData(), output.constData(), 90) & 0xff, 0);
    QVERIFY(!ToPng(second, QFile::decodeName(input), outputPath("a.png"), true));
    QVERIFY(!QFile::exists(outputPath("a.png")));
    QCOMPARE(corvexlib_decodeHeic(0, input.constData(), output.constData(), 90) & 0xff, 0);
    QVERIFY(!QFile::exists(outputPath("a.jpg")));
    corvexlib_setKeepExif(second, 0); // unknown handle: nothing happens
    // Closing the same handle a second time must be harmless.
    corvexlib_uninit(second);
    // The first handle still works after another one was closed.
    QVERIFY(corvexlib_decodeHeic(m_handle, input.constData(), output.constData(), 90) & 0xff);
}

void TestCorvex::upright_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Width and height are the upright size. A portrait photo stored as a landscape coded image,
    // turned by irot, EXIF or both, comes out 3024 x 4032.
    QTest::newRow("irot-270-and-exif-6") << "libvips/heic-orientation-6.heic" << 3024 << 4032;
    QTest::newRow("exif-6-only-iphone-7-plus") << "libvips/Example1.heic" << 3024 << 4032;
    QTest::newRow("exif-6-only-samsung-malformed-icc") << "metadata-extractor/Issue_437_dotnet.heic" << 1848 << 4000;
    QTest::newRow("irot-samsung") << "immich/samsung-one-ui-6.heic" << 3000 << 4000;
    QTest::newRow("landscape-exif-1") << "exifr/heic-iphone.heic" << 4032 << 3024;
    QTest::newRow("no-exif-odd-width-10-bit") << "pillow_heif/10bit.heic" << 639 << 480;
    // libheif 1.15 refuses these HDR photos whole (gain map, 'tmap' item): our own reading.
    QTest::newRow("refused-by-libheif-irot-270-iphone-16") << "libvips/apple-heic-gainmap.heic" << 4284 << 5712;
    QTest::newRow("refused-by-libheif-irot-270-iphone-15")
        << "crabbyavif/yuv420_image_with_yuv400_gainmap.heic" << 3024 << 4032;
}

void TestCorvex::upright()
{
    QFETCH(QString, photo);
    QFETCH(int, width);
    QFETCH(int, height);
    const QString output = outputPath("upright.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(kPhotos + photo).constData(),
                                 QFile::encodeName(output).constData(), 80)
            & 0xff);
    const DecodedJpeg jpeg = ReadJpeg(Local(output));
    QVERIFY(jpeg.ok);
    QCOMPARE(jpeg.width, width);
    QCOMPARE(jpeg.height, height);
    const QJsonValue orientation = ExifTool(output).value(QStringLiteral("EXIF:Orientation"));
    // The pixels are already turned, so any Orientation left in the EXIF must be 1 or absent.
    // Otherwise a viewer would turn the picture a second time.
    QVERIFY2(orientation.isUndefined() || orientation.toInt() == 1, qPrintable(QString::number(orientation.toInt())));
}

void TestCorvex::colourProfile_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QString>("description"); // empty: no profile expected
    QTest::newRow("display-p3-icc") << "exifr/heic-iphone.heic"
                                    << "Display P3";
    QTest::newRow("malformed-icc-length") << "metadata-extractor/Issue_437_dotnet.heic"
                                          << "DCI-P3 D65 Gamut with sRGB Transfer";
    QTest::newRow("adobe-rgb-icc") << "pillow_heif/pug_1_0.heic"
                                   << "Adobe RGB (1998)";
    QTest::newRow("nclx-srgb") << "crabbyavif/blue.heic"
                               << "";
    QTest::newRow("no-colour-information") << "pillow_heif/xiaomi.heic"
                                           << "";
    // The primary's own profile, not the gain map's (a PQ one).
    QTest::newRow("refused-by-libheif-iphone-16") << "libvips/apple-heic-gainmap.heic"
                                                  << "Display P3";
    QTest::newRow("refused-by-libheif-iphone-15") << "crabbyavif/yuv420_image_with_yuv400_gainmap.heic"
                                                  << "Display P3";
}

void TestCorvex::colourProfile()
{
    QFETCH(QString, photo);
    QFETCH(QString, description);
    const QString output = outputPath("colour.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(kPhotos + photo).constData(),
                                 QFile::encodeName(output).constData(), 85)
            & 0xff);
    const DecodedJpeg jpeg = ReadJpeg(Local(output));
    QVERIFY(jpeg.ok);
    // Photos with only an nclx for sRGB, or with no colour information at all, must get no
    // profile.
    if (description.isEmpty()) {
        QVERIFY(jpeg.iccProfile.empty());
        return;
    }
    QVERIFY(!jpeg.iccProfile.empty());
    // Qt must parse the profile, and ExifTool must read its description without a warning. For the
    // malformed source this shows the profile was written out whole and correct.
    const QColorSpace space = QColorSpace::fromIccProfile(
        QByteArray(reinterpret_cast<const char *>(jpeg.iccProfile.data()), qsizetype(jpeg.iccProfile.size())));
    QVERIFY(space.isValid());
    const QJsonObject tags = ExifTool(output);
    QCOMPARE(tags.value(QStringLiteral("ICC_Profile:ProfileDescription")).toString(), description);
    QVERIFY2(!tags.contains(QStringLiteral("ExifTool:Warning")),
             qPrintable(tags.value(QStringLiteral("ExifTool:Warning")).toString()));
}

void TestCorvex::builtProfileMatchesNclx_data()
{
    QTest::addColumn<int>("primaries");
    QTest::addColumn<QPointF>("red");
    QTest::addColumn<QPointF>("green");
    QTest::addColumn<QPointF>("blue");
    // The chromaticities expected for primaries 12 and 9, checked against a Qt colour space built
    // from them.
    QTest::newRow("display-p3") << 12 << QPointF(0.680, 0.320) << QPointF(0.265, 0.690) << QPointF(0.150, 0.060);
    QTest::newRow("bt2020") << 9 << QPointF(0.708, 0.292) << QPointF(0.170, 0.797) << QPointF(0.131, 0.046);
}

// A photo described only by a wide-gamut nclx gets a profile that maps its colours as
// that colour space does.
void TestCorvex::builtProfileMatchesNclx()
{
    QFETCH(int, primaries);
    QFETCH(QPointF, red);
    QFETCH(QPointF, green);
    QFETCH(QPointF, blue);
    const QString photo = outputPath("nclx.heic");
    const uint8_t saturated[4] = {230, 40, 30, 255};
    const uint8_t grey[4] = {128, 128, 128, 255};
    // A 64 x 64 fixture, saturated red on the left and grey on the right. It has no alpha and only
    // an nclx colour box with the row's primaries.
    QVERIFY(WriteHeicFixture(Local(photo), 64, 64, saturated, grey, false, primaries, 13));
    const QString output = outputPath("nclx.jpg");
    QVERIFY(
        corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(), QFile::encodeName(output).constData(), 95)
        & 0xff);
    const DecodedJpeg jpeg = ReadJpeg(Local(output));
    QVERIFY(jpeg.ok);
    QVERIFY(!jpeg.iccProfile.empty());
    const QColorSpace built = QColorSpace::fromIccProfile(
        QByteArray(reinterpret_cast<const char *>(jpeg.iccProfile.data()), qsizetype(jpeg.iccProfile.size())));
    QVERIFY(built.isValid());
    // The expected space uses D65 white (0.3127, 0.3290), the row's primaries and the sRGB curve.
    const QColorSpace expected(QPointF(0.3127, 0.3290), red, green, blue, QColorSpace::TransferFunction::SRgb);
    const QColorTransform fromBuilt = built.transformationToColorSpace(QColorSpace::SRgb);
    const QColorTransform fromExpected = expected.transformationToColorSpace(QColorSpace::SRgb);
    // Five colours, from saturated primaries to grey and white, must map into sRGB within 2 levels
    // per channel through either space.
    for (QRgb colour :
         {qRgb(230, 40, 30), qRgb(30, 200, 60), qRgb(20, 40, 220), qRgb(128, 128, 128), qRgb(255, 255, 255)}) {
        const QRgb a = fromBuilt.map(colour);
        const QRgb b = fromExpected.map(colour);
        QVERIFY2(std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
                     && std::abs(qBlue(a) - qBlue(b)) <= 2,
                 qPrintable(QStringLiteral("%1 -> %2 vs %3").arg(colour, 0, 16).arg(a, 0, 16).arg(b, 0, 16)));
    }
}

void TestCorvex::exifFollowsTheChoice_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<double>("latitude"); // 0: the photo has no position
    const QString iphoneXs = "immich/IMG_2682.heic";
    const QString xiaomi = "pillow_heif/xiaomi.heic"; // a 192 KB EXIF item
    QTest::newRow("keep-192-kb-exif") << xiaomi << true << "2023:04:27 19:44:18" << 47.22729;
    QTest::newRow("drop-192-kb-exif") << xiaomi << false << "" << 47.22729;
    const QString iphone16 = "libvips/apple-heic-gainmap.heic"; // refused by libheif
    const QString iphone15 = "crabbyavif/yuv420_image_with_yuv400_gainmap.heic"; // refused by libheif
    QTest::newRow("keep") << iphoneXs << true << "2019:03:21 11:04:22" << 41.22030;
    QTest::newRow("drop") << iphoneXs << false << "" << 41.22030;
    QTest::newRow("keep-refused-by-libheif-iphone-16") << iphone16 << true << "2026:05:13 14:48:06" << 52.24854;
    QTest::newRow("drop-refused-by-libheif-iphone-16") << iphone16 << false << "" << 52.24854;
    QTest::newRow("keep-refused-by-libheif-iphone-15") << iphone15 << true << "2025:11:07 18:52:57" << 0.0;
    QTest::newRow("drop-refused-by-libheif-iphone-15") << iphone15 << false << "" << 0.0;
}

void TestCorvex::exifFollowsTheChoice()
{
    QFETCH(QString, photo);
    QFETCH(bool, keep);
    QFETCH(QString, taken);
    QFETCH(double, latitude);
    // corvexlib_decodeHeic takes no EXIF argument, so the choice is set on the handle first.
    corvexlib_setKeepExif(m_handle, keep ? 1 : 0);
    const QString output = outputPath("exif.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(kPhotos + photo).constData(),
                                 QFile::encodeName(output).constData(), 70)
            & 0xff);
    const QJsonObject tags = ExifTool(output);
    QVERIFY2(!tags.contains(QStringLiteral("ExifTool:Warning")),
             qPrintable(tags.value(QStringLiteral("ExifTool:Warning")).toString()));
    // Dropping EXIF must drop everything in it: the date, the position and the Make.
    QCOMPARE(tags.contains(QStringLiteral("EXIF:DateTimeOriginal")), keep);
    // GPS is checked only for photos that have a position. A latitude of 0 in the table means
    // none.
    QCOMPARE(tags.contains(QStringLiteral("EXIF:GPSLatitude")), keep && latitude != 0);
    QCOMPARE(tags.contains(QStringLiteral("EXIF:Make")), keep);
    if (keep) {
        QCOMPARE(tags.value(QStringLiteral("EXIF:DateTimeOriginal")).toString(), taken);
        if (latitude != 0)
            QVERIFY(std::abs(tags.value(QStringLiteral("EXIF:GPSLatitude")).toDouble() - latitude) < 0.001);
        // The kept EXIF must say Orientation 1, matching the upright pixels.
        QCOMPARE(tags.value(QStringLiteral("EXIF:Orientation")).toInt(), 1);
    }
}

void TestCorvex::largeExifIsFittedNeverCut_data()
{
    QTest::addColumn<int>("bigTag");
    QTest::addColumn<int>("bigSize");
    QTest::addColumn<int>("fillers");
    QTest::addColumn<bool>("kept"); // whether the date survives
    QTest::newRow("small-kept-whole") << 0x927C << 2000 << 0 << true;
    QTest::newRow("maker-note-left-out") << 0x927C << 90000 << 0 << true;
    QTest::newRow("large-user-comment-left-out") << 0x9286 << 70000 << 0 << true;
    // 6000 small entries fill 72 KB on their own: no block rather than a cut one.
    QTest::newRow("too-many-entries-no-block") << 0x927C << 100 << 6000 << false;
}

// A JPEG carries the EXIF block in one APP1 segment of at most 64 KB.
void TestCorvex::largeExifIsFittedNeverCut()
{
    QFETCH(int, bigTag);
    QFETCH(int, bigSize);
    QFETCH(int, fillers);
    QFETCH(bool, kept);
    // With bigSize 90 000 and no fillers the block is 98 318 bytes. With 6000 fillers, IFD0 alone
    // is 72 000 bytes.
    const std::vector<uint8_t> exif = MakeExif(uint16_t(bigTag), uint32_t(bigSize), fillers);
    const QString photo = outputPath("exif.heic");
    const uint8_t grey[4] = {128, 128, 128, 255};
    // A grey 64 x 64 HEIC carrying the block as its EXIF, with no nclx because primaries and
    // transfer are 0.
    QVERIFY(WriteHeicFixture(Local(photo), 64, 64, grey, grey, false, 0, 0, &exif));
    const QString output = outputPath("exif.jpg");
    QVERIFY(
        corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(), QFile::encodeName(output).constData(), 90)
        & 0xff);
    const QJsonObject tags = ExifTool(output);
    QVERIFY2(!tags.contains(QStringLiteral("ExifTool:Warning")),
             qPrintable(tags.value(QStringLiteral("ExifTool:Warning")).toString()));
    // A cut block would make ExifTool warn or fail, so neither is allowed.
    QVERIFY(!tags.contains(QStringLiteral("ExifTool:Error")));
    QCOMPARE(tags.contains(QStringLiteral("EXIF:DateTimeOriginal")), kept);
    QCOMPARE(tags.contains(QStringLiteral("EXIF:Make")), kept);
    if (!kept)
        return;
    QCOMPARE(tags.value(QStringLiteral("EXIF:DateTimeOriginal")).toString(), QStringLiteral("2021:02:03 04:05:06"));
    QCOMPARE(tags.value(QStringLiteral("EXIF:Make")).toString(), QStringLiteral("Fixture"));
    // The block must be kept whole when it plus the 6-byte "Exif\0\0" header fits the 65 533-byte
    // payload of one APP1 segment. 10 318 + 6 fits, so the MakerNote and thumbnail stay. 98 318 +
    // 6 does not, so they must go while the date and Make stay.
    const bool whole = exif.size() + 6 <= 65533;
    const QString bigName = bigTag == 0x927C ? QStringLiteral("MakerNote") : QStringLiteral("UserComment");
    const QStringList keys = tags.keys();
    // Any tag whose name contains MakerNote or UserComment counts as the big value.
    QCOMPARE(std::any_of(keys.begin(), keys.end(), [&](const QString &key) { return key.contains(bigName); }), whole);
    QCOMPARE(tags.contains(QStringLiteral("EXIF:ThumbnailImage"))
                 || tags.contains(QStringLiteral("EXIF:ThumbnailLength")),
             whole);
}

void TestCorvex::fidelityAgainstLibheif_data()
{
    QTest::addColumn<QString>("photo"); // a shared photo, or empty for a fixture of that subsampling
    QTest::addColumn<QString>("subsampling");
    QTest::addColumn<int>("quality");
    // The decoder's YCbCr went into the JPEG as it was, so its pixels are not those of
    // libheif's RGB encoded.
    QTest::addColumn<bool>("notThroughRgb");
    QTest::newRow("12-mp-grid") << "exifr/heic-iphone.heic" << QString() << 95 << false;
    // Small photos, decoded with libde265 without libheif, their matrix "unspecified".
    QTest::newRow("64x64") << "libheif/colors-no-alpha.heic" << QString() << 95 << false;
    QTest::newRow("single-image") << "oiio/IMG_7702_small.heic" << QString() << 95 << false;
    QTest::newRow("small-grid") << "pillow_heif/rgb8_210_128_2_2.heic" << QString() << 95 << false;
    // Limited range, converted to RGB rows as libheif converts.
    QTest::newRow("limited-range") << "libheif/example.heic" << QString() << 95 << false;
    // 4:4:4 in JPEG's own YCbCr: libheif's planes to the encoder, 4:4:4 from quality 90 up,
    // averaged to 4:2:0 below.
    QTest::newRow("444-no-colour-box") << "pillow_heif/RGB_8_chroma444.heif"
                                       << "444" << 95 << false;
    QTest::newRow("444-quality-90") << QString() << "444" << 90 << true;
    QTest::newRow("444-quality-80") << QString() << "444" << 80 << true;
}

// Against libheif's own RGB decode, the JPEG may lose what JPEG quantisation loses and no
// more: no colour shift from a wrong matrix or range, no wrong rounding.
void TestCorvex::fidelityAgainstLibheif()
{
    QFETCH(QString, photo);
    QFETCH(QString, subsampling);
    QFETCH(int, quality);
    QFETCH(bool, notThroughRgb);
    QString path = kPhotos + photo;
    if (photo.isEmpty()) {
        // Fixtures here are written with primaries 1, transfer 13, matrix 6 and full range, with
        // the row's subsampling.
        constexpr int kWidth = 201, kHeight = 121;
        path = outputPath("fidelity.heic");
        // Coded coarsely, so that its samples are not all ones an RGB picture converts to.
        QVERIFY(WriteRgbFixture(Local(path), kWidth, kHeight, 8, GradientPicture(kWidth, kHeight, 8), 1, 13, 6,
                                qPrintable(subsampling), true, {{"x265:crf", "30"}}));
    }
    const QString output = outputPath("fidelity.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(path).constData(), QFile::encodeName(output).constData(),
                                 quality)
            & 0xff);
    const DecodedJpeg ours = ReadJpeg(Local(output));
    QVERIFY(ours.ok);
    // The 12 MP photo reuses the decode from initTestCase. Every other photo is decoded by libheif
    // here.
    const HeifPixels reference =
        photo == "exifr/heic-iphone.heic" ? m_reference : DecodeWithLibheif(Local(path), false);
    QVERIFY(reference.ok);
    QCOMPARE(ours.width, reference.width);
    QCOMPARE(ours.height, reference.height);
    QCOMPARE(ours.components, 3);

    // Luma sampling 1 x 1 means 4:4:4. The library must choose it only for 4:4:4 photos at quality
    // 90 or above.
    const bool chroma444 = ours.lumaHorizontalSampling == 1 && ours.lumaVerticalSampling == 1;
    QCOMPARE(chroma444, subsampling == "444" && quality >= 90);
    // A plain libjpeg-turbo encode of libheif's RGB, at the same quality and subsampling, sets the
    // bar for what quantisation alone costs.
    const DecodedJpeg plain =
        DecodeJpegBytes(EncodePlainJpeg(reference.samples, reference.width, reference.height, quality, chroma444));
    QVERIFY(plain.ok);
    // For the coarse 4:4:4 fixtures the library's JPEG must differ from the plain one, which shows
    // that its YCbCr did not go through RGB.
    if (notThroughRgb)
        QVERIFY(ours.pixels != plain.pixels);
    const double ourPsnr = Psnr(ours.pixels, reference.samples);
    const double plainPsnr = Psnr(plain.pixels, reference.samples);
    qInfo("PSNR ours %.2f dB, plain libjpeg-turbo %.2f dB", ourPsnr, plainPsnr);
    // Within 1 dB of the plain encode. For example, 40.3 dB passes against a plain 41.0 dB, and
    // 39.9 dB fails.
    QVERIFY(ourPsnr >= plainPsnr - 1.0);
    const auto ourMeans = ChannelMeans(ours.pixels);
    const auto referenceMeans = ChannelMeans(reference.samples);
    // Channel means within half a level, since a wrong matrix or range moves a whole channel.
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(ourMeans[c] - referenceMeans[c]) <= 0.5,
                 qPrintable(QStringLiteral("channel %1: %2 vs %3").arg(c).arg(ourMeans[c]).arg(referenceMeans[c])));
}

void TestCorvex::smallPhotoRgbIsLibheifs_data()
{
    QTest::addColumn<QString>("photo"); // a shared photo, or empty for a fixture
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("primaries");
    QTest::addColumn<int>("matrix");
    QTest::addColumn<bool>("fullRange");
    // Encoded as video encoders write: a limited-range stream whose sequence parameter set
    // carries scaling lists, which the colour peek before decoding does not read, so the
    // decoded picture's own description is taken (decoded once: tst_corvex_loading).
    QTest::addColumn<bool>("videoSps");
    QTest::newRow("stream-limited") << "libheif/example.heic" << 8 << 0 << 0 << false << false;
    QTest::newRow("stream-limited-sps-with-scaling-lists") << QString() << 8 << 0 << 0 << false << true;
    // A 1280 x 720 photo of a burst, no colour box, its parameter sets beyond the peek.
    QTest::newRow("stream-limited-sps-not-peeked-real-photo") << "heic2any/14.heic" << 8 << 0 << 0 << false << false;
    QTest::newRow("bt709-limited") << QString() << 8 << 1 << 1 << false << false;
    QTest::newRow("bt709-full") << QString() << 8 << 1 << 1 << true << false;
    QTest::newRow("bt601-limited") << QString() << 8 << 6 << 6 << false << false;
    QTest::newRow("bt2020-limited") << QString() << 8 << 9 << 9 << false << false;
    // Deeper photos, made RGB at their depth and rounded to 8 bits as libheif's RGB is.
    // A one-tile grid cut to an odd width, its colours only in its stream (BT.2020, PQ).
    QTest::newRow("10-bit-stream-colour-grid") << "pillow_heif/10bit.heic" << 10 << 0 << 0 << false << false;
    QTest::newRow("12-bit") << "pillow_heif/RGB_12__29x100.heif" << 12 << 0 << 0 << false << false;
    QTest::newRow("10-bit-bt709-limited") << QString() << 10 << 1 << 1 << false << false;
    QTest::newRow("10-bit-bt601-full") << QString() << 10 << 6 << 6 << true << false;
    QTest::newRow("10-bit-bt2020-limited") << QString() << 10 << 9 << 9 << false << false;
}

// Small photos whose samples are not JPEG's own YCbCr go into the JPEG as libheif's RGB
// decode of them: the JPEG's pixels are those of libheif's RGB encoded by libjpeg-turbo.
void TestCorvex::smallPhotoRgbIsLibheifs()
{
    QFETCH(QString, photo);
    QFETCH(int, bits);
    QFETCH(int, primaries);
    QFETCH(int, matrix);
    QFETCH(bool, fullRange);
    QFETCH(bool, videoSps);
    constexpr int kQuality = 90;
    QString path = kPhotos + photo;
    if (photo.isEmpty()) {
        constexpr int kWidth = 200, kHeight = 120;
        const std::vector<uint16_t> rgb = GradientPicture(kWidth, kHeight, bits);
        path = outputPath("small-nclx.heic");
        EncoderParameters parameters;
        // The scaling list is written into the work folder and passed to x265 by path, with
        // limited range forced.
        if (videoSps) {
            const QString scalingList = outputPath("scaling-list.txt");
            QFile list(scalingList);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(QByteArray::fromStdString(X265ScalingList()));
            list.close();
            parameters = {{"x265:range", "limited"}, {"x265:scaling-list", Local(scalingList)}};
        }
        // 200 x 120 gradients, transfer 1, 4:2:0, with the row's primaries, matrix and range.
        QVERIFY(WriteRgbFixture(Local(path), kWidth, kHeight, bits, rgb, primaries, 1, matrix, "420", fullRange,
                                parameters));
    }
    const QString output = outputPath("small-nclx.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(path).constData(), QFile::encodeName(output).constData(),
                                 kQuality)
            & 0xff);
    const DecodedJpeg ours = ReadJpeg(Local(output));
    QVERIFY(ours.ok);
    // Decoded into 16-bit containers when deeper than 8 bits, so the rounding below can be
    // applied.
    HeifPixels reference = DecodeWithLibheif(Local(path), bits > 8);
    QVERIFY(reference.ok);
    QCOMPARE(reference.bits, bits);
    if (bits > 8) {
        const uint32_t top = (1u << bits) - 1;
        std::vector<uint8_t> rounded(reference.samples.size() / 2);
        for (size_t i = 0; i < rounded.size(); ++i) {
            const uint32_t sample = reference.samples[2 * i] | reference.samples[2 * i + 1] << 8;
            // Rounded to nearest, with values above the depth's top clamped. A 10-bit 514 gives
            // (514 * 255 + 511) / 1023 = 128.
            rounded[i] = uint8_t((std::min(sample, top) * 255 + top / 2) / top);
        }
        reference.samples = std::move(rounded);
    }
    const DecodedJpeg plain =
        DecodeJpegBytes(EncodePlainJpeg(reference.samples, reference.width, reference.height, kQuality));
    QVERIFY(plain.ok);
    QCOMPARE(ours.width, plain.width);
    QCOMPARE(ours.height, plain.height);
    QCOMPARE(ours.components, 3);
    // Byte-for-byte equal pixels: the library must give libjpeg-turbo exactly libheif's RGB, at
    // the same quality and with the default 4:2:0.
    QVERIFY(ours.pixels == plain.pixels);
}

// 10-bit samples go to the nearest 8-bit value; libheif's own 8-bit output truncates.
// 4k+3 values show the difference: 259 is 64.56 in 8 bits, truncated to 64.
void TestCorvex::highBitDepthIsRounded()
{
    const QString photo = outputPath("grey10.heic");
    QVERIFY(WriteGrey10BitFixture(Local(photo), 32, 32, 259));
    const HeifPixels reference = DecodeWithLibheif(Local(photo), true);
    QVERIFY(reference.ok);
    QCOMPARE(reference.bits, 10);
    std::vector<uint16_t> decoded(reference.samples.size() / 2);
    for (size_t i = 0; i < decoded.size(); ++i)
        decoded[i] = uint16_t(reference.samples[2 * i] | reference.samples[2 * i + 1] << 8);
    const QString output = outputPath("grey10.jpg");
    QVERIFY(
        corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(), QFile::encodeName(output).constData(), 100)
        & 0xff);
    const DecodedJpeg jpeg = ReadJpeg(Local(output));
    QVERIFY(jpeg.ok);
    QCOMPARE(jpeg.pixels.size(), decoded.size());
    int differFromTruncation = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const int rounded = int(std::lround(decoded[i] * 255.0 / 1023.0));
        // Tolerance 0: at quality 100 a flat grey must decode to exactly the rounded value.
        QVERIFY2(std::abs(int(jpeg.pixels[i]) - rounded) <= 0,
                 qPrintable(QStringLiteral("pixel %1: %2 vs %3").arg(i).arg(jpeg.pixels[i]).arg(rounded)));
        // Counts samples where rounding differs from truncation (value >> 2). 259 rounds to 65 but
        // truncates to 64.
        differFromTruncation += rounded != decoded[i] >> 2;
    }
    QVERIFY2(differFromTruncation > 0, "fixture cannot tell rounding from truncation");
}

void TestCorvex::deepCameraPhotosMatchLibheif_data()
{
    QTest::addColumn<QString>("photo"); // "@chroma": a 10-bit fixture of smooth colour ramps
    QTest::addColumn<int>("lumaVerticalSampling"); // 1: the photo's 4:2:2 kept
    QTest::addColumn<double>("maxMean");
    QTest::addColumn<int>("maxWorst");
    // A camera photo of 4 tiles, its colours as sharp as the sensor's; the worst pixels are
    // where JPEG's smooth chroma upsampling meets libheif's replicated chroma on edges.
    QTest::newRow("10-bit-422-grid") << "pillow_heif/cat.hif" << 1 << 0.75 << 12;
    QTest::newRow("10-bit-422-fixture") << "@422" << 1 << 0.6 << 3;
    // 2 MP, so that it goes to the direct decoder: x265 codes its ramps a little coarser.
    QTest::newRow("10-bit-420-fixture") << "@420" << 2 << 0.6 << 4;
}

// 10-bit photos of JPEG's own YCbCr, turned to 8 bits tile by tile (and 4:2:2 kept), stay
// as close to libheif's own deep RGB decode as quality 100 allows.
void TestCorvex::deepCameraPhotosMatchLibheif()
{
    QFETCH(QString, photo);
    QFETCH(int, lumaVerticalSampling);
    QFETCH(double, maxMean);
    QFETCH(int, maxWorst);
    QString path = kPhotos + photo;
    if (photo.startsWith('@')) {
        // 4:2:0 photos below 2 MP are made RGB as libheif makes them; larger ones go direct.
        const bool direct420 = photo == "@420";
        // 1800 x 1120 is 2 016 000 pixels, over 2 MP, so it goes the direct way. 240 x 160 stays
        // below that.
        const int kWidth = direct420 ? 1800 : 240, kHeight = direct420 ? 1120 : 160;
        std::vector<uint16_t> rgb;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Smooth 10-bit ramps: red from 100 to about 900 across, green from 900 down to
                // about 200, and blue from 300 to about 800 along the diagonal.
                rgb.push_back(uint16_t(100 + x * 800 / kWidth));
                rgb.push_back(uint16_t(900 - y * 700 / kHeight));
                rgb.push_back(uint16_t(300 + (x + y) * 500 / (kWidth + kHeight)));
            }
        }
        path = outputPath("deep.heic");
        // The subsampling is taken from the row name after "@", so it is "422" or "420".
        QVERIFY(WriteRgbFixture(Local(path), kWidth, kHeight, 10, rgb, 1, 13, 6, qPrintable(photo.mid(1))));
    }
    const QString output = outputPath("deep.jpg");
    QVERIFY(
        corvexlib_decodeHeic(m_handle, QFile::encodeName(path).constData(), QFile::encodeName(output).constData(), 100)
        & 0xff);
    const DecodedJpeg jpeg = ReadJpeg(Local(output));
    QVERIFY(jpeg.ok);
    // Horizontal luma sampling 2 in both cases. Vertical 1 keeps the photo's 4:2:2, and 2 means
    // 4:2:0.
    QCOMPARE(jpeg.lumaHorizontalSampling, 2);
    QCOMPARE(jpeg.lumaVerticalSampling, lumaVerticalSampling);
    const HeifPixels reference = DecodeWithLibheif(Local(path), true);
    QVERIFY(reference.ok);
    QCOMPARE(reference.bits, 10);
    QCOMPARE(jpeg.width, reference.width);
    QCOMPARE(jpeg.height, reference.height);
    QCOMPARE(jpeg.components, 3);
    double total = 0;
    int worst = 0;
    for (size_t i = 0; i < jpeg.pixels.size(); ++i) {
        // libheif's 10-bit sample rounded to 8 bits: 1023 gives 255 and 512 gives 128.
        const int theirs =
            int(std::lround((reference.samples[2 * i] | reference.samples[2 * i + 1] << 8) * 255.0 / 1023.0));
        const int difference = std::abs(int(jpeg.pixels[i]) - theirs);
        total += difference;
        worst = std::max(worst, difference);
    }
    const double mean = total / double(jpeg.pixels.size());
    qInfo("mean absolute difference %.3f, worst %d", mean, worst);
    QVERIFY2(mean <= maxMean, qPrintable(QString::number(mean)));
    QVERIFY2(worst <= maxWorst, qPrintable(QString::number(worst)));
}

void TestCorvex::alphaIsComposedOnWhite()
{
    const QString photo = outputPath("alpha.heic");
    // Left half fully transparent red, right half opaque blue.
    const uint8_t transparentRed[4] = {255, 0, 0, 0};
    const uint8_t opaqueBlue[4] = {0, 0, 255, 255};
    QVERIFY(WriteHeicFixture(Local(photo), 64, 64, transparentRed, opaqueBlue, true, 0, 0));
    const QString output = outputPath("alpha.jpg");
    QVERIFY(
        corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(), QFile::encodeName(output).constData(), 95)
        & 0xff);
    const DecodedJpeg jpeg = ReadJpeg(Local(output));
    QVERIFY(jpeg.ok);
    QCOMPARE(jpeg.components, 3);
    auto pixel = [&](int x, int y) { return jpeg.pixels.data() + (size_t(y) * size_t(jpeg.width) + size_t(x)) * 3; };
    // Sample points well inside each half, away from the middle where the two sides blend.
    const uint8_t *left = pixel(8, 32);
    const uint8_t *right = pixel(56, 32);
    // Transparent red composed on white must come out white, not red or black.
    QVERIFY2(left[0] > 245 && left[1] > 245 && left[2] > 245, "transparent part is not white");
    QVERIFY2(right[0] < 20 && right[1] < 20 && right[2] > 225, "opaque part lost its colour");
}

void TestCorvex::greyStaysGrey_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QString>("profile"); // description; empty: none
    QTest::newRow("grey-10-bit") << "pillow_heif/L_10__29x100.heif" << false << "";
    QTest::newRow("grey-alpha-8-bit") << "pillow_heif/LA_8__29x100.heif" << true << "";
    QTest::newRow("grey-alpha-10-bit-grey-profile")
        << "pillow_heif/mono10bit.heif" << true << "Gray-D50-elle-V2-g10.icc";
}

// Grey photos give grey JPEGs, with alpha composed on white and their grey profile kept.
void TestCorvex::greyStaysGrey()
{
    QFETCH(QString, photo);
    QFETCH(bool, alpha);
    QFETCH(QString, profile);
    const QString output = outputPath("grey.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(kPhotos + photo).constData(),
                                 QFile::encodeName(output).constData(), 100)
            & 0xff);
    const DecodedJpeg jpeg = ReadJpeg(Local(output));
    QVERIFY(jpeg.ok);
    // One component: grey photos are not widened to RGB.
    QCOMPARE(jpeg.components, 1);
    QCOMPARE(!jpeg.iccProfile.empty(), !profile.isEmpty());
    if (!profile.isEmpty())
        QCOMPARE(ExifTool(output).value(QStringLiteral("ICC_Profile:ProfileDescription")).toString(), profile);

    // libheif's RGB or RGBA decode at 16 bits. Channel 0 is taken as the grey value and channel 3
    // as alpha.
    const HeifPixels reference = DecodeWithLibheif(Local(kPhotos + photo), true, alpha);
    QVERIFY(reference.ok);
    QCOMPARE(jpeg.width, reference.width);
    QCOMPARE(jpeg.height, reference.height);
    const double maxValue = (1 << reference.bits) - 1;
    double worst = 0;
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            const double grey = ReferenceSample(reference, 0, x, y, 0) / maxValue;
            const double a = alpha ? ReferenceSample(reference, 0, x, y, 3) / maxValue : 1.0;
            // Composed on white: grey * a + (1 - a). Grey 0.2 at alpha 0.5 gives 0.6, which is 153
            // in 8 bits.
            const double onWhite = (grey * a + (1 - a)) * 255;
            worst = std::max(worst, std::abs(jpeg.pixels[size_t(y) * size_t(jpeg.width) + size_t(x)] - onWhite));
        }
    }
    // JPEG at quality 100 moves a grey sample by a level or two at most.
    QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
}

void TestCorvex::pngMatchesLibheif_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("quarterTurns"); // clockwise, that the EXIF tag alone asks for
    QTest::addColumn<int>("bits");
    QTest::newRow("8-bit-12-mp-grid") << "exifr/heic-iphone.heic" << false << 0 << 8;
    QTest::newRow("8-bit-exif-6-only") << "libvips/Example1.heic" << false << 1 << 8;
    QTest::newRow("8-bit-icc") << "libheif/rainbow-451x461.heic" << false << 0 << 8;
    QTest::newRow("8-bit-alpha") << "pillow_heif/RGBA_8__29x100.heif" << true << 0 << 8;
    QTest::newRow("10-bit") << "pillow_heif/RGB_10__29x100.heif" << false << 0 << 10;
    QTest::newRow("10-bit-alpha") << "pillow_heif/rgba10bit.heif" << true << 0 << 10;
    QTest::newRow("12-bit-alpha") << "pillow_heif/RGBA_12__29x100.heif" << true << 0 << 12;
}

// Lossless: 8-bit photos give libheif's own samples, deeper ones those samples widened to
// 16 bits, within one level.
void TestCorvex::pngMatchesLibheif()
{
    QFETCH(QString, photo);
    QFETCH(bool, alpha);
    QFETCH(int, quarterTurns);
    QFETCH(int, bits);
    const QString output = outputPath("lossless.png");
    QVERIFY(ToPng(m_handle, kPhotos + photo, output, true));
    const DecodedPng png = ReadPng(Local(output));
    QVERIFY(png.ok);
    const bool highBitDepth = bits > 8;
    // libheif's decode at the photo's own depth, at 8 bits or in 16-bit containers, with alpha
    // where the row asks.
    const HeifPixels expected = photo == "exifr/heic-iphone.heic"
                                    ? m_reference
                                    : DecodeWithLibheif(Local(kPhotos + photo), highBitDepth, alpha);
    QVERIFY(expected.ok);
    QCOMPARE(expected.bits, bits);
    QCOMPARE(png.bitDepth, highBitDepth ? 16 : 8);
    QCOMPARE(png.channels, alpha ? 4 : 3);
    // A quarter turn swaps width and height.
    QCOMPARE(png.width, quarterTurns == 1 ? expected.height : expected.width);
    QCOMPARE(png.height, quarterTurns == 1 ? expected.width : expected.height);
    const double maxValue = (1 << expected.bits) - 1;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            for (int c = 0; c < png.channels; ++c) {
                const int ours =
                    png.samples[(size_t(y) * size_t(png.width) + size_t(x)) * size_t(png.channels) + size_t(c)];
                const int theirs = ReferenceSample(expected, quarterTurns, x, y, c);
                // Widened to 16 bits. A 10-bit 1023 should be 65535, and 512 should be 32 799.5.
                const double wanted = highBitDepth ? theirs * 65535.0 / maxValue : theirs;
                // 8-bit samples must match exactly. 16-bit samples may be one level off for the
                // rounding of the widening.
                if (std::abs(ours - wanted) > (highBitDepth ? 1.0 : 0.0))
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) channel %3: %4, libheif %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(c)
                                         .arg(ours)
                                         .arg(theirs)));
            }
        }
    }
}

void TestCorvex::pngMetadata_data()
{
    QTest::addColumn<QString>("photo"); // "@p3-nclx": a fixture with only an nclx colour box
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<QString>("profile"); // description; empty: no iCCP
    QTest::addColumn<QString>("taken"); // DateTimeOriginal; empty: no eXIf
    QTest::addColumn<double>("latitude"); // 0: none expected
    QTest::newRow("keep-iphone") << "immich/IMG_2682.heic" << true << 3 << 8 << "Display P3"
                                 << "2019:03:21 11:04:22" << 41.22030;
    QTest::newRow("drop-iphone") << "immich/IMG_2682.heic" << false << 3 << 8 << "Display P3"
                                 << "" << 0.0;
    QTest::newRow("keep-192-kb-exif") << "pillow_heif/xiaomi.heic" << true << 3 << 8 << ""
                                      << "2023:04:27 19:44:18" << 47.22729;
    QTest::newRow("keep-refused-by-libheif") << "libvips/apple-heic-gainmap.heic" << true << 3 << 8 << "Display P3"
                                             << "2026:05:13 14:48:06" << 52.24854;
    QTest::newRow("grey-alpha-grey-profile")
        << "pillow_heif/mono10bit.heif" << true << 2 << 16 << "Gray-D50-elle-V2-g10.icc"
        << "" << 0.0;
    QTest::newRow("grey-12-bit") << "pillow_heif/L_12__29x100.heif" << true << 1 << 16 << ""
                                 << "" << 0.0;
    QTest::newRow("nclx-made-profile") << "@p3-nclx" << true << 3 << 8 << "@built"
                                       << "" << 0.0;
}

// Colour profile and EXIF as asked, Orientation 1, and nothing but the PNG left behind.
void TestCorvex::pngMetadata()
{
    QFETCH(QString, photo);
    QFETCH(bool, keep);
    QFETCH(int, channels);
    QFETCH(int, bitDepth);
    QFETCH(QString, profile);
    QFETCH(QString, taken);
    QFETCH(double, latitude);
    QString input = kPhotos + photo;
    // This fixture has only an nclx with primaries 12, so any profile in the PNG was built by the
    // library.
    if (photo == "@p3-nclx") {
        input = outputPath("p3.heic");
        const uint8_t red[4] = {230, 40, 30, 255};
        const uint8_t grey[4] = {128, 128, 128, 255};
        QVERIFY(WriteHeicFixture(Local(input), 64, 64, red, grey, false, 12, 13));
    }
    const QString folder = outputPath("out");
    QVERIFY(QDir().mkpath(folder));
    const QString output = folder + "/photo.png";
    QVERIFY(ToPng(m_handle, input, output, keep));
    // Only photo.png is in the output folder: no temporary or side file is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"photo.png"});

    const DecodedPng png = ReadPng(Local(output));
    QVERIFY(png.ok);
    QCOMPARE(png.channels, channels);
    QCOMPARE(png.bitDepth, bitDepth);
    QCOMPARE(!png.iccProfile.empty(), !profile.isEmpty());
    // The eXIf chunk must be there exactly when EXIF is expected.
    const bool hasExifChunk = std::find(png.chunks.begin(), png.chunks.end(), "eXIf") != png.chunks.end();
    QCOMPARE(hasExifChunk, !taken.isEmpty());
    // Metadata chunks come before the image data, where every reader looks for them.
    const auto idat = std::find(png.chunks.begin(), png.chunks.end(), "IDAT");
    // IEND may not come before IDAT, and no eXIf may follow IDAT.
    QVERIFY(std::find(png.chunks.begin(), idat, "IEND") == idat);
    QVERIFY(std::find(idat, png.chunks.end(), "eXIf") == png.chunks.end());

    const QJsonObject tags = ExifTool(output);
    QVERIFY2(!tags.contains(QStringLiteral("ExifTool:Warning")),
             qPrintable(tags.value(QStringLiteral("ExifTool:Warning")).toString()));
    if (profile == "@built") {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char *>(png.iccProfile.data()), qsizetype(png.iccProfile.size())));
        QVERIFY(space.isValid());
        // The built profile must carry Display P3 primaries, which Qt names DciP3D65.
        QCOMPARE(space.primaries(), QColorSpace::Primaries::DciP3D65);
    } else if (!profile.isEmpty()) {
        QCOMPARE(tags.value(QStringLiteral("ICC_Profile:ProfileDescription")).toString(), profile);
    }
    QCOMPARE(tags.contains(QStringLiteral("EXIF:DateTimeOriginal")), !taken.isEmpty());
    // GPS only where the table gives a latitude. Dropping EXIF must drop it too.
    QCOMPARE(tags.contains(QStringLiteral("EXIF:GPSLatitude")), latitude != 0);
    if (!taken.isEmpty()) {
        QCOMPARE(tags.value(QStringLiteral("EXIF:DateTimeOriginal")).toString(), taken);
        QCOMPARE(tags.value(QStringLiteral("EXIF:Orientation")).toInt(), 1);
    }
    if (latitude != 0)
        QVERIFY(std::abs(tags.value(QStringLiteral("EXIF:GPSLatitude")).toDouble() - latitude) < 0.001);
}

void TestCorvex::pngKeepsAlpha()
{
    const QString photo = outputPath("alpha.heic");
    const uint8_t transparentRed[4] = {255, 0, 0, 0};
    const uint8_t opaqueBlue[4] = {0, 0, 255, 255};
    QVERIFY(WriteHeicFixture(Local(photo), 64, 64, transparentRed, opaqueBlue, true, 0, 0));
    const QString output = outputPath("alpha.png");
    QVERIFY(ToPng(m_handle, photo, output, true));
    const DecodedPng png = ReadPng(Local(output));
    QVERIFY(png.ok);
    QCOMPARE(png.channels, 4);
    QCOMPARE(png.bitDepth, 8);
    auto pixel = [&](int x, int y) { return png.samples.data() + (size_t(y) * size_t(png.width) + size_t(x)) * 4; };
    // Unlike the JPEG, the PNG keeps alpha 0 for the transparent half and composes nothing on
    // white.
    QCOMPARE(pixel(8, 32)[3], uint16_t(0));
    const uint16_t *right = pixel(56, 32);
    QCOMPARE(right[3], uint16_t(255));
    QVERIFY2(right[0] < 20 && right[1] < 20 && right[2] > 225, "opaque part lost its colour");
}

void TestCorvex::hdrKeepsTheSdrLook_data()
{
    QTest::addColumn<int>("transfer");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("matrix");
    QTest::addColumn<bool>("png");
    for (bool png : {false, true}) {
        const char *format = png ? "png" : "jpeg";
        // Transfer 16 is PQ and 18 is HLG, as the row names say. The photos are 10 bits with
        // matrix 9, or 8 bits with matrix 6.
        QTest::addRow("pq-10-bit-%s", format) << 16 << 10 << 9 << png;
        QTest::addRow("hlg-10-bit-%s", format) << 18 << 10 << 9 << png;
        // 8-bit 4:2:0 in JPEG's own YCbCr: what the shortcuts past RGB would take.
        QTest::addRow("pq-8-bit-jfif-ycc-%s", format) << 16 << 8 << 6 << png;
        QTest::addRow("hlg-8-bit-jfif-ycc-%s", format) << 18 << 8 << 6 << png;
    }
}

// An SDR picture made into an HDR photo comes back with its brightness and contrast, seen
// through the profile the file carries, which is Display P3.
void TestCorvex::hdrKeepsTheSdrLook()
{
    QFETCH(int, transfer);
    QFETCH(int, bits);
    QFETCH(int, matrix);
    QFETCH(bool, png);
    constexpr int kWidth = 128, kHeight = 96;
    const std::vector<uint8_t> sdr = SdrPicture(kWidth, kHeight);
    const QString photo = outputPath("hdr.heic");
    // The SDR picture is turned into HDR light and written with primaries 9 (BT.2020), the row's
    // transfer and matrix, 4:2:0 and full range.
    QVERIFY(WriteRgbFixture(Local(photo), kWidth, kHeight, bits, EncodeHdr(sdr, transfer, bits), 9, transfer, matrix));
    // A libheif decode first confirms that the fixture has the depth asked for.
    const HeifPixels check = DecodeWithLibheif(Local(photo), bits > 8);
    QVERIFY(check.ok);
    QCOMPARE(check.bits, bits);

    const QString output = outputPath(png ? "hdr.png" : "hdr.jpg");
    if (png)
        QVERIFY(ToPng(m_handle, photo, output, true));
    else
        QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(),
                                     QFile::encodeName(output).constData(), 95)
                & 0xff);
    QColorSpace space;
    // Each output is viewed as a viewer would see it: through its own profile, into sRGB.
    const std::vector<double> seen = SrgbThroughProfile(output, png, &space);
    // The same pixel count as the SDR picture. A missing or unreadable profile gives an empty
    // vector and fails here.
    QCOMPARE(seen.size(), sdr.size());
    QCOMPARE(space.primaries(), QColorSpace::Primaries::DciP3D65);

    std::vector<double> original(sdr.size());
    std::transform(sdr.begin(), sdr.end(), original.begin(), [](uint8_t v) { return v / 255.0; });
    const LuminanceStats want = Luminance(original);
    const LuminanceStats got = Luminance(seen);
    // Brightness is the ratio of mean luminances, and contrast is the ratio of their standard
    // deviations, each against the SDR original. A mean of 0.22 against 0.21 gives 1.048, inside
    // 0.9..1.1.
    const double brightness = got.mean / want.mean;
    const double contrast = got.deviation / want.deviation;
    std::vector<uint8_t> seen8(seen.size());
    // The PSNR is only logged, not checked.
    std::transform(seen.begin(), seen.end(), seen8.begin(), [](double v) { return uint8_t(std::lround(v * 255)); });
    qInfo("brightness %.3f, contrast %.3f, PSNR %.1f dB", brightness, contrast, Psnr(seen8, sdr));
    QVERIFY2(brightness >= 0.9 && brightness <= 1.1, qPrintable(QString::number(brightness)));
    QVERIFY2(contrast >= 0.85 && contrast <= 1.2, qPrintable(QString::number(contrast)));
}

void TestCorvex::hdrHighlightsRollOff_data()
{
    QTest::addColumn<int>("transfer");
    QTest::addColumn<bool>("png");
    QTest::newRow("pq-jpeg") << 16 << false;
    QTest::newRow("pq-png") << 16 << true;
    QTest::newRow("hlg-jpeg") << 18 << false;
    QTest::newRow("hlg-png") << 18 << true;
}

// Light above the reference white is rolled off, not clipped: a grey ramp from 203 to
// 1000 cd/m2 still rises from one end to the other, its bright end white, and the
// mid-tones above it (18 % grey) stay where they were.
void TestCorvex::hdrHighlightsRollOff()
{
    QFETCH(int, transfer);
    QFETCH(bool, png);
    constexpr int kWidth = 128, kHeight = 64;
    std::vector<double> light;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The top half is 18 % of reference white, 36.54 cd/m2. The bottom half ramps from 203
            // to 1000 cd/m2 across.
            const double nits = y < kHeight / 2 ? 0.18 * 203.0 : 203.0 + (1000.0 - 203.0) * x / (kWidth - 1);
            light.insert(light.end(), {nits, nits, nits});
        }
    }
    const QString photo = outputPath("highlights.heic");
    // 10-bit, with primaries 9 and matrix 9, 4:2:0 and full range.
    QVERIFY(WriteRgbFixture(Local(photo), kWidth, kHeight, 10, EncodeHdrLight(light, transfer, 10), 9, transfer, 9));
    const QString output = outputPath(png ? "highlights.png" : "highlights.jpg");
    if (png)
        QVERIFY(ToPng(m_handle, photo, output, true));
    else
        QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(),
                                     QFile::encodeName(output).constData(), 95)
                & 0xff);
    QColorSpace space;
    const std::vector<double> seen = SrgbThroughProfile(output, png, &space);
    QCOMPARE(seen.size(), light.size());
    // Linear luminance of a column's mean over a few rows of a band.
    auto column = [&](int x, int firstRow) {
        std::vector<double> band;
        // Rows 4 in from each edge of the 32-row band: rows 4..27 for the top band and 36..59 for
        // the bottom.
        for (int y = firstRow + 4; y < firstRow + kHeight / 2 - 4; ++y) {
            const double *p = seen.data() + (size_t(y) * kWidth + size_t(x)) * 3;
            band.insert(band.end(), p, p + 3);
        }
        return Luminance(band).mean;
    };
    const double midGrey = column(kWidth / 2, 0);
    // Mid grey must stay within 5 % of 0.18 linear luminance, between 0.171 and 0.189.
    QVERIFY2(std::abs(midGrey - 0.18) < 0.18 * 0.05, qPrintable(QString::number(midGrey)));
    std::vector<double> ramp;
    // Every fourth column from x = 2 to 122, which gives 31 samples along the ramp.
    for (int x = 2; x < kWidth - 2; x += 4)
        ramp.push_back(column(x, kHeight / 2));
    qInfo("ramp from %.3f to %.3f", ramp.front(), ramp.back());
    // Reference white, the ramp's dark end, must land below white, between 0.7 and 0.95, leaving
    // room for the highlights above it.
    QVERIFY2(ramp.front() > 0.7 && ramp.front() < 0.95, qPrintable(QString::number(ramp.front())));
    QVERIFY2(ramp.back() > 0.97, qPrintable(QString::number(ramp.back())));
    // The ramp may not fall by more than 0.01 from one sample to the next.
    for (size_t i = 1; i < ramp.size(); ++i)
        QVERIFY2(ramp[i] >= ramp[i - 1] - 0.01,
                 qPrintable(QStringLiteral("step %1: %2 after %3").arg(i).arg(ramp[i]).arg(ramp[i - 1])));
    // Clipping would give one level, white; the roll-off keeps the shading in many steps.
    int levelsBelowWhite = 0;
    for (size_t i = 1; i < ramp.size(); ++i)
        levelsBelowWhite += ramp[i] > ramp[i - 1] + 0.001 && ramp[i] < 0.999;
    QVERIFY2(levelsBelowWhite >= 8, qPrintable(QString::number(levelsBelowWhite)));
}

void TestCorvex::hdrToneMappingIsLibheifPaths_data()
{
    QTest::addColumn<QString>("photo"); // a shared photo made HDR by its colour box, or empty for a fixture
    QTest::addColumn<int>("transfer");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("chroma");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("fullRange");
    // Below 2 MP decoded with libde265, from 2 MP on with libavcodec.
    QTest::newRow("pq-420-small") << QString() << 16 << 10 << "420" << 240 << 160 << true;
    QTest::newRow("pq-422-small") << QString() << 16 << 10 << "422" << 240 << 160 << true;
    QTest::newRow("hlg-420-small-limited") << QString() << 18 << 10 << "420" << 240 << 160 << false;
    QTest::newRow("hlg-422-small") << QString() << 18 << 10 << "422" << 240 << 160 << true;
    QTest::newRow("pq-420-12-bit-small") << QString() << 16 << 12 << "420" << 240 << 160 << true;
    QTest::newRow("pq-422-large-limited") << QString() << 16 << 10 << "422" << 1800 << 1120 << false;
    QTest::newRow("hlg-420-large") << QString() << 18 << 10 << "420" << 1800 << 1120 << true;
    // A camera photo of 4 tiles, 10-bit 4:2:2, 12 MP.
    QTest::newRow("pq-422-grid") << "pillow_heif/cat.hif" << 16 << 10 << "422" << 0 << 0 << true;
    QTest::newRow("hlg-422-grid") << "pillow_heif/cat.hif" << 18 << 10 << "422" << 0 << 0 << true;
}

// HDR photos give the JPEG of libheif's RGB decode tone-mapped whole (ToneMapPlane), scaled
// to 8 bits and encoded by libjpeg-turbo: the same pixels, though no RGB canvas is held.
void TestCorvex::hdrToneMappingIsLibheifPaths()
{
    QFETCH(QString, photo);
    QFETCH(int, transfer);
    QFETCH(int, bits);
    QFETCH(QString, chroma);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, fullRange);
    constexpr int kQuality = 90;
    const QString path = outputPath("hdr.heic");
    if (photo.isEmpty())
        QVERIFY(WriteRgbFixture(Local(path), width, height, bits,
                                EncodeHdrLight(HdrScene(width, height), transfer, bits), 9, transfer, 9,
                                qPrintable(chroma), fullRange));
    else
        QVERIFY(WriteHdrCopy(kPhotos + photo, path, transfer));
    const QString output = outputPath("hdr.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(path).constData(), QFile::encodeName(output).constData(),
                                 kQuality)
            & 0xff);
    const DecodedJpeg ours = ReadJpeg(Local(output));
    QVERIFY(ours.ok);

    // The reference is tone-mapped here with the library's own ToneMapPlane, so the comparison
    // covers the decode, scaling and encode around it.
    HeifPixels reference = DecodeWithLibheif(Local(path), true);
    QVERIFY(reference.ok);
    QCOMPARE(reference.bits, bits);
    const std::optional<corvex::HdrSource> source = LibheifHdrSource(Local(path));
    QVERIFY(source);
    corvex::ToneMapper peak(*source, bits);
    for (int y = 0; y < reference.height; y += 4)
        peak.measure(reference.samples.data() + size_t(y) * size_t(reference.width) * 6, reference.width, 3);
    // The peak measured on the mapper's scale must exceed 1.5, or the photo would not exercise the
    // roll-off.
    QVERIFY2(peak.peak() > 1.5, "the photo has no highlights to roll off");
    // Tone-maps libheif's 16-bit RGB in place, with a stride of width * 6 bytes, 3 channels, at
    // the photo's depth.
    corvex::ToneMapPlane(*source, reference.samples.data(), ptrdiff_t(reference.width) * 6, reference.width,
                         reference.height, 3, bits, false, 2);
    const uint32_t top = (1u << bits) - 1;
    std::vector<uint8_t> rgb(reference.samples.size() / 2);
    for (size_t i = 0; i < rgb.size(); ++i) {
        const uint32_t sample = reference.samples[2 * i] | reference.samples[2 * i + 1] << 8;
        // Rounded to 8 bits. A 12-bit 2048 gives (2048 * 255 + 2047) / 4095 = 128.
        rgb[i] = uint8_t((std::min(sample, top) * 255 + top / 2) / top);
    }
    const DecodedJpeg plain = DecodeJpegBytes(
        EncodePlainJpeg(rgb, reference.width, reference.height, kQuality, chroma != QLatin1String("420")));
    QVERIFY(plain.ok);
    QCOMPARE(ours.width, plain.width);
    QCOMPARE(ours.height, plain.height);
    QCOMPARE(ours.lumaVerticalSampling, plain.lumaVerticalSampling);
    QCOMPARE(ours.lumaHorizontalSampling, plain.lumaHorizontalSampling);
    // The profile must be exactly the bytes of ToneMappedProfile().
    QCOMPARE(ours.iccProfile, corvex::ToneMappedProfile());
    // Equal pixels, byte for byte.
    QVERIFY(ours.pixels == plain.pixels);
}

void TestCorvex::sdrOutputUnchanged_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QByteArray>("jpeg"); // SHA-256 of the JPEG at quality 90
    QTest::addColumn<QByteArray>("png"); // SHA-256 of the PNG, EXIF kept
    // Recorded from the files this library wrote at commit c24ff53, before HDR photos were
    // tone-mapped, with Debian 12's libheif, libde265, libavcodec, libjpeg-turbo and
    // libdeflate: a change of those libraries changes these too.
    QTest::newRow("8-bit-iphone") << "oiio/IMG_7702_small.heic"
                                  << QByteArray("ba5a8ffb60964552264ff3f2049000b4bac08e9ea659f7c3b8f5a9fded103e17")
                                  << QByteArray("2b7821058d4222762bb8929028dc529a0743438c5e5134f5f8c75cc0ad806597");
    QTest::newRow("10-bit") << "pillow_heif/10bit.heic"
                            << QByteArray("3d51f325f6a7b3357a54fc16feb243945a8671731e59ffefd6479dbc7c8ee4ae")
                            << QByteArray("9daf17b3ae34c99f99f274b84678b7edc07f51659c98fd3e65448f9fcd3448f0");
    QTest::newRow("12-bit-alpha") << "pillow_heif/RGBA_12__29x100.heif"
                                  << QByteArray("06d183e7158d997494516ab5fe90a2cf4ccc64b9d780afc718857dea3c13ac04")
                                  << QByteArray("44aa4367f5741665c817994f7ccdda2245a87b2099c1876ed158cdf544f75608");
    QTest::newRow("10-bit-smpte-240-alpha")
        << "pillow_heif/rgba10bit.heif"
        << QByteArray("b0e44d50139c635b6c41fb8b75ac8ff3bbd853b590ab83ec026e1d85f3e4e5cc")
        << QByteArray("57dae20c04b0f09a0be9a2f09fd8c55e8b857d348cb08e16b5703b5a5a2cf2db");
    QTest::newRow("grey-10-bit-alpha") << "pillow_heif/mono10bit.heif"
                                       << QByteArray("772df625850fae0ea6486e5de6b5f4a51d2eb58e8aa4f3863e235c9fb09c76ba")
                                       << QByteArray(
                                              "704bfb36b8b197b67845869aabd279c2ebec82c541a0dd86d950ae0c790c7e1b");
    QTest::newRow("nclx-srgb") << "crabbyavif/blue.heic"
                               << QByteArray("51dd5db8962dd98069e18bc33eb343ff77c5dda479a454a91d0233c0114671e6")
                               << QByteArray("044eff6b52085165ff3f837a93b2e33bd0019ff073e74ef079cac0522edc51eb");
    QTest::newRow("icc-profile") << "libheif/rainbow-451x461.heic"
                                 << QByteArray("37fd97f89d61f9304449d4e1716068a96a34c4e15ea454cd3ec32adc3da1b534")
                                 << QByteArray("c66b06c541af59f777e1f3d2bc01bd247460d0af04707a831ac52592b214db8d");
    // An SDR photo with a PQ gain map beside it, refused by libheif: stays as it was, but for
    // the EXIF pixel size of its JPEG and PNG, now that of the upright picture.
    QTest::newRow("refused-by-libheif-pq-gain-map")
        << "crabbyavif/yuv420_image_with_yuv400_gainmap.heic"
        << QByteArray("da795042615d81fc7a47cd75d316543f80aaff16ea1c6dd278b22e5ad247cf52")
        << QByteArray("1fe02d027db56d2b54acce8a4b0fb5f8668bb63346a80f6591ac4488da415cfc");
}

// SDR photos give exactly the files they gave before HDR photos were tone-mapped.
void TestCorvex::sdrOutputUnchanged()
{
    QFETCH(QString, photo);
    QFETCH(QByteArray, jpeg);
    QFETCH(QByteArray, png);
    const QString jpegOutput = outputPath("sdr.jpg");
    const QString pngOutput = outputPath("sdr.png");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(kPhotos + photo).constData(),
                                 QFile::encodeName(jpegOutput).constData(), 90)
            & 0xff);
    QVERIFY(ToPng(m_handle, kPhotos + photo, pngOutput, true));
    // Digest equality: a change in any single byte of either output fails the row.
    QCOMPARE(Sha256Of(jpegOutput), jpeg);
    QCOMPARE(Sha256Of(pngOutput), png);
}

void TestCorvex::jpegInMemory_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<bool>("keep");
    QTest::newRow("keep") << "oiio/IMG_7702_small.heic" << true;
    QTest::newRow("drop") << "oiio/IMG_7702_small.heic" << false;
    QTest::newRow("refused-by-libheif") << "libvips/apple-heic-gainmap.heic" << true;
    // Encoded band by band while the tiles below are still decoding.
    QTest::newRow("12mp-grid") << "exifr/heic-iphone.heic" << true;
}

// The JPEG handed over in memory is the one the file export writes, with the EXIF choice
// taken from the call rather than from the handle.
void TestCorvex::jpegInMemory()
{
    QFETCH(QString, photo);
    QFETCH(bool, keep);
    const QByteArray input = QFile::encodeName(kPhotos + photo);
    // The file export takes the EXIF choice from the handle.
    corvexlib_setKeepExif(m_handle, keep ? 1 : 0);
    const QString output = outputPath("file.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, input.constData(), QFile::encodeName(output).constData(), 85) & 0xff);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();

    // The handle now says the opposite of the call's argument, so matching bytes show that the
    // argument decides.
    corvexlib_setKeepExif(m_handle, keep ? 0 : 1);
    uint8_t *data = nullptr;
    size_t size = 0;
    QVERIFY(corvexlib_decodeHeicToMemory(m_handle, input.constData(), 85, keep ? 1 : 0, &data, &size) & 0xff);
    QVERIFY(data != nullptr);
    const QByteArray inMemory(reinterpret_cast<const char *>(data), qsizetype(size));
    // The buffer comes from the library and goes back to it through corvexlib_freeMemory.
    corvexlib_freeMemory(data);
    QCOMPARE(inMemory.size(), written.size());
    QVERIFY(inMemory == written);
    // The "Exif\0\0" APP1 identifier shows whether EXIF was embedded.
    QCOMPARE(inMemory.contains(QByteArray("Exif\0\0", 6)), keep);
    // The work folder holds only the file export's output: the in-memory path writes no file
    // there.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file.jpg"});

    const QByteArray broken = QFile::encodeName(kPhotos + "pillow_heif/corrupted.heic");
    data = reinterpret_cast<uint8_t *>(&size); // must come back null
    // A non-null pointer planted beforehand shows whether a failed call clears it.
    QCOMPARE(corvexlib_decodeHeicToMemory(m_handle, broken.constData(), 85, 1, &data, &size) & 0xff, 0);
    QVERIFY(data == nullptr);
}

void TestCorvex::malformedInput_data()
{
    QTest::addColumn<QString>("input"); // "@name" makes a case in the work folder
    QTest::newRow("empty-file") << "pillow_heif/corrupted_empty.heic";
    QTest::newRow("no-meta-box") << "pillow_heif/corrupted.heic";
    QTest::newRow("extent-past-end") << "pillow_heif/truncated.heic";
    QTest::newRow("not-heif") << "libheif/github_20.heic";
    QTest::newRow("fuzz-nal-size") << "libheif/clusterfuzz-testcase-minimized-file-fuzzer-4616081830051840.heic";
    QTest::newRow("fuzz-grid-without-tiles") << "libheif/github_45.heic";
    QTest::newRow("fuzz-huge-ispe") << "libheif/crash-20ca2625096a205937b809a7841e7f019f0b2dc6.heic";
    QTest::newRow("fuzz-bit-depths") << "libheif/clusterfuzz-testcase-minimized-file-fuzzer-5643900194127872.heic";
    QTest::newRow("truncated-real-photo") << "@truncated";
    // Goes to our own reading, as libheif refuses it whole; its tiles are cut off.
    QTest::newRow("truncated-photo-refused-by-libheif") << "@truncated-gainmap";
    // The last tiles' data zeroed: the direct decoder gives up after the JPEG of the top
    // rows is under way, and libheif fails on it too.
    QTest::newRow("zeroed-tail-real-photo") << "@zeroed";
    // The same for a 10-bit 4:2:2 camera photo: its last tile cut off, or a stretch of its
    // last tile's data zeroed (the thumbnails after it left whole).
    QTest::newRow("truncated-10-bit-422-photo") << "@truncated-deep";
    QTest::newRow("zeroed-tile-10-bit-422-photo") << "@zeroed-deep";
    // A small photo, read by libde265 without libheif: garbage in its slice, or cut short.
    QTest::newRow("damaged-small-photo") << "@damaged-small";
    QTest::newRow("truncated-small-photo") << "@truncated-small";
    QTest::newRow("damaged-small-10-bit-photo") << "@damaged-10-bit-small";
    QTest::newRow("truncated-small-10-bit-photo") << "@truncated-10-bit-small";
    QTest::newRow("directory-named-heic") << "@directory";
    QTest::newRow("missing-file") << "@missing";
    QTest::newRow("jpeg-named-heic") << "@jpeg";
}

// A failed conversion returns false, leaves no file behind and keeps an existing output.
void TestCorvex::malformedInput()
{
    QFETCH(QString, input);
    QString path = kPhotos + input;
    const QString inputsDir = m_work->filePath("in");
    QVERIFY(QDir().mkpath(inputsDir));
    if (input == "@truncated-deep") {
        QFile source(kPhotos + "pillow_heif/cat.hif");
        QVERIFY(source.open(QIODevice::ReadOnly));
        path = inputsDir + "/truncated.hif";
        QFile target(path);
        QVERIFY(target.open(QIODevice::WriteOnly));
        // Keeps the first 70 % of the camera photo.
        target.write(source.read(source.size() * 7 / 10));
    } else if (input == "@truncated" || input == "@truncated-gainmap") {
        QFile source(kPhotos + (input == "@truncated" ? "exifr/heic-iphone.heic" : "libvips/apple-heic-gainmap.heic"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        path = inputsDir + "/truncated.heic";
        QFile target(path);
        QVERIFY(target.open(QIODevice::WriteOnly));
        // Keeps the first 40 % of the file.
        target.write(source.read(source.size() * 2 / 5));
    } else if (input == "@zeroed-deep") {
        QFile source(kPhotos + "pillow_heif/cat.hif");
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // The last tile's data runs from 75 % to 94 % of the file.
        std::fill(bytes.begin() + bytes.size() * 4 / 5, bytes.begin() + bytes.size() * 9 / 10, '\0');
        path = inputsDir + "/zeroed.hif";
        QFile target(path);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(bytes);
    } else if (input == "@zeroed") {
        QFile source(kPhotos + "immich/IMG_2682.heic");
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // Zeroes the last 10 % of the file.
        const qsizetype keep = bytes.size() * 9 / 10;
        std::fill(bytes.begin() + keep, bytes.end(), '\0');
        path = inputsDir + "/zeroed.heic";
        QFile target(path);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(bytes);
    } else if (input.endsWith("-small")) {
        QFile source(kPhotos + (input.contains("10-bit") ? "pillow_heif/10bit.heic" : "libheif/colors-no-alpha.heic"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // mdat holds the photo's slice NAL unit first: 4-byte length, 2-byte NAL header, slice
        // header. It is damaged, or the file ends halfway through it.
        const qsizetype slice = bytes.indexOf("mdat") + 4;
        QVERIFY(slice > 4 && slice + 30 < bytes.size());
        if (input.startsWith("@damaged")) {
            // 24 bytes of 0xff after the 2-byte NAL header: the slice header and the start of its
            // data.
            bytes.replace(slice + 6, 24, QByteArray(24, '\xff'));
        } else {
            // The NAL unit's big-endian length. The file is cut halfway through its payload, so a
            // length of 200 keeps 104 bytes from the length field on.
            const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + slice);
            QVERIFY(length > 60 && slice + 4 + length <= bytes.size());
            bytes.truncate(slice + 4 + length / 2);
        }
        path = inputsDir + "/small.heic";
        QFile target(path);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(bytes);
    } else if (input == "@directory") {
        path = inputsDir + "/x.heic";
        QVERIFY(QDir().mkpath(path));
    } else if (input == "@missing") {
        path = inputsDir + "/missing.heic";
    } else if (input == "@jpeg") {
        path = inputsDir + "/photo.heic";
        QFile target(path);
        QVERIFY(target.open(QIODevice::WriteOnly));
        const std::vector<uint8_t> rgb(32 * 32 * 3, 100);
        // A valid JPEG under a .heic name, which must fail like any input that is not HEIF.
        const std::vector<uint8_t> bytes = EncodePlainJpeg(rgb, 32, 32, 90);
        target.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }

    const QString outputs = m_work->filePath("out");
    QVERIFY(QDir().mkpath(outputs));
    const QString output = outputs + "/photo.jpg";
    {
        // An existing file at the JPEG's name, copied to the PNG's name, that a failed conversion
        // must leave as it was.
        QFile existing(output);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("the user's file");
    }
    const QString pngOutput = outputs + "/photo.png";
    QVERIFY(QFile::copy(output, pngOutput));
    QCOMPARE(
        corvexlib_decodeHeic(m_handle, QFile::encodeName(path).constData(), QFile::encodeName(output).constData(), 90)
            & 0xff,
        0);
    QVERIFY(!ToPng(m_handle, path, pngOutput, true));
    // Exactly the two earlier outputs remain, with no partial or temporary file.
    QCOMPARE(QDir(outputs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"photo.jpg", "photo.png"}));
    for (const QString &kept : {output, pngOutput}) {
        QFile existing(kept);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("the user's file"));
    }
}

void TestCorvex::failureReasons_data()
{
    QTest::addColumn<QString>("photo"); // a photo under the test photos, or "@case"
    QTest::addColumn<QString>("output"); // where the output goes: "folder", or a case
    QTest::addColumn<QString>("destination"); // jpeg, png or memory
    QTest::addColumn<uint>("reason");
    QTest::addColumn<int>("systemError");
    const QString photo = "oiio/IMG_7702_small.heic";
    const uint unreadable = CORVEX_FAIL_INPUT_UNREADABLE;
    const uint damaged = CORVEX_FAIL_NOT_DECODED;
    const uint unwritable = CORVEX_FAIL_OUTPUT_UNWRITABLE;
    for (const QString destination : {"jpeg", "png", "memory"}) {
        // Row names carry the destination as a prefix, such as "png/missing-photo".
        const QByteArray to = destination.toLatin1() + "/";
        QTest::newRow(to + "unknown-handle") << "@bad-handle"
                                             << "folder" << destination << uint(CORVEX_FAIL_ARGUMENT) << 0;
        QTest::newRow(to + "missing-photo") << "@missing"
                                            << "folder" << destination << unreadable << ENOENT;
        QTest::newRow(to + "folder-as-photo") << "@folder"
                                              << "folder" << destination << unreadable << EISDIR;
        QTest::newRow(to + "photo-under-a-file") << "@under-a-file"
                                                 << "folder" << destination << unreadable << ENOTDIR;
        // Refused at once, never waited on: no system call failed.
        QTest::newRow(to + "pipe-as-photo") << "@pipe"
                                            << "folder" << destination << unreadable << 0;
        QTest::newRow(to + "photo-without-read-permission") << "@no-permission"
                                                            << "folder" << destination << unreadable << EACCES;
        QTest::newRow(to + "truncated-real-photo") << "@truncated"
                                                   << "folder" << destination << damaged << 0;
        QTest::newRow(to + "garbage") << "@garbage"
                                      << "folder" << destination << damaged << 0;
        QTest::newRow(to + "empty-file") << "pillow_heif/corrupted_empty.heic"
                                         << "folder" << destination << damaged << 0;
        // The memory destination has no output path, so the output-side cases do not apply to it.
        if (destination == QLatin1String("memory"))
            continue;
        QTest::newRow(to + "output-in-missing-folder")
            << photo << "missing-folder" << destination << unwritable << ENOENT;
        QTest::newRow(to + "output-name-held-by-folder")
            << photo << "folder-at-name" << destination << unwritable << EISDIR;
        QTest::newRow(to + "output-folder-without-write-permission")
            << photo << "no-permission" << destination << unwritable << EACCES;
        QTest::newRow(to + "read-only-file-system") << photo << "read-only" << destination << unwritable << EROFS;
        // Every way a photo goes: the small photo's JPEG is all in the stream's buffer, so
        // the full disk first shows when it is written at the end; the large ones fill it
        // while they are encoded, the 12 MP grid while its tiles still decode.
        for (const QString full : {"libheif/colors-no-alpha.heic", "oiio/IMG_7702_small.heic", "libheif/example.heic",
                                   "pillow_heif/10bit.heic", "exifr/heic-iphone.heic", "pillow_heif/cat.hif",
                                   "libvips/apple-heic-gainmap.heic", "@alpha"})
            QTest::newRow(to + "full-file-system-" + QFileInfo(full).baseName().toLatin1())
                << full << "full" << destination << unwritable << ENOSPC;
    }
}

// A failed conversion tells why: the photo not readable (with the system's reason), the
// photo read but not decodable, or the output not writable (with the system's reason). It
// leaves nothing behind and keeps an existing output as it was.
void TestCorvex::failureReasons()
{
    QFETCH(QString, photo);
    QFETCH(QString, output);
    QFETCH(QString, destination);
    QFETCH(uint, reason);
    QFETCH(int, systemError);
    // Root ignores permission bits, so those two cases could not fail.
    const bool root = ::geteuid() == 0;
    if ((photo == "@no-permission" || output == "no-permission") && root)
        QSKIP("runs as root, which no permission bits stop");

    const QString inputs = m_work->filePath("in");
    QVERIFY(QDir().mkpath(inputs));
    QString input = kPhotos + photo;
    uint32_t handle = m_handle;
    if (photo == "@bad-handle") {
        input = kPhotos + "oiio/IMG_7702_small.heic";
        // A handle number the test was not given, so the call must fail as an argument error.
        handle = m_handle + 1000;
    } else if (photo == "@missing") {
        input = inputs + "/missing.heic";
    } else if (photo == "@folder") {
        input = inputs + "/folder.heic";
        QVERIFY(QDir().mkpath(input));
    } else if (photo == "@pipe") {
        input = inputs + "/pipe.heic";
        // A named pipe at the photo's path.
        QVERIFY(::mkfifo(QFile::encodeName(input).constData(), 0644) == 0);
    } else if (photo == "@under-a-file") {
        QVERIFY(QFile::copy(kPhotos + "oiio/IMG_7702_small.heic", inputs + "/file.heic"));
        // Going through a regular file as if it were a folder gives ENOTDIR.
        input = inputs + "/file.heic/photo.heic";
    } else if (photo == "@no-permission") {
        input = inputs + "/closed.heic";
        QVERIFY(QFile::copy(kPhotos + "oiio/IMG_7702_small.heic", input));
        // Mode 0 takes every permission away from the owner too, giving EACCES for anyone but
        // root.
        QVERIFY(::chmod(QFile::encodeName(input).constData(), 0) == 0);
    } else if (photo == "@truncated" || photo == "@garbage") {
        QByteArray bytes;
        if (photo == "@truncated") {
            QFile source(kPhotos + "exifr/heic-iphone.heic");
            QVERIFY(source.open(QIODevice::ReadOnly));
            bytes = source.read(source.size() * 2 / 5);
        } else {
            // A fixed-seed linear congruential sequence, keeping the top byte of each state, so
            // every run writes the same 64 KB of noise.
            uint32_t state = 12345;
            for (int i = 0; i < 65536; ++i) {
                state = state * 1664525u + 1013904223u;
                bytes.append(char(state >> 24));
            }
        }
        input = inputs + "/damaged.heic";
        QFile target(input);
        QVERIFY(target.open(QIODevice::WriteOnly));
        QCOMPARE(target.write(bytes), bytes.size());
    } else if (photo == "@alpha") {
        // Through libheif's RGBA decode.
        input = inputs + "/alpha.heic";
        const uint8_t red[4] = {255, 0, 0, 128};
        const uint8_t blue[4] = {0, 0, 255, 255};
        // Half-transparent red beside opaque blue, 512 x 512, so the photo carries alpha.
        QVERIFY(WriteHeicFixture(Local(input), 512, 512, red, blue, true, 0, 0));
    }

    // The output's folder holds a file of the user's at the output's name, but where the
    // case puts something else there.
    const QString extension = destination == QLatin1String("png") ? ".png" : ".jpg";
    const QString outputs = m_work->filePath("out");
    QVERIFY(QDir().mkpath(outputs));
    std::unique_ptr<SmallFileSystem> mounted;
    if (output == "read-only" || output == "full") {
        // Mounted over the output folder before the user's file is written, so that file and the
        // filler live on the small file system.
        mounted = std::make_unique<SmallFileSystem>(outputs, output == "read-only");
        if (!mounted->missing().isEmpty())
            QSKIP(qPrintable("no small file system to fill: " + mounted->missing()));
    }
    QString outputPath = outputs + "/photo" + extension;
    if (output == "missing-folder") {
        outputPath = outputs + "/missing/photo" + extension;
    } else if (output == "folder-at-name") {
        // A folder at the output's own name gives EISDIR when the library tries to write it.
        QVERIFY(QDir().mkpath(outputPath));
    } else if (output != "read-only") {
        QFile existing(outputPath);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        QVERIFY(existing.write("the user's file") > 0);
    }
    if (output == "full")
        QVERIFY(FillUp(outputs));
    if (output == "no-permission")
        QVERIFY(::chmod(QFile::encodeName(outputs).constData(), 0555) == 0);
    // A snapshot after setup. The call must change nothing in the folder, including the filler and
    // the user's file.
    const std::map<QString, QByteArray> before = FolderContents(outputs);

    const QByteArray in = QFile::encodeName(input);
    const QByteArray out = QFile::encodeName(outputPath);
    int32_t result = 1;
    if (destination == QLatin1String("jpeg")) {
        result = corvexlib_decodeHeic(handle, in.constData(), out.constData(), 90);
    } else if (destination == QLatin1String("png")) {
        result = corvexlib_decodeHeicToPng(handle, in.constData(), out.constData(), 1);
    } else {
        uint8_t *data = reinterpret_cast<uint8_t *>(&result); // must come back null
        // Starts at 1, so a failure must also reset size to 0.
        size_t size = 1;
        result = corvexlib_decodeHeicToMemory(handle, in.constData(), 90, 1, &data, &size);
        QVERIFY(data == nullptr);
        QCOMPARE(size, size_t(0));
    }
    // Restored straight after the call, so the snapshot below can read the folder and the
    // temporary folder can be removed.
    if (output == "no-permission")
        QVERIFY(::chmod(QFile::encodeName(outputs).constData(), 0755) == 0);

    QCOMPARE(result & 0xff, 0);
    // The reason and the system error are read from the result with CORVEX_FAILURE_OF and
    // CORVEX_ERRNO_OF, apart from the success byte.
    QCOMPARE(CORVEX_FAILURE_OF(result), uint32_t(reason));
    QCOMPARE(CORVEX_ERRNO_OF(result), systemError);
    // A failed result must stay non-negative, whatever reason and system error it carries.
    QVERIFY(result >= 0);
    QVERIFY(FolderContents(outputs) == before);
}

void TestCorvex::handlesWorkFromSeveralThreads()
{
    // A second handle with EXIF off, used at the same time as the shared one, which has EXIF on
    // from init.
    const uint32_t other = corvexlib_init(CORVEX_INIT_CODE);
    QVERIFY(other != 0);
    corvexlib_setKeepExif(other, 0);
    const QByteArray input = QFile::encodeName(kPhotos + "oiio/IMG_7702_small.heic");
    const QByteArray withExif = QFile::encodeName(outputPath("with.jpg"));
    const QByteArray withoutExif = QFile::encodeName(outputPath("without.jpg"));
    int32_t results[2] = {0, 0};
    {
        // std::jthread joins when the block ends, so both threads have finished before the results
        // are read.
        std::jthread first([&] {
            for (int i = 0; i < 4; ++i)
                results[0] += corvexlib_decodeHeic(m_handle, input.constData(), withExif.constData(), 80) & 0xff;
        });
        std::jthread second([&] {
            for (int i = 0; i < 4; ++i)
                results[1] += corvexlib_decodeHeic(other, input.constData(), withoutExif.constData(), 80) & 0xff;
        });
    }
    corvexlib_uninit(other);
    QCOMPARE(results[0], 4);
    QCOMPARE(results[1], 4);
    // Each handle kept its own EXIF setting while both were in use: only the shared handle's
    // output has the date.
    QVERIFY(ExifTool(QFile::decodeName(withExif)).contains(QStringLiteral("EXIF:DateTimeOriginal")));
    QVERIFY(!ExifTool(QFile::decodeName(withoutExif)).contains(QStringLiteral("EXIF:DateTimeOriginal")));
}

// An nclx box with code points libheif does not know: libheif refuses the description (the
// photo is converted as one without it), but has made the description all the same; the
// sanitizer build's leak check sees whether it is freed.
void TestCorvex::colourBoxOutOfRange_data()
{
    QTest::addColumn<bool>("png");
    QTest::addColumn<int>("matrix");
    QTest::newRow("JPEG, matrix out of range") << false << 99;
    QTest::newRow("PNG, primaries out of range") << true << 6;
}

void TestCorvex::colourBoxOutOfRange()
{
    QFETCH(bool, png);
    QFETCH(int, matrix);
    const QString photo = outputPath("nclx.heic");
    const uint8_t left[4] = {200, 40, 40, 255};
    const uint8_t right[4] = {40, 40, 200, 255};
    QVERIFY(WriteHeicFixture(Local(photo), 64, 48, left, right, false, 1, 13));
    QFile file(photo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // Where the "colr" type is followed by "nclx". Primaries, transfer and matrix follow as 16-bit
    // big-endian fields at +8, +10 and +12.
    const qsizetype at = bytes.indexOf("colrnclx");
    QVERIFY(at > 0);
    bytes[at + 8] = 0; // primaries 99
    bytes[at + 9] = 99;
    // The matrix comes from the row: 99 is out of range, and 6 leaves the primaries as the only
    // value out of range.
    bytes[at + 12] = char(matrix >> 8);
    bytes[at + 13] = char(matrix);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    file.close();

    const QString output = outputPath(png ? "nclx.png" : "nclx.jpg");
    if (png) {
        QVERIFY(ToPng(m_handle, photo, output, true));
    } else {
        QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(),
                                     QFile::encodeName(output).constData(), 90)
                & 0xff);
    }
    // QImage reads either format. The colours must survive as they would for a photo with no
    // colour description.
    const QImage picture(output);
    QCOMPARE(picture.size(), QSize(64, 48));
    // At mid-height the left side must still be reddish and the right side bluish.
    QVERIFY(qRed(picture.pixel(8, 24)) > 150 && qBlue(picture.pixel(8, 24)) < 100);
    QVERIFY(qBlue(picture.pixel(56, 24)) > 150 && qRed(picture.pixel(56, 24)) < 100);
}

QTEST_GUILESS_MAIN(TestCorvex)
#include "tst_corvex.moc"
