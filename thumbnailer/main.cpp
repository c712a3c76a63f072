// pixvane-thumbnailer: the PNG a file manager shows for a HEIF-family photo, from the photo's
// own thumbnail item when it is large enough, else from the decoder library's scaled decode.
// It links the decoder library alone: a file manager starts it for every photo in view.
#include "corvex/api/corvex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 1;
constexpr int kLargestSize = 4096;

// A damaged photo may still make a decoder spin or grow: the file manager waits for this
// process, so it ends after this much processor time and this much address space. The
// decoder library's own limits keep a real photo (up to 220 megapixels) well within both.
constexpr rlim_t kCpuSeconds = 30;
constexpr rlim_t kAddressBytes = rlim_t(4) << 30;

void Usage(std::FILE *stream)
{
    std::fputs("usage: pixvane-thumbnailer [-s SIZE] INPUT OUTPUT\n"
               "Writes OUTPUT as a PNG of the photo INPUT (HEIC, HEIF, HIF or AVIF), upright, at most SIZE\n"
               "pixels on its longer side (default 256, at most 4096).\n",
               stream);
}

bool ParseSize(const char *text, int *size)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kLargestSize)
        return false;
    *size = int(value);
    return true;
}

void Bound(int resource, rlim_t limit)
{
    rlimit current{};
    if (getrlimit(resource, &current) != 0)
        return;
    if (current.rlim_cur == RLIM_INFINITY || current.rlim_cur > limit) {
        current.rlim_cur = limit;
        setrlimit(resource, &current);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int size = 256;
    const char *paths[2] = {nullptr, nullptr};
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            Usage(stdout);
            return 0;
        }
        if (std::strcmp(argument, "-s") == 0 || std::strcmp(argument, "--size") == 0) {
            if (i + 1 >= argc || !ParseSize(argv[++i], &size)) {
                std::fprintf(stderr, "pixvane-thumbnailer: the size must be a number from 1 to %d\n", kLargestSize);
                return kUsage;
            }
            continue;
        }
        if (pathCount == 2 || *argument == '\0') {
            Usage(stderr);
            return kUsage;
        }
        paths[pathCount++] = argument;
    }
    if (pathCount != 2) {
        Usage(stderr);
        return kUsage;
    }

    Bound(RLIMIT_CPU, kCpuSeconds);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer's shadow memory alone reserves terabytes of address space.
    Bound(RLIMIT_AS, kAddressBytes);
#endif

    const uint32_t handle = corvexlib_init(CORVEX_INIT_CODE);
    if (handle == 0) {
        std::fputs("pixvane-thumbnailer: the decoder library could not be opened\n", stderr);
        return kFailed;
    }
    corvex_request request;
    corvexlib_requestDefaults(&request);
    request.inputPath = paths[0];
    request.outputPath = paths[1];
    request.format = CORVEX_FORMAT_PNG;
    request.keepExif = 0;
    request.maxSide = size;
    request.preview = 1;
    const int32_t result = corvexlib_convert(handle, &request);
    corvexlib_uninit(handle);
    if ((result & 0xFF) != 0)
        return 0;
    const int error = CORVEX_ERRNO_OF(result);
    switch (CORVEX_FAILURE_OF(result)) {
    case CORVEX_FAIL_INPUT_UNREADABLE:
        std::fprintf(stderr, "pixvane-thumbnailer: %s: cannot be read: %s\n", paths[0], std::strerror(error));
        break;
    case CORVEX_FAIL_OUTPUT_UNWRITABLE:
        std::fprintf(stderr, "pixvane-thumbnailer: %s: cannot be written: %s\n", paths[1], std::strerror(error));
        break;
    default:
        std::fprintf(stderr, "pixvane-thumbnailer: %s: not a photo that can be decoded\n", paths[0]);
        break;
    }
    return kFailed;
}
