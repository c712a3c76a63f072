#include "corvex/api/corvex.h"

#include "HeicFixture.h"
#include "JpegReadBack.h"

#include <libheif/heif.h>

#include <QDir>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

std::string Local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

std::array<double, 3> ChannelMeans(const std::vector<uint8_t> &rgb)
{
    std::array<double, 3> sums{};
    for (size_t i = 0; i < rgb.size(); ++i)
        sums[i % 3] += rgb[i];
    for (double &s : sums)
        s /= double(rgb.size() / 3);
    return sums;
}

// Gradients, a saturated block and a ramp of fine detail, of `bits` bits, with opaque
// alpha after each pixel when withAlpha.
std::vector<uint16_t> TestPicture(int width, int height, int bits, bool withAlpha)
{
    const int top = (1 << bits) - 1;
    const int channels = withAlpha ? 4 : 3;
    std::vector<uint16_t> samples(size_t(width) * size_t(height) * size_t(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t *pixel = samples.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
            const bool saturated = x < width / 4;
            pixel[0] = saturated ? uint16_t(top * 250 / 255) : uint16_t(x * top / (width - 1));
            pixel[1] = saturated ? uint16_t(top * 10 / 255) : uint16_t(y * top / (height - 1));
            pixel[2] = uint16_t((x * 5 + y * 11) * (top + 1) / 256 % (top + 1));
            if (withAlpha)
                pixel[3] = uint16_t(top);
        }
    return samples;
}

// A little-endian TIFF block holding only the Orientation tag.
std::vector<uint8_t> OrientationExif(int orientation)
{
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
}

// Tightly packed RGB turned upright as the EXIF orientation (1, 3, 6 or 8) says.
std::vector<uint8_t> Upright(const std::vector<uint8_t> &rgb, int width, int height, int orientation, int &outWidth,
                             int &outHeight)
{
    const bool swaps = orientation == 6 || orientation == 8;
    outWidth = swaps ? height : width;
    outHeight = swaps ? width : height;
    std::vector<uint8_t> out(rgb.size());
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            int sourceX = x, sourceY = y;
            if (orientation == 3) {
                sourceX = width - 1 - x;
                sourceY = height - 1 - y;
            } else if (orientation == 6) {
                sourceX = y;
                sourceY = height - 1 - x;
            } else if (orientation == 8) {
                sourceX = width - 1 - y;
                sourceY = x;
            }
            for (int c = 0; c < 3; ++c)
                out[(size_t(y) * size_t(outWidth) + size_t(x)) * 3 + size_t(c)] =
                    rgb[(size_t(sourceY) * size_t(width) + size_t(sourceX)) * 3 + size_t(c)];
        }
    return out;
}

// libheif's 8-bit RGB of a photo: deeper samples rounded to the nearest 8-bit value, alpha
// (opaque here) dropped.
std::vector<uint8_t> LibheifRgb8(const HeifPixels &pixels)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(pixels.width) * size_t(pixels.height) * 3);
    const uint32_t top = (1u << pixels.bits) - 1;
    const size_t sampleBytes = pixels.bits > 8 ? 2 : 1;
    for (size_t pixel = 0; pixel < size_t(pixels.width) * size_t(pixels.height); ++pixel)
        for (size_t c = 0; c < 3; ++c) {
            const size_t at = (pixel * size_t(pixels.channels) + c) * sampleBytes;
            if (sampleBytes == 1) {
                rgb.push_back(pixels.samples[at]);
            } else {
                const uint32_t sample = pixels.samples[at] | uint32_t(pixels.samples[at + 1]) << 8;
                rgb.push_back(uint8_t((std::min(sample, top) * 255 + top / 2) / top));
            }
        }
    return rgb;
}

