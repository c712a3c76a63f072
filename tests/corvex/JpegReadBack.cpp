/*
 * Reads JPEGs back through libjpeg-turbo for the tests, and encodes plain reference JPEGs to
 * compare against. Both directions replace libjpeg's error exit with a longjmp to a setjmp taken
 * before any library call. A corrupt stream or a failed encode therefore comes back as a not-ok
 * result or an empty vector instead of ending the process. The library structs live on the heap in
 * small owners whose destructors call the matching destroy function, so they are freed even after
 * a jump. ReadJpeg loads the whole file into memory and hands it to the same in-memory decode that
 * DecodeJpegBytes uses.
 */
#include "JpegReadBack.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace {

// jpeg_error_mgr must stay the first member. Jump casts info->err, which points at base, back to
// the whole Errors to reach the jump buffer.
struct Errors
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Installed as error_exit. libjpeg requires that error_exit never return, so this jumps back to
// the setjmp in Decode or EncodePlainJpeg.
[[noreturn]] void Jump(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors *>(info->err)->jump, 1);
}

// Owns the decompressor so that the early return after a longjmp still destroys it through the
// unique_ptr.
struct Decompressor
{
    jpeg_decompress_struct info{};
    Errors errors{};
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

struct Compressor
{
    jpeg_compress_struct info{};
    Errors errors{};
    ~Compressor() { jpeg_destroy_compress(&info); }
};

DecodedJpeg Decode(const unsigned char *bytes, unsigned long size)
{
    DecodedJpeg result;
    // Allocated before setjmp and reached only through the pointer, so the state that longjmp
    // returns to is not held in local variables.
    auto d = std::make_unique<Decompressor>();
    d->info.err = jpeg_std_error(&d->errors.base);
    d->errors.base.error_exit = Jump;
    // A libjpeg error during header, profile or scanline reading resumes here. The partly filled
    // result is returned with ok false.
    if (setjmp(d->errors.jump) != 0) {
        result.ok = false;
        return result;
    }
    jpeg_create_decompress(&d->info);
    jpeg_mem_src(&d->info, bytes, size);
    // Keeps every APP2 marker whole. jpeg_read_icc_profile reassembles the profile from these
    // markers, and this must be set before jpeg_read_header reads them.
    jpeg_save_markers(&d->info, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&d->info, TRUE);
    // Component 0 is luma. Its sampling factors are 1 x 1 when the chroma is not subsampled.
    result.lumaHorizontalSampling = d->info.comp_info[0].h_samp_factor;
    result.lumaVerticalSampling = d->info.comp_info[0].v_samp_factor;
    JOCTET *icc = nullptr;
    unsigned int iccSize = 0;
    // libjpeg allocates the profile with malloc and hands it over, so it is copied and then freed.
    if (jpeg_read_icc_profile(&d->info, &icc, &iccSize)) {
        result.iccProfile.assign(icc, icc + iccSize);
        std::free(icc);
    }
    jpeg_start_decompress(&d->info);
    result.width = int(d->info.output_width);
    result.height = int(d->info.output_height);
    result.components = d->info.output_components;
    // The buffer is sized from the output dimensions, because they are known only after
    // jpeg_start_decompress.
    result.pixels.resize(size_t(result.width) * size_t(result.height) * size_t(result.components));
    // One scanline per call, written straight to its offset in the packed buffer. For example, row
    // 2 of a 10-pixel RGB picture starts at byte 60.
    while (d->info.output_scanline < d->info.output_height) {
        JSAMPROW row =
            result.pixels.data() + size_t(d->info.output_scanline) * size_t(result.width) * size_t(result.components);
        jpeg_read_scanlines(&d->info, &row, 1);
    }
    jpeg_finish_decompress(&d->info);
    result.ok = true;
    return result;
}

} // namespace

DecodedJpeg DecodeJpegBytes(const std::vector<uint8_t> &bytes)
{
    return Decode(bytes.data(), bytes.size());
}

DecodedJpeg ReadJpeg(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    std::vector<uint8_t> bytes;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return DecodeJpegBytes(bytes);
}

std::vector<uint8_t> EncodePlainJpeg(const std::vector<uint8_t> &rgb, int width, int height, int quality,
                                     bool chroma420)
{
    auto c = std::make_unique<Compressor>();
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
    c->info.err = jpeg_std_error(&c->errors.base);
    c->errors.base.error_exit = Jump;
    // On an encoder error, the partial buffer from jpeg_mem_dest is freed and an empty vector is
    // returned.
    if (setjmp(c->errors.jump) != 0) {
        std::free(output);
        return {};
    }
    jpeg_create_compress(&c->info);
    jpeg_mem_dest(&c->info, &output, &outputSize);
    c->info.image_width = JDIMENSION(width);
    c->info.image_height = JDIMENSION(height);
    c->info.input_components = 3;
    c->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c->info);
    jpeg_set_quality(&c->info, quality, TRUE);
    // jpeg_set_defaults gives luma 2 x 2, which is 4:2:0. Setting luma to 1 x 1 matches the chroma
    // components, which is 4:4:4.
    if (!chroma420)
        c->info.comp_info[0].h_samp_factor = c->info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c->info, TRUE);
    while (c->info.next_scanline < c->info.image_height) {
        // The const_cast is needed only because libjpeg's row type is not const. The encoder only
        // reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(c->info.next_scanline) * size_t(width) * 3);
        jpeg_write_scanlines(&c->info, &row, 1);
    }
    jpeg_finish_compress(&c->info);
    // The library-allocated output is copied into a vector before it is freed.
    std::vector<uint8_t> bytes(output, output + outputSize);
    std::free(output);
    return bytes;
}
