#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvex {

// The videos of Live Photos, read and remuxed with libavformat, in a module of its own
// (libcorvex-movie.so beside libcorvex.so): libavformat brings libavutil's hardware
// back-ends and with them X11, which a program without a window must not load unless a
// video is asked for.
struct MovieModule
{
    // The QuickTime metadata's com.apple.quicktime.content.identifier, empty when none;
    // false when the file cannot be opened as a video.
    bool (*contentIdentifier)(const char *path, std::string &identifier);
    // The video's picture and sound streams copied without re-encoding into an MP4 (its
    // timed metadata left out); false when it cannot be read or remuxed.
    bool (*remuxToMp4)(const char *path, std::vector<uint8_t> &mp4);
};

// Loads the module the first time; null when it cannot be loaded. Thread-safe.
const MovieModule *LoadMovieModule();

} // namespace corvex

// The module's one exported function.
extern "C" const corvex::MovieModule *corvex_movie_module();