// Big-endian boxes for a grid file made by hand: libheif 1.15 cannot write grids.
class BoxWriter
{
public:
    void u8(uint32_t value) { m_bytes.append(char(value)); }
    void u16(uint32_t value)
    {
        u8(value >> 8);
        u8(value);
    }
    void u32(uint32_t value)
    {
        u16(value >> 16);
        u16(value & 0xffff);
    }
    void bytes(const QByteArray &bytes) { m_bytes.append(bytes); }
    // Starts a box (a full box when version >= 0); end() fills in its size.
    void begin(const char *type, int version = -1)
    {
        m_starts.push_back(m_bytes.size());
        u32(0);
        m_bytes.append(type, 4);
        if (version >= 0)
            u32(uint32_t(version) << 24);
    }
    void end()
    {
        const qsizetype start = m_starts.back();
        m_starts.pop_back();
        const uint32_t size = uint32_t(m_bytes.size() - start);
        for (int i = 0; i < 4; ++i)
            m_bytes[start + i] = char(size >> (24 - 8 * i));
    }
    void patch32(qsizetype at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = char(value >> (24 - 8 * i));
    }
    qsizetype size() const { return m_bytes.size(); }
    const QByteArray &data() const { return m_bytes; }

private:
    QByteArray m_bytes;
    std::vector<qsizetype> m_starts;
};

// The whole box of that type in a single-image AVIF of libheif's (found by its name, which
// the coded data cannot hold before it in these small files), or its payload for 'mdat'.
QByteArray FindBox(const QByteArray &file, const char *type)
{
    const qsizetype at = file.indexOf(type) - 4;
    if (at < 0)
        return {};
    const uint32_t size = qFromBigEndian<uint32_t>(file.constData() + at);
    return std::strcmp(type, "mdat") == 0 ? file.mid(at + 8, size - 8) : file.mid(at, size);
}

