#pragma once

// HDR photos (PQ or HLG by their container's colour box) tone-mapped into a JPEG without
// libheif: the tiles decoded at their depth by the direct decoder, each row made RGB as
// libheif makes it, the peak measured on the same rows as ToneMapPlane measures it, then
// the rows mapped and written band by band, so that no RGB canvas of the photo is held and
// the file is the one the libheif path writes.
#include "corvex/decode/DirectPath.h"

namespace corvex {

// Not taken (nothing written) for a photo that is not HDR, or has alpha, a turn, mirror,
// crop or EXIF orientation, or whose samples the direct decoder or the RGB rows do not
// take, or that turns out damaged: the caller then goes through libheif.
DirectOutcome ConvertHdrWithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, int quality,
                                       bool keepExif, const Destination &destination);

} // namespace corvex
