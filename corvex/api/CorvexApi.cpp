// The C API of corvex.h: handles, arguments, and a result that says why a call failed.
#include "corvex/api/corvex.h"

#include "corvex/api/Handles.h"
#include "corvex/api/Outcome.h"
#include "corvex/container/FilePtr.h"
#include "corvex/container/PhotoMetadata.h"
#include "corvex/decode/DecodeRoute.h"
#include "corvex/modules/MovieModule.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace corvex {
namespace {

// Runs a conversion for the C API: its result, and never an exception into the caller.
template <typename Conversion> int32_t Guarded(Conversion &&conversion)
{
    // Each conversion yields an Outcome, and only its result() code reaches the C caller, whether
    // the failure was returned or thrown.
    try {
        return conversion().result();
    } catch (const std::bad_alloc &) {
        // Out of memory in a vector, mostly: a failed conversion, never a crash in the caller.
        return Outcome::NotDecoded(ENOMEM).result();
    } catch (const std::system_error &error) {
        // Only generic-category codes are errno values and pass through; codes from other
        // categories become 0, so the caller never reads them as errno.
        return Outcome::NotDecoded(error.code().category() == std::generic_category() ? error.code().value() : 0)
            .result();
    } catch (...) {
        return Outcome::NotDecoded().result();
    }
}

// Callers refuse both null and empty paths as argument errors.
bool IsPath(const char *path)
{
    return path != nullptr && *path != '\0';
}

void CopyCut(char *field, size_t size, const std::string &value)
{
    // Truncates to fit and leaves room for the terminator: a 10-character value in an 8-byte field
    // keeps 7 characters. size must be at least 1, and the entry points that pass a size refuse
    // zero.
    const size_t length = std::min(value.size(), size - 1);
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
}

template <size_t N> void CopyCut(char (&field)[N], const std::string &value)
{
    // N comes from the field's array type, so fixed-size struct fields need no explicit size.
    CopyCut(field, N, value);
}

// The photo opened and its EXIF block read, or why not.
Outcome OpenWithExif(const char *inputPath, FilePtr &file, std::vector<uint8_t> &tiff)
{
    // The opened file stays in the caller's FilePtr, so ContentIdentifier can read XMP from the
    // same file after the EXIF read.
    file.reset(std::fopen(inputPath, "rb"));
    if (!file)
        return Outcome::InputUnreadable(errno);
    // A file that opens but yields no EXIF block is a decode failure, not an unreadable input.
    return ReadFileExif(file.get(), tiff) ? Outcome::Done() : Outcome::NotDecoded();
}

Outcome PhotoDetails(const char *inputPath, corvex_photo_details *details)
{
    FilePtr file;
    std::vector<uint8_t> tiff;
    if (const Outcome opened = OpenWithExif(inputPath, file, tiff); !opened.done())
        return opened;
    const ExifDetails read = ReadExifDetails(tiff.data(), tiff.size());
    // Each value is cut to its field's size. The entry point zeroed details, so its fields stay
    // empty if an earlier step fails.
    CopyCut(details->taken, read.taken);
    CopyCut(details->make, read.make);
    CopyCut(details->model, read.model);
    return Outcome::Done();
}

Outcome ContentIdentifier(const char *inputPath, char *identifier, size_t size)
{
    FilePtr file;
    std::vector<uint8_t> tiff;
    if (const Outcome opened = OpenWithExif(inputPath, file, tiff); !opened.done())
        return opened;
    // The maker-note value wins, and XMP is read only when it is empty.
    std::string read = AppleContentIdentifier(tiff.data(), tiff.size());
    // Written by tools that leave the maker note alone.
    if (read.empty())
        read = XmpValue(ReadFileXmp(file.get()), "ContentIdentifier");
    CopyCut(identifier, size, read);
    return Outcome::Done();
}

int32_t Convert(uint32_t handle, const corvex_request *request)
{
    // Version 0 and versions newer than this code knows are refused.
    if (request == nullptr || request->version < 1 || request->version > CORVEX_REQUEST_VERSION)
        return Outcome::Argument().result();
    HandleSettings settings;
    // The settings are fetched only to confirm that the handle is open.
    if (!Registry().find(handle, &settings) || !IsPath(request->inputPath))
        return Outcome::Argument().result();
    // A null outputPath selects memory output, which needs both out-pointers. They are cleared
    // first, so a failed call leaves null and 0.
    const bool toMemory = request->outputPath == nullptr;
    if (toMemory) {
        if (request->memoryOut == nullptr || request->memorySizeOut == nullptr)
            return Outcome::Argument().result();
        *request->memoryOut = nullptr;
        *request->memorySizeOut = 0;
    } else if (!IsPath(request->outputPath)) {
        return Outcome::Argument().result();
    }
    // A negative maxSide becomes 0. Each later field is read only when the request's version
    // includes it, so a field an older caller's struct lacks is never touched.
    Destination destination{request->outputPath, toMemory ? request->memoryOut : nullptr,
                            toMemory ? request->memorySizeOut : nullptr, std::max(request->maxSide, 0)};
    destination.removeLocation = request->version >= 2 && request->removeLocation != 0;
    if (request->version >= 3 && request->maxBytes > 0) {
        destination.maxBytes = request->maxBytes;
        destination.fit = request->fitOut;
    }
    destination.toSrgb = request->version >= 3 && request->toSrgb != 0;
    // A gain map would come on top of a largest file size the JPEG was fitted to.
    destination.keepHdr = request->version >= 3 && request->keepHdr != 0 && destination.maxBytes == 0;
    const bool keepExif = request->keepExif != 0;
    const bool pictures = request->version >= 2 && request->pictures != 0;
    // Negative image indexes become 0, and so does every index in a version 1 or 2 request.
    const int imageIndex = request->version >= 3 ? std::max(request->imageIndex, 0) : 0;
    // Depth output is only a PNG written to a file, and location removal is forced off for it.
    if (request->version >= 3 && request->depth != 0) {
        if (request->format != CORVEX_FORMAT_PNG || toMemory)
            return Outcome::Argument().result();
        destination.removeLocation = false;
        return Guarded([&] { return ConvertHeicDepth(request->inputPath, destination, imageIndex); });
    }
    // JPEG, WebP and AVIF all go through ConvertHeic; WebP and AVIF differ only by setting
    // destination.format first.
    switch (request->format) {
    case CORVEX_FORMAT_JPEG:
        return Guarded([&] {
            return ConvertHeic(request->inputPath, destination, request->quality, keepExif, pictures, imageIndex);
        });
    case CORVEX_FORMAT_WEBP:
    case CORVEX_FORMAT_AVIF:
        destination.format = request->format == CORVEX_FORMAT_WEBP ? LossyFormat::webp : LossyFormat::avif;
        return Guarded([&] {
            return ConvertHeic(request->inputPath, destination, request->quality, keepExif, pictures, imageIndex);
        });
    case CORVEX_FORMAT_PNG:
        // PNG has no memory output. With preview set (version 2 and up), the call writes a preview
        // instead of the full conversion.
        if (toMemory)
            return Outcome::Argument().result();
        if (request->version >= 2 && request->preview != 0) {
            destination.format = LossyFormat::png;
            destination.preview = true;
            return Guarded([&] { return ConvertHeicPreview(request->inputPath, destination, keepExif); });
        }
        return Guarded(
            [&] { return ConvertHeicToPng(request->inputPath, destination, keepExif, pictures, imageIndex); });
    default:
        return Outcome::Argument().result();
    }
}

// The handle's own EXIF choice, for the calls that take none; an unknown handle is
// refused by Convert.
int32_t KeepExifOf(uint32_t handle)
{
    HandleSettings settings;
    // An unknown handle yields 1 here, but Convert then refuses that handle anyway.
    return !Registry().find(handle, &settings) || settings.keepExif ? 1 : 0;
}

corvex_request Request(const char *inputPath, const char *outputPath, int32_t format, int32_t quality, int32_t keepExif)
{
    corvex_request request;
    // Starting from the defaults sets the current version, so each newer field holds its default
    // value rather than leftover stack contents.
    corvexlib_requestDefaults(&request);
    request.inputPath = inputPath;
    request.outputPath = outputPath;
    request.format = format;
    request.quality = quality;
    request.keepExif = keepExif;
    // The calls before requests gave plain JPEGs and still do.
    request.keepHdr = 0;
    return request;
}

int32_t ConvertToMemory(uint32_t handle, const char *inputPath, int32_t quality, int32_t keepExif, int32_t maxSide,
                        uint8_t **jpegOut, size_t *sizeOut)
{
    // Outputs are cleared here because Convert returns for an unknown handle or a bad path before
    // it clears them itself.
    if (jpegOut == nullptr || sizeOut == nullptr)
        return Outcome::Argument().result();
    *jpegOut = nullptr;
    *sizeOut = 0;
    corvex_request request = Request(inputPath, nullptr, CORVEX_FORMAT_JPEG, quality, keepExif);
    request.memoryOut = jpegOut;
    request.memorySizeOut = sizeOut;
    request.maxSide = maxSide;
    return Convert(handle, &request);
}

} // namespace
} // namespace corvex