// A grid AVIF of columns x rows tiles cut from the picture (edge pixels repeated past it),
// each coded by libheif's AV1 encoder, the canvas width x height, turned by an 'irot' of
// that many anticlockwise quarter turns when not 0; each tile turned by one of its own of
// tileIrot when not 0.
bool WriteAvifGrid(const QString &folder, const QString &path, int width, int height, int columns, int rows, int irot,
                   const std::vector<uint16_t> &picture, const std::vector<uint8_t> *exifTiff, int tileIrot = 0)
{
    const int tileWidth = (width + columns - 1) / columns, tileHeight = (height + rows - 1) / rows;
    std::vector<QByteArray> configs, ispes, tiles;
    for (int tile = 0; tile < columns * rows; ++tile) {
        std::vector<uint16_t> samples(size_t(tileWidth) * size_t(tileHeight) * 3);
        for (int y = 0; y < tileHeight; ++y)
            for (int x = 0; x < tileWidth; ++x) {
                const int sourceX = std::min(tile % columns * tileWidth + x, width - 1);
                const int sourceY = std::min(tile / columns * tileHeight + y, height - 1);
                for (int c = 0; c < 3; ++c)
                    samples[(size_t(y) * size_t(tileWidth) + size_t(x)) * 3 + size_t(c)] =
                        picture[(size_t(sourceY) * size_t(width) + size_t(sourceX)) * 3 + size_t(c)];
            }
        const QString tilePath = folder + QStringLiteral("/tile%1.avif").arg(tile);
        if (!WriteAvifFixture(Local(tilePath), tileWidth, tileHeight, 8, samples, false, 0, 13, 0))
            return false;
        QFile file(tilePath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        configs.push_back(FindBox(bytes, "av1C"));
        ispes.push_back(FindBox(bytes, "ispe"));
        tiles.push_back(FindBox(bytes, "mdat"));
        if (configs.back().isEmpty() || ispes.back().isEmpty() || tiles.back().isEmpty())
            return false;
    }
    const int tileCount = columns * rows;
    const uint32_t gridId = 1, exifId = uint32_t(tileCount) + 2;
    BoxWriter out;
    out.begin("ftyp");
    out.bytes("avif");
    out.u32(0);
    out.bytes("avifmif1miaf");
    out.end();
    out.begin("meta", 0);
    out.begin("hdlr", 0);
    out.u32(0);
    out.bytes("pict");
    out.bytes(QByteArray(13, '\0'));
    out.end();
    out.begin("pitm", 0);
    out.u16(gridId);
    out.end();
    out.begin("iinf", 0);
    out.u16(uint32_t(tileCount) + 1 + (exifTiff ? 1 : 0));
    const auto infe = [&out](uint32_t id, const char *type) {
        out.begin("infe", 2);
        out.u16(id);
        out.u16(0);
        out.bytes(type);
        out.u8(0);
        out.end();
    };
    infe(gridId, "grid");
    for (int tile = 0; tile < tileCount; ++tile)
        infe(uint32_t(tile) + 2, "av01");
    if (exifTiff)
        infe(exifId, "Exif");
    out.end();
    out.begin("iref", 0);
    out.begin("dimg");
    out.u16(gridId);
    out.u16(uint32_t(tileCount));
    for (int tile = 0; tile < tileCount; ++tile)
        out.u16(uint32_t(tile) + 2);
    out.end();
    if (exifTiff) {
        out.begin("cdsc");
        out.u16(exifId);
        out.u16(1);
        out.u16(gridId);
        out.end();
    }
    out.end();
    out.begin("iprp");
    out.begin("ipco");
    out.begin("ispe", 0);
    out.u32(uint32_t(width));
    out.u32(uint32_t(height));
    out.end();
    for (int tile = 0; tile < tileCount; ++tile) {
        out.bytes(ispes[size_t(tile)]);
        out.bytes(configs[size_t(tile)]);
    }
    const uint32_t irotIndex = uint32_t(2 + 2 * tileCount);
    out.begin("irot");
    out.u8(uint32_t(irot));
    out.end();
    const uint32_t tileIrotIndex = irotIndex + 1;
    if (tileIrot != 0) {
        out.begin("irot");
        out.u8(uint32_t(tileIrot));
        out.end();
    }
    out.end();
    out.begin("ipma", 0);
    out.u32(uint32_t(tileCount) + 1);
    out.u16(gridId);
    out.u8(irot != 0 ? 2 : 1);
    out.u8(1);
    if (irot != 0)
        out.u8(0x80 | irotIndex);
    for (int tile = 0; tile < tileCount; ++tile) {
        out.u16(uint32_t(tile) + 2);
        out.u8(tileIrot != 0 ? 3 : 2);
        out.u8(uint32_t(2 + 2 * tile));
        out.u8(0x80 | uint32_t(3 + 2 * tile));
        if (tileIrot != 0)
            out.u8(0x80 | tileIrotIndex);
    }
    out.end();
    out.end();
    // Every item's one extent in 'mdat': the grid's description, the tiles, the EXIF.
    QByteArray grid;
    grid.append(char(0)).append(char(0)).append(char(rows - 1)).append(char(columns - 1));
    grid.append(char(width >> 8)).append(char(width)).append(char(height >> 8)).append(char(height));
    std::vector<QByteArray> extents{grid};
    extents.insert(extents.end(), tiles.begin(), tiles.end());
    if (exifTiff) {
        QByteArray exif(4, '\0');
        exif.append(reinterpret_cast<const char *>(exifTiff->data()), qsizetype(exifTiff->size()));
        extents.push_back(exif);
    }
    out.begin("iloc", 0);
    out.u8(0x44);
    out.u8(0);
    out.u16(uint32_t(extents.size()));
    std::vector<qsizetype> offsetAt;
    for (size_t item = 0; item < extents.size(); ++item) {
        out.u16(uint32_t(item) + 1);
        out.u16(0);
        out.u16(1);
        offsetAt.push_back(out.size());
        out.u32(0);
        out.u32(uint32_t(extents[item].size()));
    }
    out.end();
    out.end();
    out.begin("mdat");
    for (size_t item = 0; item < extents.size(); ++item) {
        out.patch32(offsetAt[item], uint32_t(out.size()));
        out.bytes(extents[item]);
    }
    out.end();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out.data()) == out.size();
}

