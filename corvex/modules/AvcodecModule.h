#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace corvex {

struct HeifMeta;
struct Ycc420Picture;
struct DirectDecodeScope;
class DecodeProgress;
class TileDecoder;

// The libavcodec part of the decoder library, built as a module of its own
// (libcorvex-avcodec.so beside libcorvex.so): libavcodec and the hundred shared objects it
// pulls in cost about 35 ms and 12 MiB, so they are loaded only for photos that gain from
// them. The functions are those of HevcAvcodecPlugin.h and AvcodecTileDecoder.h.
struct AvcodecModule
{
    bool (*registerDecoder)();
    void (*setDecoderEnabled)(bool enabled);
    bool (*decode420Primary)(std::FILE *file, const HeifMeta &meta, int threads, int64_t maxPixels,
                             int extraQuarterTurns, Ycc420Picture &picture, DirectDecodeScope scope,
                             DecodeProgress *progress);
    std::unique_ptr<TileDecoder> (*newTileDecoder)();
    std::unique_ptr<TileDecoder> (*newDeepTileDecoder)(int pictureThreads);
};

// Loads the module the first time; null when it cannot be loaded. Thread-safe.
const AvcodecModule *LoadAvcodecModule();

// The module when loaded already, else null; never loads it.
const AvcodecModule *LoadedAvcodecModule();

} // namespace corvex

// The module's one exported function.
extern "C" const corvex::AvcodecModule *corvex_avcodec_module();
