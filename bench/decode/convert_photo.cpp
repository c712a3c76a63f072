// Converts one photo through the conversion core, as the window's batch and pixvane-convert
// do, to JPEG or, when the output's name ends in ".png", to PNG:
//   convert-photo <input.heic> <output.jpg|output.png> <quality> <max-side>
// max-side 0 keeps the photo's size.
#include "convert/DecoderLibrary.h"
#include "convert/PhotoConversion.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <input.heic> <output.jpg|output.png> <quality> <max-side>\n", argv[0]);
        return 2;
    }
    const QByteArray output(argv[2]);
    ConvertSettings settings;
    settings.format = output.endsWith(".png") ? OutputFormat::Png : OutputFormat::Jpeg;
    settings.quality = std::atoi(argv[3]);
    settings.maxSide = std::atoi(argv[4]);
    const DecoderLibrary decoder;
    const PhotoOutcome outcome = ConvertPhoto(decoder.handle(), QByteArray(argv[1]), output, settings);
    if (!outcome.Converted()) {
        std::fprintf(stderr, "conversion failed: %s\n", argv[1]);
        return 1;
    }
    return 0;
}