// libheif's decode of the primary image as the decoder gives it (asked for the chroma it is
// coded in, so not converted): its planes, bit depths and the colour description the
// decoder attached, as text to compare.
QByteArray DecodedAsItIs(const QString &photo, heif_chroma chroma, const char *decoderId)
{
    struct Free
    {
        void operator()(heif_context *p) const { heif_context_free(p); }
        void operator()(heif_image_handle *p) const { heif_image_handle_release(p); }
        void operator()(heif_image *p) const { heif_image_release(p); }
        void operator()(heif_decoding_options *p) const { heif_decoding_options_free(p); }
        void operator()(heif_color_profile_nclx *p) const { heif_nclx_color_profile_free(p); }
    };
    const std::unique_ptr<heif_context, Free> context(heif_context_alloc());
    const std::unique_ptr<heif_decoding_options, Free> options(heif_decoding_options_alloc());
    if (!context || !options || heif_context_read_from_file(context.get(), Local(photo).c_str(), nullptr).code)
        return "not read";
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code)
        return "no primary image";
    const std::unique_ptr<heif_image_handle, Free> handle(rawHandle);
    options->decoder_id = decoderId;
    heif_image *rawImage = nullptr;
    const heif_error error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_YCbCr, chroma, options.get());
    const std::unique_ptr<heif_image, Free> image(rawImage);
    if (error.code != heif_error_Ok)
        return QByteArray("error ") + error.message;
    QByteArray described = QByteArray::number(heif_image_get_colorspace(image.get())) + " chroma "
                           + QByteArray::number(heif_image_get_chroma_format(image.get()));
    heif_color_profile_nclx *rawNclx = nullptr;
    if (heif_image_get_nclx_color_profile(image.get(), &rawNclx).code == heif_error_Ok) {
        const std::unique_ptr<heif_color_profile_nclx, Free> nclx(rawNclx);
        described += QByteArray(" nclx ") + QByteArray::number(nclx->color_primaries) + ","
                     + QByteArray::number(nclx->transfer_characteristics) + ","
                     + QByteArray::number(nclx->matrix_coefficients) + "," + QByteArray::number(nclx->full_range_flag);
    }
    for (const heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr, heif_channel_Alpha}) {
        if (!heif_image_has_channel(image.get(), channel))
            continue;
        const int width = heif_image_get_width(image.get(), channel);
        const int height = heif_image_get_height(image.get(), channel);
        const int bits = heif_image_get_bits_per_pixel_range(image.get(), channel);
        described += QByteArray("\nplane ") + QByteArray::number(channel) + " " + QByteArray::number(width) + "x"
                     + QByteArray::number(height) + " " + QByteArray::number(bits) + " bits ";
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image.get(), channel, &stride);
        QByteArray samples;
        for (int y = 0; y < height; ++y)
            samples.append(reinterpret_cast<const char *>(plane) + ptrdiff_t(y) * stride,
                           qsizetype(width) * ((bits + 7) / 8));
        described += samples.toBase64();
    }
    return described;
}

} // namespace

class TestCorvexAvif : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void matchesLibheif_data();
    void matchesLibheif();
    void hdrIsLeftToLibheif();
    void damagedFailsCleanly_data();
    void damagedFailsCleanly();
    void libheifGetsItsOwnDecodersPicture_data();
    void libheifGetsItsOwnDecodersPicture();

private:
    QString outputPath(const QString &name) const { return m_work->filePath(name); }

    uint32_t m_handle = 0;
    std::unique_ptr<QTemporaryDir> m_work;
};

void TestCorvexAvif::initTestCase()
{
    m_handle = corvexlib_init(CORVEX_INIT_CODE);
    QVERIFY(m_handle != 0);
}

void TestCorvexAvif::cleanupTestCase()
{
    corvexlib_uninit(m_handle);
}

void TestCorvexAvif::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

