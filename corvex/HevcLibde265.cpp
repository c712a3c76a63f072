/*
 * Decodes one HEVC tile at a time with libde265 and hands back its 8-bit 4:2:0 planes.
 * Libde265TileDecoder owns one decoder context, replaced on each decode and freed by reset. The
 * returned planes belong to that context, so they stay readable only until the next decode or the
 * object's destruction.
 */
#include "corvex/HevcLibde265.h"

#include <libde265/de265.h>

#include <climits>

namespace corvex {
namespace {

class Libde265TileDecoder : public TileDecoder
{
public:
    ~Libde265TileDecoder() override { reset(); }

    bool decode(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit, DecodedTile &tile) override
    {
        // A fresh context per tile: nothing of one tile's stream carries over to the next.
        reset();
        m_context = de265_new_decoder();
        if (m_context == nullptr)
            return false;
        de265_set_parameter_bool(m_context, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 1);
        const bool pushed = ForEachNalUnit(hvcC, data, [this](const uint8_t *unit, size_t size) {
            // de265_push_NAL takes an int length, so a unit above INT_MAX fails the whole tile
            // rather than being truncated.
            return size <= size_t(INT_MAX) && de265_push_NAL(m_context, unit, int(size), 0, nullptr) == DE265_OK;
        });
        if (!pushed || de265_flush_data(m_context) != DE265_OK)
            return false;
        // Peeked, not taken, the picture stays valid until the context is freed; "more" stays
        // set while it waits in the output queue.
        const de265_image *image = nullptr;
        int more = 1;
        // Decoding goes on while the decoder reports more work and no picture has come out; an
        // error ends the loop with image still null.
        while (more != 0 && image == nullptr) {
            more = 0;
            if (de265_decode(m_context, &more) != DE265_OK)
                break;
            image = de265_peek_next_picture(m_context);
        }
        if (image == nullptr || de265_get_warning(m_context) != DE265_OK
            || de265_get_chroma_format(image) != de265_chroma_420)
            return false;
        for (int plane = 0; plane < 3; ++plane) {
            if (de265_get_bits_per_pixel(image, plane) != 8)
                return false;
            tile.planes[plane] = de265_get_image_plane(image, plane, &tile.strides[plane]);
            if (tile.planes[plane] == nullptr)
                return false;
        }
        tile.width = de265_get_image_width(image, 0);
        tile.height = de265_get_image_height(image, 0);
        // The product is taken in 64 bits so large dimensions cannot overflow; chroma must be half
        // size rounded up, so a 4033-wide tile needs 2017-wide chroma.
        if (int64_t(tile.width) * tile.height > codedPixelLimit || de265_get_image_width(image, 1) != (tile.width + 1) / 2
            || de265_get_image_height(image, 1) != (tile.height + 1) / 2)
            return false;
        tile.matrixCoefficients = de265_get_image_matrix_coefficients(image);
        tile.fullRange = de265_get_image_full_range_flag(image) != 0;
        tile.transfer = de265_get_image_transfer_characteristics(image);
        tile.bits = 8;
        tile.chroma422 = false;
        return true;
    }

private:
    // Leaves m_context null, so the destructor's call after a decode frees nothing a second time.
    void reset()
    {
        if (m_context != nullptr)
            de265_free_decoder(m_context);
        m_context = nullptr;
    }

    de265_decoder_context *m_context = nullptr;
};

} // namespace

std::unique_ptr<TileDecoder> NewLibde265TileDecoder()
{
    return std::make_unique<Libde265TileDecoder>();
}

} // namespace corvex
