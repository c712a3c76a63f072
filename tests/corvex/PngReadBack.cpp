/*
 * Decodes a PNG file with libpng into samples widened to uint16_t, together with its iCCP profile,
 * its eXIf block and the names of its chunks in file order. Decoding runs under libpng's setjmp
 * error handling. Everything that must outlive a jump is held by a heap Reader, whose destructor
 * releases the libpng structs. The chunk list comes from a second, raw walk of the file, so
 * callers can see where metadata sits relative to IDAT.
 */
#include "PngReadBack.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileClose
{
    void operator()(std::FILE *p) const { std::fclose(p); }
};

// Skips the 8-byte signature, then reads each chunk's 4-byte big-endian length and 4-byte type and
// seeks past the data and the 4-byte CRC. For example, a 13-byte IHDR moves 17 bytes on. The walk
// stops at end of file or on a failed seek. It returns an empty list when the file cannot be
// opened or is shorter than 8 bytes.
std::vector<std::string> ChunkNames(const std::string &path)
{
    std::vector<std::string> names;
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    uint8_t header[8];
    if (!file || std::fread(header, 1, 8, file.get()) != 8)
        return names;
    while (std::fread(header, 1, 8, file.get()) == 8) {
        const long length =
            long(uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3]);
        names.emplace_back(reinterpret_cast<const char *>(header + 4), 4);
        if (std::fseek(file.get(), length + 4, SEEK_CUR) != 0)
            break;
    }
    return names;
}

// Everything that lives across setjmp is on the heap, out of longjmp's way.
struct Reader
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<std::FILE, FileClose> file;
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> rowPointers;
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

} // namespace

DecodedPng ReadPng(const std::string &path)
{
    DecodedPng result;
    const auto reader = std::make_unique<Reader>();
    reader->file.reset(std::fopen(path.c_str(), "rb"));
    if (!reader->file)
        return result;
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader->png == nullptr)
        return result;
    reader->info = png_create_info_struct(reader->png);
    if (reader->info == nullptr)
        return result;
    // A libpng error resumes here. A fresh empty result is returned, so no half-filled fields
    // escape, and the Reader's destructor frees the structs.
    if (setjmp(png_jmpbuf(reader->png)) != 0)
        return DecodedPng{};
    png_init_io(reader->png, reader->file.get());
    png_read_info(reader->png, reader->info);
    result.width = int(png_get_image_width(reader->png, reader->info));
    result.height = int(png_get_image_height(reader->png, reader->info));
    result.bitDepth = png_get_bit_depth(reader->png, reader->info);
    result.channels = png_get_channels(reader->png, reader->info);
    // libpng's row size in bytes, so a 16-bit row is twice its sample count.
    const size_t rowBytes = png_get_rowbytes(reader->png, reader->info);
    reader->rows.assign(size_t(result.height), std::vector<png_byte>(rowBytes));
    for (auto &row : reader->rows)
        reader->rowPointers.push_back(row.data());
    png_read_image(reader->png, reader->rowPointers.data());
    // Reading the end of the file fills info with any chunks that follow IDAT, so an eXIf placed
    // after the image data is found too.
    png_read_end(reader->png, reader->info);

    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    // The profile belongs to the info struct and goes away with the Reader, so it is copied here.
    if (png_get_iCCP(reader->png, reader->info, &name, &compression, &profile, &profileSize) != 0)
        result.iccProfile.assign(profile, profile + profileSize);
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(reader->png, reader->info, &exifSize, &exif) != 0)
        result.exif.assign(exif, exif + exifSize);

    const size_t samplesPerRow = size_t(result.width) * size_t(result.channels);
    result.samples.reserve(samplesPerRow * size_t(result.height));
    for (const auto &row : reader->rows) {
        for (size_t i = 0; i < samplesPerRow; ++i)
            result.samples.push_back(result.bitDepth == 16 ? uint16_t(row[2 * i] << 8 | row[2 * i + 1]) : row[i]);
    }
    // The raw chunk walk runs after a successful decode only.
    result.chunks = ChunkNames(path);
    result.ok = true;
    return result;
}
