#include "corvex/modules/AvcodecModule.h"

#include "corvex/decode/AvcodecTileDecoder.h"
#include "corvex/decode/HevcAvcodecPlugin.h"

extern "C" __attribute__((visibility("default"))) const corvex::AvcodecModule *corvex_avcodec_module()
{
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
