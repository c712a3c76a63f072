#pragma once

// Registers with libheif an HEVC decoder built on FFmpeg's libavcodec, preferred over
// libde265 for the streams it can decode. Returns false when it could not be registered.
bool RegisterAvcodecHevcDecoder();

// While disabled, libheif falls back to libde265: a decode that failed with libavcodec
// is retried that way.
void SetAvcodecHevcDecoderEnabled(bool enabled);
