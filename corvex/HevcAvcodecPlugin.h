#pragma once

// Registers with libheif an HEVC decoder built on FFmpeg's libavcodec, preferred over
// libde265 for the streams it can decode. Returns false when it could not be registered.
bool RegisterAvcodecHevcDecoder();