void TestCorvexAvif::matchesLibheif_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("subsampling");
    QTest::addColumn<int>("matrix"); // of an nclx colour box; 0 for none (the stream's own: BT.601, full range)
    QTest::addColumn<bool>("fullRange");
    QTest::addColumn<int>("orientation"); // EXIF
    QTest::addColumn<bool>("withAlpha");
    // The JPEG's pixels are those of libheif's RGB encoded by libjpeg-turbo, bit for bit;
    // else (JPEG's own YCbCr handed on as it is) as close to libheif's RGB as JPEG allows.
    QTest::addColumn<bool>("sameAsLibheifRgb");
    QTest::addColumn<int>("lumaSampling"); // 2 for a 4:2:0 JPEG, 1 for 4:4:4
    QTest::addColumn<QSize>("grid"); // columns x rows of tiles; empty for a single image
    QTest::addColumn<int>("irot"); // of the grid: quarter turns anticlockwise
    QTest::addColumn<int>("tileIrot"); // of each tile
    QTest::addColumn<int>("quality");

    QTest::newRow("8-bit-420-jpeg-ycbcr")
        << 200 << 120 << 8 << "420" << 0 << true << 1 << false << false << 2 << QSize() << 0 << 0 << 90;
    QTest::newRow("8-bit-420-odd-sides") << 201 << 121 << 8 << "420" << 0 << true << 1 << false << false << 2 << QSize()
                                         << 0 << 0 << 90;
    QTest::newRow("8-bit-420-bt709-limited")
        << 200 << 120 << 8 << "420" << 1 << false << 1 << false << true << 2 << QSize() << 0 << 0 << 90;
    QTest::newRow("8-bit-420-bt601-limited")
        << 200 << 120 << 8 << "420" << 6 << false << 1 << false << true << 2 << QSize() << 0 << 0 << 90;
    // 4:4:4 in JPEG's own YCbCr goes to the encoder as it is: 4:4:4 from quality 90 up,
    // averaged to 4:2:0 below.
    QTest::newRow("8-bit-444") << 200 << 120 << 8 << "444" << 0 << true << 1 << false << false << 1 << QSize() << 0 << 0
                               << 90;
    QTest::newRow("8-bit-444-odd-sides") << 201 << 121 << 8 << "444" << 0 << true << 1 << false << false << 1 << QSize()
                                         << 0 << 0 << 95;
    QTest::newRow("8-bit-444-quality-80")
        << 200 << 120 << 8 << "444" << 0 << true << 1 << false << false << 2 << QSize() << 0 << 0 << 80;
    QTest::newRow("8-bit-444-odd-sides-quality-60")
        << 201 << 121 << 8 << "444" << 0 << true << 1 << false << false << 2 << QSize() << 0 << 0 << 60;
    // Another matrix or limited range still goes through libheif's RGB.
    QTest::newRow("8-bit-444-bt709") << 200 << 120 << 8 << "444" << 1 << true << 1 << false << true << 1 << QSize() << 0
                                     << 0 << 90;
    QTest::newRow("8-bit-444-bt601-limited")
        << 200 << 120 << 8 << "444" << 6 << false << 1 << false << true << 1 << QSize() << 0 << 0 << 90;
    QTest::newRow("8-bit-422") << 200 << 120 << 8 << "422" << 0 << true << 1 << false << true << 1 << QSize() << 0 << 0
                               << 90;
    // libheif 1.15 has aom code 10 bits with the profile of 4:2:2 alone, which aom refuses
    // for 4:2:0 and 4:4:4.
    QTest::newRow("12-bit-420") << 200 << 120 << 12 << "420" << 0 << true << 1 << false << true << 2 << QSize() << 0
                                << 0 << 90;
    QTest::newRow("10-bit-422") << 200 << 120 << 10 << "422" << 0 << true << 1 << false << true << 1 << QSize() << 0
                                << 0 << 90;
    QTest::newRow("12-bit-444-bt709-limited")
        << 200 << 120 << 12 << "444" << 1 << false << 1 << false << true << 1 << QSize() << 0 << 0 << 90;
    // Turned by the EXIF orientation: JPEG's YCbCr planes turned, or RGB read turned.
    QTest::newRow("8-bit-420-exif-6") << 200 << 120 << 8 << "420" << 0 << true << 6 << false << false << 2 << QSize()
                                      << 0 << 0 << 90;
    QTest::newRow("8-bit-444-exif-8") << 200 << 120 << 8 << "444" << 0 << true << 8 << false << true << 1 << QSize()
                                      << 0 << 0 << 90;
    QTest::newRow("12-bit-420-exif-3") << 200 << 120 << 12 << "420" << 0 << true << 3 << false << true << 2 << QSize()
                                       << 0 << 0 << 90;
    // Grids of equal 8-bit 4:2:0 tiles, the canvas cut from the right and bottom tiles,
    // JPEG's YCbCr pasted as it is, turned or not.
    QTest::newRow("grid-2x2") << 200 << 120 << 8 << "420" << 0 << true << 1 << false << false << 2 << QSize(2, 2) << 0
                              << 0 << 90;
    QTest::newRow("grid-3x2-cut") << 190 << 100 << 8 << "420" << 0 << true << 1 << false << false << 2 << QSize(3, 2)
                                  << 0 << 0 << 90;
    QTest::newRow("grid-2x2-exif-6") << 200 << 120 << 8 << "420" << 0 << true << 6 << false << false << 2 << QSize(2, 2)
                                     << 0 << 0 << 90;
    // Turned by 'irot', which libheif's decode applies too; the EXIF tag then says nothing.
    QTest::newRow("grid-2x2-irot-1") << 200 << 120 << 8 << "420" << 0 << true << 1 << false << false << 2 << QSize(2, 2)
                                     << 1 << 0 << 90;
    QTest::newRow("grid-2x2-irot-3-exif-6-ignored")
        << 200 << 120 << 8 << "420" << 0 << true << 6 << false << false << 2 << QSize(2, 2) << 3 << 0 << 90;
    // A tile turned on its own (libheif turns each before pasting it) stays with libheif.
    QTest::newRow("grid-2x2-tiles-irot-2-falls-back")
        << 200 << 120 << 8 << "420" << 0 << true << 1 << false << true << 1 << QSize(2, 2) << 0 << 2 << 90;
    // Tiles of odd sides stay with libheif.
    QTest::newRow("grid-odd-tiles-falls-back")
        << 126 << 90 << 8 << "420" << 0 << true << 1 << false << true << 1 << QSize(2, 2) << 0 << 0 << 90;
    // Alpha is libheif's: composed onto white from its RGBA (opaque here), chroma kept whole.
    QTest::newRow("alpha-falls-back") << 200 << 120 << 8 << "420" << 0 << true << 1 << true << true << 1 << QSize() << 0
                                      << 0 << 90;
}

