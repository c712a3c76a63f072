#pragma once

#include "convert/ConvertSettings.h"
#include "convert/PhotoOutcome.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

// A Live Photo is a photo whose folder holds a video of the same stem with the extension
// ".MOV" in any letter case. Where both the photo (its maker note) and the video (its
// QuickTime metadata) carry a content identifier, they must be the same, or the two are
// strangers that merely share a name. Paths are in the 8-bit file-name encoding.

// Whether the settings copy a Live Photo's video beside its output: "keep", and "motion"
// for picture formats other than JPEG, which cannot hold a video.
bool VideoGoesBeside(const ConvertSettings &settings);
// Whether the settings make one Motion Photo JPEG of a Live Photo.
bool MakesMotionPhoto(const ConvertSettings &settings);

// A file name a Live Photo's video has: ".mov" in any letter case. Such a file is never a
// photo of its own.
bool IsLiveVideoName(const QByteArray &fileName);

// Entry i is photos[i]'s video, or empty when it is no Live Photo. Each folder is listed
// once, whatever the number of its photos; only the pairs found by name are opened to
// compare their content identifiers.
QList<QByteArray> FindLiveVideos(const QList<QByteArray> &photos, uint32_t decoder);

// Whether photo and video belong together by their content identifiers: false only when
// both carry one and they differ.
bool SameLiveContent(uint32_t decoder, const QByteArray &photo, const QByteArray &video);

// The video's content identifier from its QuickTime metadata; empty when it has none or
// cannot be read. Through the decoder library, which opens libavformat only for videos.
QByteArray VideoContentIdentifier(uint32_t decoder, const QByteArray &video);

// The video's streams (pictures and sound; its timed metadata stays out) copied without
// re-encoding into an MP4, in memory. False when the video cannot be read or remuxed.
bool RemuxToMp4(uint32_t decoder, const QByteArray &video, QByteArray *mp4);

// Copies the video to output as the photo's output is written (it appears whole or not at
// all), with the video's own modification time. 0, or the errno of what failed.
int CopyVideo(const QByteArray &video, const QByteArray &output);

// A Live Photo's conversion as the settings say, the photo's outcome with a note when its
// video did not come along. videoOutput: where a video kept beside goes (the video itself
// when it sits there already).
PhotoOutcome ConvertLivePhoto(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                              const QByteArray &video, const QByteArray &videoOutput, const ConvertSettings &settings);
