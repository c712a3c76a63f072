#include "corvex/modules/AvcodecModule.h"

#include "corvex/decode/AvcodecTileDecoder.h"
#include "corvex/decode/HevcAvcodecPlugin.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" __attribute__((visibility("default"))) const corvex::AvcodecModule *corvex_avcodec_module()
{
    // Before any use, the tile decoders' too (they need no libheif): a damaged tile reaches
    // the caller as a failure, libavcodec's own messages would reach the terminal.
    av_log_set_level(AV_LOG_QUIET);
    static const corvex::AvcodecModule module{
        &RegisterAvcodecHevcDecoder,
        &SetAvcodecHevcDecoderEnabled,
        static_cast<bool (*)(std::FILE *, const corvex::HeifMeta &, int, int64_t, int, corvex::Ycc420Picture &,
                             corvex::DirectDecodeScope, corvex::DecodeProgress *)>(&corvex::DecodeHevc420Primary),
        &corvex::NewAvcodecTileDecoder,
        &corvex::NewDeepAvcodecTileDecoder,
    };
    return &module;
}
