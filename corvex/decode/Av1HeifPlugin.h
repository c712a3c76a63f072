#pragma once

// libheif's own AV1 decoder built on dav1d keeps dav1d's default logger, which writes what
// dav1d finds wrong with a damaged photo to the process's stderr. This one, preferred over
// it, hands libheif the very same picture with dav1d's logger off. dav1d is opened only
// when libheif first asks for an AV1 decoder (Dav1dLoader.h).
namespace corvex {

// The id libheif knows it by (heif_decoding_options::decoder_id).
inline constexpr char kDav1dHeifDecoderId[] = "corvex-dav1d";

// Registers the decoder with libheif, which must be loaded and initialised; whether it is
// registered. Not while libheif decodes: its list of decoders is not guarded.
bool RegisterDav1dHeifDecoder();

} // namespace corvex
