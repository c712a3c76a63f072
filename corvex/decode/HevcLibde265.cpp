#include "corvex/decode/HevcLibde265.h"

#include <libde265/de265.h>

#include <climits>
#include <cstring>

namespace corvex {
namespace {

// One picture decoded with libde265's own API, held until the next decode. Any warning of
// the decoder counts as damage.
class Libde265Picture
{
public:
    Libde265Picture() = default;
    Libde265Picture(const Libde265Picture &) = delete;
    Libde265Picture &operator=(const Libde265Picture &) = delete;
    ~Libde265Picture() { reset(); }

    // The picture coded as hvcC's parameter sets followed by data's NAL units, when it is one
    // undamaged 4:2:0 picture (or 4:2:2, when taken); null otherwise. With more than one worker
    // thread, libde265's own threads decode its rows in parallel where they can.
    const de265_image *decode(const HeifBox &hvcC, const std::vector<uint8_t> &data, int workerThreads = 0,
                              bool take422 = false)
    {
        // A fresh context per picture: nothing of one stream carries over to the next.
        reset();
        // libde265 builds its scan tables whenever its count of users goes from 0 to 1, about
        // a millisecond each time: one use held for the life of the process builds them once,
        // not for every tile.
        static const bool tablesKept = de265_init() == DE265_OK;
        (void)tablesKept;
        m_context = de265_new_decoder();
        if (m_context == nullptr)
            return nullptr;
        de265_set_parameter_bool(m_context, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 1);
        if (workerThreads > 1 && de265_start_worker_threads(m_context, workerThreads) != DE265_OK)
            return nullptr;
        const bool pushed = ForEachNalUnit(hvcC, data, [this](const uint8_t *unit, size_t size) {
            return size <= size_t(INT_MAX) && de265_push_NAL(m_context, unit, int(size), 0, nullptr) == DE265_OK;
        });
        if (!pushed || de265_flush_data(m_context) != DE265_OK)
            return nullptr;
        // Peeked, not taken, the picture stays valid until the context is freed; "more" stays
        // set while it waits in the output queue.
        const de265_image *image = nullptr;
        int more = 1;
        while (more != 0 && image == nullptr) {
            more = 0;
            if (de265_decode(m_context, &more) != DE265_OK)
                break;
            image = de265_peek_next_picture(m_context);
        }
        if (image == nullptr || warnedOfDamage())
            return nullptr;
        const de265_chroma chroma = de265_get_chroma_format(image);
        if (chroma != de265_chroma_420 && !(take422 && chroma == de265_chroma_422))
            return nullptr;
        const int width = de265_get_image_width(image, 0), height = de265_get_image_height(image, 0);
        const int chromaHeight = chroma == de265_chroma_422 ? height : (height + 1) / 2;
        if (width <= 0 || height <= 0 || de265_get_image_width(image, 1) != (width + 1) / 2
            || de265_get_image_height(image, 1) != chromaHeight || de265_get_image_width(image, 2) != (width + 1) / 2
            || de265_get_image_height(image, 2) != chromaHeight)
            return nullptr;
        return image;
    }

private:
    // Whether the decoder warned of anything but a stream that its threads cannot share:
    // that one only means the picture was decoded on one thread.
    bool warnedOfDamage()
    {
        for (de265_error warning = de265_get_warning(m_context); warning != DE265_OK;
             warning = de265_get_warning(m_context)) {
            if (warning != DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING)
                return true;
        }
        return false;
    }

    void reset()
    {
        if (m_context != nullptr)
            de265_free_decoder(m_context);
        m_context = nullptr;
    }

    de265_decoder_context *m_context = nullptr;
};

// The tile's size and the colour description its stream declares; false when it is larger
// than the limit.
bool DescribeTile(const de265_image *image, int64_t codedPixelLimit, DecodedTile &tile)
{
    tile.width = de265_get_image_width(image, 0);
    tile.height = de265_get_image_height(image, 0);
    tile.matrixCoefficients = de265_get_image_matrix_coefficients(image);
    tile.fullRange = de265_get_image_full_range_flag(image) != 0;
    tile.transfer = de265_get_image_transfer_characteristics(image);
    return int64_t(tile.width) * tile.height <= codedPixelLimit;
}

class Libde265TileDecoder : public TileDecoder
{
public:
    explicit Libde265TileDecoder(int workerThreads) : m_workerThreads(workerThreads) {}

