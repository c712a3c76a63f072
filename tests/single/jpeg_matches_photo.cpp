// jpeg_matches_photo JPEG PHOTO
// Exits 0 when JPEG is a complete JPEG file that shows PHOTO upright: same size as
// libheif's own decode of the photo, turned as libheif turns it, and alike in its pixels.
#include "tests/corvex/HeicFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstdio>

namespace {

int Fail(const char *what)
{
    std::fprintf(stderr, "jpeg_matches_photo: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return Fail("usage: jpeg_matches_photo JPEG PHOTO");
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return Fail("cannot open the JPEG");
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xFF\xD8") || !bytes.endsWith("\xFF\xD9"))
        return Fail("not a complete JPEG file (start or end marker missing)");
    QImageReader reader(QFile::decodeName(argv[1]), "jpeg");
    reader.setAutoTransform(true); // as a viewer shows it
    reader.setAllocationLimit(1024);
    const QImage written = reader.read().convertToFormat(QImage::Format_RGB888);
    if (written.isNull())
        return Fail("the JPEG does not decode");

    const HeifPixels reference = DecodeWithLibheif(argv[2], false);
    if (!reference.ok)
        return Fail("libheif cannot decode the photo");
    if (written.width() != reference.width || written.height() != reference.height) {
        std::fprintf(stderr, "jpeg_matches_photo: size %dx%d, the photo is %dx%d\n", written.width(), written.height(),
                     reference.width, reference.height);
        return 1;
    }
    const QImage photo(reference.samples.data(), reference.width, reference.height, reference.width * 3,
                       QImage::Format_RGB888);
    // Compared on small copies: a turned, mirrored or cut-off picture differs by far more
    // than JPEG's loss does.
    const QSize small(48, 48);
    const QImage a = written.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = photo.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double difference = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            difference += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    difference /= 3.0 * small.width() * small.height();
    std::printf("jpeg_matches_photo: %dx%d, mean difference %.2f\n", written.width(), written.height(), difference);
    return difference < 6.0 ? 0 : Fail("the pictures differ");
}
