// Converts one HEIC photo through the decoder library, to PNG when the output's name ends
// in ".png" (EXIF kept), else to JPEG:
//   corvex-convert <input.heic> <output.jpg|output.png> <quality>
// or only decodes its HEVC tiles with libavcodec on all cores into 4:2:0 planes, the
// floor under any conversion of a phone photo:
//   corvex-convert --floor <input.heic>
#include "corvex/api/corvex.h"
#include "corvex/container/HeifBoxes.h"
#include "corvex/decode/HevcTiles.h"
#include "corvex/modules/AvcodecModule.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include <dlfcn.h>

namespace {

struct FileClose
{
    void operator()(std::FILE *p) const { std::fclose(p); }
};

int DecodeTilesOnly(const char *input)
{
    std::error_code error;
    const auto module = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "libcorvex-avcodec.so";
    void *library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", module.c_str());
        return 1;
    }
    using Entry = const corvex::AvcodecModule *(*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "corvex_avcodec_module"));
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(input, "rb"));
    if (entry == nullptr || !file)
        return 1;
    const corvex::HeifMeta meta = corvex::ReadHeifMeta(file.get());
    corvex::Ycc420Picture picture;
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    if (!entry()->decode420Primary(file.get(), meta, threads, 220'000'000, 0, picture, {true, true}, nullptr)) {
        std::fprintf(stderr, "not a photo the direct decoder reads: %s\n", input);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0)
        return DecodeTilesOnly(argv[2]);
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: %s <input.heic> <output.jpg|output.png> <quality>\n"
                     "       %s --floor <input.heic>\n",
                     argv[0], argv[0]);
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
