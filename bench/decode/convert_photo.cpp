// Converts one photo through the conversion core, as the window's batch and pixvane-convert
// do, to JPEG or, when the output's name ends in ".png", to PNG:
//   convert-photo <input.heic> <output.jpg|output.png> <quality> <max-side> [srgb|hdr|no-hdr]
// max-side 0 keeps the photo's size; srgb turns the colours into sRGB's; hdr keeps a photo's
// gain map in its JPEG, as the conversion core does by default.
#include "convert/DecoderLibrary.h"
#include "convert/PhotoConversion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    const bool toSrgb = argc == 6 && std::strcmp(argv[5], "srgb") == 0;
    const bool hdrGiven = argc == 6 && (std::strcmp(argv[5], "hdr") == 0 || std::strcmp(argv[5], "no-hdr") == 0);
    if (argc != 5 && !toSrgb && !hdrGiven) {
        std::fprintf(stderr, "usage: %s <input.heic> <output.jpg|output.png> <quality> <max-side> [srgb|hdr|no-hdr]\n",
                     argv[0]);
        return 2;
    }
    const QByteArray output(argv[2]);
    ConvertSettings settings;
    settings.format = output.endsWith(".png") ? OutputFormat::Png : OutputFormat::Jpeg;
    settings.quality = std::atoi(argv[3]);
    settings.maxSide = std::atoi(argv[4]);
    settings.toSrgb = toSrgb;
    if (hdrGiven)
        settings.keepHdr = std::strcmp(argv[5], "hdr") == 0;
    const DecoderLibrary decoder;
    const PhotoOutcome outcome = ConvertPhoto(decoder.handle(), QByteArray(argv[1]), output, settings);
    if (!outcome.Converted()) {
        std::fprintf(stderr, "conversion failed: %s\n", argv[1]);
        return 1;
    }
    return 0;
}
