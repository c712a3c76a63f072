#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVFrame;

// Registers with libheif an HEVC decoder built on FFmpeg's libavcodec, preferred over
// libde265 for the streams it can decode. Returns false when it could not be registered.
bool RegisterAvcodecHevcDecoder();

// While disabled, libheif falls back to libde265: a decode that failed with libavcodec
// is retried that way.
void SetAvcodecHevcDecoderEnabled(bool enabled);

struct AvFrameFree
{
    void operator()(AVFrame *frame) const;
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;

// Decodes the one picture of an HEVC stream given as NAL units with start codes. Any
// damage the decoder notices gives null rather than a concealed picture, and so does a
// picture larger than maxPixels (0: no limit of ours), refused before it is allocated.
// With sliceThreads above 1, a picture coded in wavefronts or slices is decoded on that
// many threads.
AvFramePtr DecodeHevcPicture(const uint8_t *annexB, size_t size, int64_t maxPixels = 0, int sliceThreads = 1);
