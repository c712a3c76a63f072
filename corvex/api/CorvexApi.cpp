// The C API of corvex.h: handles, arguments, and a result that says why a call failed.
#include "corvex/api/corvex.h"

#include "corvex/api/Handles.h"
#include "corvex/api/Outcome.h"
#include "corvex/decode/DecodeRoute.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>

namespace corvex {
namespace {

// Runs a conversion for the C API: its result, and never an exception into the caller.
template <typename Conversion> int32_t Guarded(Conversion &&conversion)
{
    try {
        return conversion().result();
    } catch (const std::bad_alloc &) {
        // Out of memory in a vector, mostly: a failed conversion, never a crash in the caller.
        return Outcome::NotDecoded(ENOMEM).result();
    } catch (const std::system_error &error) {
        return Outcome::NotDecoded(error.code().category() == std::generic_category() ? error.code().value() : 0)
            .result();
    } catch (...) {
        return Outcome::NotDecoded().result();
    }
}

bool IsPath(const char *path)
{
    return path != nullptr && *path != '\0';
}

int32_t DecodeToJpegFile(uint32_t handle, const char *inputPath, const char *outputPath, int32_t quality,
                         const int32_t *keepExif)
{
    HandleSettings settings;
    if (!Registry().find(handle, &settings) || !IsPath(inputPath) || !IsPath(outputPath))
        return Outcome::Argument().result();
    if (keepExif != nullptr)
        settings.keepExif = *keepExif != 0;
    return Guarded([&] { return ConvertHeic(inputPath, JpegDestination{outputPath}, quality, settings.keepExif); });
}

int32_t DecodeToMemory(uint32_t handle, const char *inputPath, int32_t quality, int32_t keepExif, int maxSide,
                       uint8_t **jpegOut, size_t *sizeOut)
{
    if (jpegOut == nullptr || sizeOut == nullptr)
        return Outcome::Argument().result();
    *jpegOut = nullptr;
    *sizeOut = 0;
    HandleSettings settings;
    if (!Registry().find(handle, &settings) || !IsPath(inputPath))
        return Outcome::Argument().result();
    return Guarded([&] {
        return ConvertHeic(inputPath, JpegDestination{nullptr, jpegOut, sizeOut, maxSide}, quality, keepExif != 0);
    });
}

} // namespace
} // namespace corvex

extern "C" {

uint32_t corvexlib_init(uint32_t code)
{
    return code == CORVEX_INIT_CODE ? corvex::Registry().open() : 0u;
}

int32_t corvexlib_decodeHeic(uint32_t handle, const char *inputPath, const char *outputPath, int32_t quality)
{
    return corvex::DecodeToJpegFile(handle, inputPath, outputPath, quality, nullptr);
}

int32_t corvexlib_decodeHeicWithExif(uint32_t handle, const char *inputPath, const char *outputPath, int32_t quality,
                                     int32_t keepExif)
{
    return corvex::DecodeToJpegFile(handle, inputPath, outputPath, quality, &keepExif);
}

int32_t corvexlib_decodeHeicToPng(uint32_t handle, const char *inputPath, const char *outputPath, int32_t keepExif)
{
    corvex::HandleSettings settings;
    if (!corvex::Registry().find(handle, &settings) || !corvex::IsPath(inputPath) || !corvex::IsPath(outputPath))
        return corvex::Outcome::Argument().result();
    return corvex::Guarded([&] { return corvex::ConvertHeicToPng(inputPath, outputPath, keepExif != 0); });
}

int32_t corvexlib_decodeHeicToMemory(uint32_t handle, const char *inputPath, int32_t quality, int32_t keepExif,
                                     uint8_t **jpegOut, size_t *sizeOut)
{
    return corvex::DecodeToMemory(handle, inputPath, quality, keepExif, 0, jpegOut, sizeOut);
}

int32_t corvexlib_decodeHeicScaledToMemory(uint32_t handle, const char *inputPath, int32_t quality, int32_t keepExif,
                                           int32_t maxSide, uint8_t **jpegOut, size_t *sizeOut)
{
    return corvex::DecodeToMemory(handle, inputPath, quality, keepExif, std::max(maxSide, 0), jpegOut, sizeOut);
}

void corvexlib_freeMemory(uint8_t *data)
{
    std::free(data);
}

void corvexlib_setKeepExif(uint32_t handle, int32_t keepExif)
{
    corvex::Registry().setKeepExif(handle, keepExif != 0);
}

void corvexlib_uninit(uint32_t handle)
{
    corvex::Registry().close(handle);
}
}