void TestCorvexAvif::matchesLibheif()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    QFETCH(QString, subsampling);
    QFETCH(int, matrix);
    QFETCH(bool, fullRange);
    QFETCH(int, orientation);
    QFETCH(bool, withAlpha);
    QFETCH(bool, sameAsLibheifRgb);
    QFETCH(int, lumaSampling);
    QFETCH(QSize, grid);
    QFETCH(int, irot);
    QFETCH(int, tileIrot);
    QFETCH(int, quality);

    const QString photo = outputPath("photo.avif");
    const std::vector<uint8_t> exif = OrientationExif(orientation);
    const std::vector<uint16_t> picture = TestPicture(width, height, bits, withAlpha);
    if (grid.isEmpty())
        QVERIFY(WriteAvifFixture(Local(photo), width, height, bits, picture, withAlpha, matrix, 13, matrix,
                                 qPrintable(subsampling), fullRange, orientation == 1 ? nullptr : &exif));
    else
        QVERIFY(WriteAvifGrid(m_work->path(), photo, width, height, grid.width(), grid.height(), irot, picture,
                              orientation == 1 ? nullptr : &exif, tileIrot));
    const QString output = outputPath("photo.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(), QFile::encodeName(output).constData(),
                                 quality)
            & 0xff);
    const DecodedJpeg ours = ReadJpeg(Local(output));
    QVERIFY(ours.ok);
    QCOMPARE(ours.components, 3);
    QCOMPARE(ours.lumaHorizontalSampling, lumaSampling);
    QCOMPARE(ours.lumaVerticalSampling, lumaSampling);

    // libheif's own AV1 decoder, not the library's, which this process's libheif now has too.
    const HeifPixels decoded = DecodeWithLibheif(Local(photo), bits > 8, withAlpha, "dav1d");
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.bits, bits);
    int uprightWidth = 0, uprightHeight = 0;
    // libheif's decode is turned by 'irot' already; the EXIF tag turns only photos without one.
    const std::vector<uint8_t> reference = Upright(LibheifRgb8(decoded), decoded.width, decoded.height,
                                                   irot != 0 ? 1 : orientation, uprightWidth, uprightHeight);
    QCOMPARE(ours.width, uprightWidth);
    QCOMPARE(ours.height, uprightHeight);
    const DecodedJpeg plain =
        DecodeJpegBytes(EncodePlainJpeg(reference, uprightWidth, uprightHeight, quality, lumaSampling == 1));
    QVERIFY(plain.ok);
    if (sameAsLibheifRgb) {
        QVERIFY(ours.pixels == plain.pixels);
        return;
    }
    // Samples that went to the encoder as they were give another JPEG than libheif's RGB does.
    QVERIFY(ours.pixels != plain.pixels);
    const double ourPsnr = Psnr(ours.pixels, reference);
    const double plainPsnr = Psnr(plain.pixels, reference);
    qInfo("PSNR ours %.2f dB, plain libjpeg-turbo %.2f dB", ourPsnr, plainPsnr);
    QVERIFY(ourPsnr >= plainPsnr - 1.0);
    const auto ourMeans = ChannelMeans(ours.pixels);
    const auto referenceMeans = ChannelMeans(reference);
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(ourMeans[c] - referenceMeans[c]) <= 0.5,
                 qPrintable(QStringLiteral("channel %1: %2 vs %3").arg(c).arg(ourMeans[c]).arg(referenceMeans[c])));
}