extern "C" {

uint32_t corvexlib_init(uint32_t code)
{
    // A wrong code gives 0, which open() never hands out, so 0 from this call always means
    // failure.
    return code == CORVEX_INIT_CODE ? corvex::Registry().open() : 0u;
}

void corvexlib_requestDefaults(corvex_request *request)
{
    // A null request is ignored. Otherwise value-initialisation zeroes every field, pointers
    // included, before the defaults below are set.
    if (request == nullptr)
        return;
    *request = corvex_request{};
    request->version = CORVEX_REQUEST_VERSION;
    request->format = CORVEX_FORMAT_JPEG;
    request->quality = 90;
    request->keepExif = 1;
    request->keepHdr = 1;
}

int32_t corvexlib_convert(uint32_t handle, const corvex_request *request)
{
    return corvex::Convert(handle, request);
}

int32_t corvexlib_decodeHeic(uint32_t handle, const char *inputPath, const char *outputPath, int32_t quality)
{
    // Uses the handle's own EXIF choice, as set by corvexlib_setKeepExif.
    const corvex_request request =
        corvex::Request(inputPath, outputPath, CORVEX_FORMAT_JPEG, quality, corvex::KeepExifOf(handle));
    return corvex::Convert(handle, &request);
}

int32_t corvexlib_decodeHeicWithExif(uint32_t handle, const char *inputPath, const char *outputPath, int32_t quality,
                                     int32_t keepExif)
{
    const corvex_request request = corvex::Request(inputPath, outputPath, CORVEX_FORMAT_JPEG, quality, keepExif);
    return corvex::Convert(handle, &request);
}

int32_t corvexlib_decodeHeicToPng(uint32_t handle, const char *inputPath, const char *outputPath, int32_t keepExif)
{
    // Quality 90 matches the request default.
    const corvex_request request = corvex::Request(inputPath, outputPath, CORVEX_FORMAT_PNG, 90, keepExif);
    return corvex::Convert(handle, &request);
}

int32_t corvexlib_decodeHeicToMemory(uint32_t handle, const char *inputPath, int32_t quality, int32_t keepExif,
                                     uint8_t **jpegOut, size_t *sizeOut)
{
    return corvex::ConvertToMemory(handle, inputPath, quality, keepExif, 0, jpegOut, sizeOut);
}

int32_t corvexlib_decodeHeicScaledToMemory(uint32_t handle, const char *inputPath, int32_t quality, int32_t keepExif,
                                           int32_t maxSide, uint8_t **jpegOut, size_t *sizeOut)
{
    return corvex::ConvertToMemory(handle, inputPath, quality, keepExif, maxSide, jpegOut, sizeOut);
}

int32_t corvexlib_thumbnailToMemory(uint32_t handle, const char *inputPath, int32_t minSide, int32_t maxSide,
                                    int32_t quality, uint8_t **jpegOut, size_t *sizeOut)
{
    corvex::HandleSettings settings;
    // Every argument is checked before the outputs are written, so a refusal leaves them
    // untouched.
    if (jpegOut == nullptr || sizeOut == nullptr || !corvex::Registry().find(handle, &settings)
        || !corvex::IsPath(inputPath))
        return corvex::Outcome::Argument().result();
    *jpegOut = nullptr;
    *sizeOut = 0;
    // Only maxSide is clamped; minSide is passed through as given.
    const corvex::Destination destination{nullptr, jpegOut, sizeOut, std::max(maxSide, 0)};
    return corvex::Guarded([&] { return corvex::ConvertHeicThumbnail(inputPath, destination, minSide, quality); });
}

int32_t corvexlib_photoDetails(uint32_t handle, const char *inputPath, corvex_photo_details *details)
{
    corvex::HandleSettings settings;
    // details is zeroed before converting, so any failure leaves empty strings.
    if (details == nullptr || !corvex::Registry().find(handle, &settings) || !corvex::IsPath(inputPath))
        return corvex::Outcome::Argument().result();
    *details = {};
    return corvex::Guarded([&] { return corvex::PhotoDetails(inputPath, details); });
}

int32_t corvexlib_contentIdentifier(uint32_t handle, const char *inputPath, char *identifier, size_t size)
{
    corvex::HandleSettings settings;
    if (identifier == nullptr || size == 0 || !corvex::Registry().find(handle, &settings) || !corvex::IsPath(inputPath))
        return corvex::Outcome::Argument().result();
    // Emptied up front so that a failed call still leaves a terminated string.
    identifier[0] = '\0';
    return corvex::Guarded([&] { return corvex::ContentIdentifier(inputPath, identifier, size); });
}

int32_t corvexlib_videoContentIdentifier(uint32_t handle, const char *inputPath, char *identifier, size_t size)
{
    corvex::HandleSettings settings;
    if (identifier == nullptr || size == 0 || !corvex::Registry().find(handle, &settings) || !corvex::IsPath(inputPath))
        return corvex::Outcome::Argument().result();
    identifier[0] = '\0';
    return corvex::Guarded([&] {
        // The movie module is loaded on first use. When it cannot be loaded, the call fails as not
        // decoded rather than as an argument error.
        const corvex::MovieModule *module = corvex::LoadMovieModule();
        std::string read;
        if (module == nullptr || !module->contentIdentifier(inputPath, read))
            return corvex::Outcome::NotDecoded();
        // Same truncation rule as CopyCut; size was checked to be non-zero above.
        const size_t length = std::min(read.size(), size - 1);
        std::memcpy(identifier, read.data(), length);
        identifier[length] = '\0';
        return corvex::Outcome::Done();
    });
}

int32_t corvexlib_remuxToMp4(uint32_t handle, const char *inputPath, uint8_t **mp4Out, size_t *sizeOut)
{
    corvex::HandleSettings settings;
    if (mp4Out == nullptr || sizeOut == nullptr || !corvex::Registry().find(handle, &settings)
        || !corvex::IsPath(inputPath))
        return corvex::Outcome::Argument().result();
    *mp4Out = nullptr;
    *sizeOut = 0;
    return corvex::Guarded([&] {
        const corvex::MovieModule *module = corvex::LoadMovieModule();
        std::vector<uint8_t> mp4;
        // An empty remux counts as failure, which also keeps malloc from being asked for zero
        // bytes.
        if (module == nullptr || !module->remuxToMp4(inputPath, mp4) || mp4.empty())
            return corvex::Outcome::NotDecoded();
        // Copied into malloc memory because the caller releases it with corvexlib_freeMemory,
        // which calls free.
        auto *copy = static_cast<uint8_t *>(std::malloc(mp4.size()));
        if (copy == nullptr)
            return corvex::Outcome::NotDecoded(ENOMEM);
        std::memcpy(copy, mp4.data(), mp4.size());
        *mp4Out = copy;
        *sizeOut = mp4.size();
        return corvex::Outcome::Done();
    });
}

int32_t corvexlib_listImages(uint32_t handle, const char *inputPath, corvex_image_list *list)
{
    corvex::HandleSettings settings;
    if (list == nullptr || !corvex::Registry().find(handle, &settings) || !corvex::IsPath(inputPath))
        return corvex::Outcome::Argument().result();
    *list = {};
    return corvex::Guarded([&] {
        corvex::ImageList read;
        const corvex::Outcome outcome = corvex::ListHeicImages(inputPath, &read);
        if (outcome.done())
            *list = {read.count, read.primary, read.depth ? 1 : 0};
        return outcome;
    });
}

void corvexlib_freeMemory(uint8_t *data)
{
    // free(nullptr) does nothing, so an out-pointer left null by a failed call can be passed back.
    std::free(data);
}

void corvexlib_setKeepExif(uint32_t handle, int32_t keepExif)
{
    // An unknown handle is ignored.
    corvex::Registry().setKeepExif(handle, keepExif != 0);
}

void corvexlib_uninit(uint32_t handle)
{
    // Closing the last open handle also shuts libheif down, through HandleRegistry::close.
    corvex::Registry().close(handle);
}
}
