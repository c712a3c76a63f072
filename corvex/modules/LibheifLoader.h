#pragma once

namespace corvex {

// libheif and the encoders and decoders it pulls in (x265, aom, dav1d: about 4 MB and
// their link time) are loaded only for photos that need them: the heif_* functions this
// library calls are its own, forwarding to libheif once loaded. They may be called only
// after LoadLibheif() returned true.

// Loads libheif the first time; whether it could be loaded. Thread-safe.
bool LoadLibheif();

} // namespace corvex