// A PQ photo is tone-mapped on libheif's way. The direct way would have written its 4:2:0
// samples as a 4:2:0 JPEG; libheif's RGB of an AVIF keeps its chroma whole at quality 90.
void TestCorvexAvif::hdrIsLeftToLibheif()
{
    const QString photo = outputPath("pq.avif");
    QVERIFY(WriteAvifFixture(Local(photo), 200, 120, 8, TestPicture(200, 120, 8, false), false, 9, 16, 9));
    const QString output = outputPath("pq.jpg");
    QVERIFY(
        corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(), QFile::encodeName(output).constData(), 90)
        & 0xff);
    const DecodedJpeg ours = ReadJpeg(Local(output));
    QVERIFY(ours.ok);
    QCOMPARE(ours.lumaHorizontalSampling, 1);
    QCOMPARE(ours.lumaVerticalSampling, 1);
}

void TestCorvexAvif::damagedFailsCleanly_data()
{
    QTest::addColumn<QString>("damage");
    // The coded image cut off half way: its extent runs past the end of the file.
    QTest::newRow("truncated") << "truncated";
    // The coded image's first bytes (its sequence header) overwritten: dav1d refuses it,
    // and so does libheif after it.
    QTest::newRow("garbage-sequence-header") << "garbage";
}

