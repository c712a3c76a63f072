#pragma once

// dav1d, the AV1 decoder, is opened only when an AVIF photo is decoded without libheif:
// a HEIC photo never loads it.
#include <dav1d/dav1d.h>

namespace corvex {

struct Dav1dLibrary
{
    decltype(&::dav1d_default_settings) defaultSettings;
    decltype(&::dav1d_open) open;
    decltype(&::dav1d_close) close;
    decltype(&::dav1d_flush) flush;
    decltype(&::dav1d_send_data) sendData;
    decltype(&::dav1d_get_picture) getPicture;
    decltype(&::dav1d_picture_unref) pictureUnref;
    decltype(&::dav1d_data_create) dataCreate;
    decltype(&::dav1d_data_unref) dataUnref;
};

// Opens the library the first time; null when it cannot be opened. Thread-safe.
const Dav1dLibrary *LoadDav1d();

} // namespace corvex
