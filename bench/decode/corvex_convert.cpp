// Converts one HEIC photo through the decoder library, to PNG when the output's name ends
// in ".png" (EXIF kept), else to JPEG:
//   corvex-convert <input.heic> <output.jpg|output.png> <quality>
#include "corvex/corvex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <input.heic> <output.jpg> <quality>\n", argv[0]);
        return 2;
    }
    const uint32_t handle = corvexlib_init(CORVEX_INIT_CODE);
    if (handle == 0) {
        std::fprintf(stderr, "corvexlib_init failed\n");
        return 1;
    }
    const size_t length = std::strlen(argv[2]);
    const bool png = length >= 4 && std::strcmp(argv[2] + length - 4, ".png") == 0;
    const int32_t result = png ? corvexlib_decodeHeicToPng(handle, argv[1], argv[2], 1)
                               : corvexlib_decodeHeic(handle, argv[1], argv[2], int32_t(std::atoi(argv[3])));
    corvexlib_uninit(handle);
    if ((result & 0xff) == 0) {
        std::fprintf(stderr, "conversion failed: %s\n", argv[1]);
        return 1;
    }
    return 0;
}