// A damaged AVIF is not decoded, and leaves neither a file nor a half-written one.
void TestCorvexAvif::damagedFailsCleanly()
{
    QFETCH(QString, damage);
    const QString photo = outputPath("photo.avif");
    QVERIFY(WriteAvifFixture(Local(photo), 200, 120, 8, TestPicture(200, 120, 8, false), false, 0, 13, 0));
    QFile file(photo);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The coded image is all of the last box, 'mdat'.
    const int mdat = bytes.lastIndexOf("mdat") + 4;
    QVERIFY(mdat > 4);
    if (damage == "truncated")
        bytes.truncate(mdat + (bytes.size() - mdat) / 2);
    else
        std::fill(bytes.begin() + mdat, bytes.begin() + mdat + 12, char(0xff));
    QVERIFY(file.resize(0));
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    const QString output = outputPath("photo.jpg");
    const int32_t result =
        corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(), QFile::encodeName(output).constData(), 90);
    QCOMPARE(result & 0xff, 0);
    QCOMPARE(CORVEX_FAILURE_OF(result), CORVEX_FAIL_NOT_DECODED);
    QVERIFY(!QFile::exists(output));
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.avif"});
}

void TestCorvexAvif::libheifGetsItsOwnDecodersPicture_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("subsampling");
    QTest::addColumn<int>("matrix"); // of an nclx colour box; 0 for none
    QTest::addColumn<bool>("fullRange");
    QTest::addColumn<bool>("withAlpha");
    QTest::newRow("8-bit-420") << 8 << "420" << 0 << true << false;
    QTest::newRow("8-bit-422") << 8 << "422" << 0 << true << false;
    QTest::newRow("8-bit-444-bt709-limited") << 8 << "444" << 1 << false << false;
    QTest::newRow("10-bit-422") << 10 << "422" << 0 << true << false;
    QTest::newRow("12-bit-420") << 12 << "420" << 0 << true << false;
    QTest::newRow("12-bit-444-bt709-limited") << 12 << "444" << 1 << false << false;
    QTest::newRow("8-bit-420-alpha") << 8 << "420" << 0 << true << true;
    QTest::newRow("12-bit-444-alpha") << 12 << "444" << 0 << true << true;
}

// The library's AV1 decoder for libheif gives libheif the very picture libheif's own gives:
// planes, bit depths and chroma, the alpha image's too (the colour description it attaches
// is compared when libheif hands it on).
void TestCorvexAvif::libheifGetsItsOwnDecodersPicture()
{
    QFETCH(int, bits);
    QFETCH(QString, subsampling);
    QFETCH(int, matrix);
    QFETCH(bool, fullRange);
    QFETCH(bool, withAlpha);
    const QString photo = outputPath("photo.avif");
    QVERIFY(WriteAvifFixture(Local(photo), 201, 121, bits, TestPicture(201, 121, bits, withAlpha), withAlpha, matrix,
                             13, matrix, qPrintable(subsampling), fullRange));
    // A PNG always goes through libheif, which registers the library's decoder.
    const QString output = outputPath("photo.png");
    QVERIFY(corvexlib_decodeHeicToPng(m_handle, QFile::encodeName(photo).constData(),
                                      QFile::encodeName(output).constData(), 1)
            & 0xff);
    const heif_decoder_descriptor *decoders[16] = {};
    const int count = heif_get_decoder_descriptors(heif_compression_AV1, decoders, 16);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString::fromLatin1(heif_decoder_descriptor_get_id_name(decoders[i]));
    QVERIFY2(names.contains("corvex-dav1d") && names.contains("dav1d"), qPrintable(names.join(' ')));

    const heif_chroma chroma = subsampling == "420"   ? heif_chroma_420
                               : subsampling == "422" ? heif_chroma_422
                                                      : heif_chroma_444;
    const QByteArray ours = DecodedAsItIs(photo, chroma, "corvex-dav1d");
    const QByteArray libheifs = DecodedAsItIs(photo, chroma, "dav1d");
    QVERIFY2(libheifs.contains("\nplane"), libheifs.left(200).constData());
    QCOMPARE(ours.count("\nplane"), withAlpha ? 4 : 3);
    QVERIFY2(ours == libheifs, (ours.left(200) + " <> " + libheifs.left(200)).constData());
}

QTEST_GUILESS_MAIN(TestCorvexAvif)
#include "tst_corvex_avif.moc"