    bool decode(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit,
                DecodedTile &tile) override
    {
        const de265_image *image = m_picture.decode(hvcC, data, m_workerThreads);
        if (image == nullptr)
            return false;
        for (int plane = 0; plane < 3; ++plane) {
            if (de265_get_bits_per_pixel(image, plane) != 8)
                return false;
            tile.planes[plane] = de265_get_image_plane(image, plane, &tile.strides[plane]);
            if (tile.planes[plane] == nullptr)
                return false;
        }
        if (!DescribeTile(image, codedPixelLimit, tile))
            return false;
        tile.bits = 8;
        tile.chroma422 = false;
        return true;
    }

private:
    int m_workerThreads;
    Libde265Picture m_picture;
};

// Tiles of 9 to 16 bits, 4:2:0 or 4:2:2, handed out at their depth.
class DeepLibde265TileDecoder : public TileDecoder
{
public:
    bool decode(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit,
                DecodedTile &tile) override
    {
        const de265_image *image = m_picture.decode(hvcC, data, 0, true);
        if (image == nullptr)
            return false;
        const int bits = de265_get_bits_per_pixel(image, 0);
        if (bits <= 8 || bits > 16)
            return false;
        for (int plane = 0; plane < 3; ++plane) {
            int strideBytes = 0;
            const uint8_t *samples = de265_get_image_plane(image, plane, &strideBytes);
            if (samples == nullptr || de265_get_bits_per_pixel(image, plane) != bits || strideBytes % 2 != 0)
                return false;
            // libde265 allocates its planes aligned, as 16-bit samples.
            tile.planes[plane] = nullptr;
            tile.deepPlanes[plane] = reinterpret_cast<const uint16_t *>(samples);
            tile.deepStrides[plane] = strideBytes / 2;
        }
        if (!DescribeTile(image, codedPixelLimit, tile))
            return false;
        tile.bits = bits;
        tile.chroma422 = de265_get_chroma_format(image) == de265_chroma_422;
        return true;
    }

private:
    Libde265Picture m_picture;
};

} // namespace

std::unique_ptr<TileDecoder> NewLibde265TileDecoder()
{
    return std::make_unique<Libde265TileDecoder>(0);
}

std::unique_ptr<TileDecoder> NewThreadedLibde265Decoder(int workerThreads)
{
    return std::make_unique<Libde265TileDecoder>(workerThreads);
}

std::unique_ptr<TileDecoder> NewDeepLibde265TileDecoder()
{
    return std::make_unique<DeepLibde265TileDecoder>();
}

bool DecodeDeepHevc(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit, Deep420Image &image,
                    int workerThreads)
{
    image = {};
    Libde265Picture picture;
    const de265_image *decoded = picture.decode(hvcC, data, workerThreads);
    if (decoded == nullptr)
        return false;
    const int width = de265_get_image_width(decoded, 0), height = de265_get_image_height(decoded, 0);
    const int bits = de265_get_bits_per_pixel(decoded, 0);
    if (int64_t(width) * height > codedPixelLimit || bits <= 8 || bits > 16)
        return false;
    std::vector<uint16_t> *planes[3] = {&image.luma, &image.blueDiff, &image.redDiff};
    for (int plane = 0; plane < 3; ++plane) {
        if (de265_get_bits_per_pixel(decoded, plane) != bits)
            return false;
        int stride = 0; // in bytes
        const uint8_t *samples = de265_get_image_plane(decoded, plane, &stride);
        const int planeWidth = plane == 0 ? width : (width + 1) / 2;
        const int planeHeight = plane == 0 ? height : (height + 1) / 2;
        if (samples == nullptr || stride < planeWidth * 2)
            return false;
        planes[plane]->resize(size_t(planeWidth) * size_t(planeHeight));
        for (int y = 0; y < planeHeight; ++y)
            std::memcpy(planes[plane]->data() + size_t(y) * size_t(planeWidth), samples + ptrdiff_t(y) * stride,
                        size_t(planeWidth) * 2);
    }
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.matrixCoefficients = de265_get_image_matrix_coefficients(decoded);
    image.fullRange = de265_get_image_full_range_flag(decoded) != 0;
    image.transfer = de265_get_image_transfer_characteristics(decoded);
    return true;
}

} // namespace corvex
