// Converts one HEIC photo to JPEG through the decoder library:
//   corvex-convert <input.heic> <output.jpg> <quality>
#include "corvex/corvex.h"

#include <cstdio>
#include <cstdlib>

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
    const int32_t result = corvexlib_decodeHeic(handle, argv[1], argv[2], int32_t(std::atoi(argv[3])));
    corvexlib_uninit(handle);
    if ((result & 0xff) == 0) {
        std::fprintf(stderr, "conversion failed: %s\n", argv[1]);
        return 1;
    }
    return 0;
}
