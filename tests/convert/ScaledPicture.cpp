#include "tests/convert/ScaledPicture.h"

#include "corvex/picture/AlignedPlane.h"
#include "corvex/picture/SwscaleResampler.h"

#include <QColorSpace>

#include <thread>
#include <vector>

namespace {

bool IsDeep(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
        return true;
    default:
        return false;
    }
}

// A format of one, three or four equal channels of 8 or 16 bits to filter in, with colour
// premultiplied by alpha so transparent pixels lend no colour to their neighbours.
QImage::Format FilterFormat(const QImage &picture)
{
    const bool deep = IsDeep(picture.format());
    // Grey by its format, not by its pixels: a colour picture of grey pixels stays colour.
    if (picture.format() == QImage::Format_Grayscale8 || picture.format() == QImage::Format_Grayscale16)
        return deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    if (deep)
        return picture.hasAlphaChannel() ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64;
    return picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// One channel of the interleaved picture, scaled into the same channel of target.
template <typename Sample> bool ScaleChannel(const QImage &source, QImage &target, int channel, int channels)
{
    const int width = source.width();
    const int height = source.height();
    const corvex::AlignedPlane plane(width * int(sizeof(Sample)), height);
    const corvex::AlignedPlane scaled(target.width() * int(sizeof(Sample)), target.height());
    const std::unique_ptr<corvex::PlaneResampler> resampler =
        corvex::NewSwscaleResampler(width, height, target.width(), target.height(), int(sizeof(Sample)) * 8);
    if (!plane.isValid() || !scaled.isValid() || !resampler)
        return false;
    for (int y = 0; y < height; ++y) {
        const Sample *from = reinterpret_cast<const Sample *>(source.constScanLine(y)) + channel;
        Sample *to = reinterpret_cast<Sample *>(plane.row(y));
        for (int x = 0; x < width; ++x)
            to[x] = from[x * channels];
    }
    if (resampler->addRows(plane.data(), plane.stride(), 0, height, scaled.data(), scaled.stride()) != target.height())
        return false;
    for (int y = 0; y < target.height(); ++y) {
        const Sample *from = reinterpret_cast<const Sample *>(scaled.row(y));
        Sample *to = reinterpret_cast<Sample *>(target.scanLine(y)) + channel;
        for (int x = 0; x < target.width(); ++x)
            to[x * channels] = from[x];
    }
    return true;
}

} // namespace

QImage ScaledPicture(const QImage &picture, QSize size)
{
    const QImage::Format format = FilterFormat(picture);
    const QImage source = picture.convertToFormat(format);
    QImage target(size, format);
    if (source.isNull() || target.isNull())
        return {};
    const bool deep = IsDeep(format);
    const int channels = source.depth() / (deep ? 16 : 8);
    // The padding channel of RGB32 and RGBX64 stays at its full value, set once.
    const int filtered = format == QImage::Format_RGB32 || format == QImage::Format_RGBX64 ? 3 : channels;
    if (filtered < channels)
        target.fill(Qt::white);
    const auto scale = [&](int channel) {
        return deep ? ScaleChannel<uint16_t>(source, target, channel, channels)
                    : ScaleChannel<uint8_t>(source, target, channel, channels);
    };
    std::vector<char> done(size_t(filtered), 0);
    // The channels are independent: every other one on a second thread.
    std::thread helper([&] {
        for (int channel = 0; channel < filtered; channel += 2)
            done[size_t(channel)] = scale(channel);
    });
    for (int channel = 1; channel < filtered; channel += 2)
        done[size_t(channel)] = scale(channel);
    helper.join();
    for (const char channelDone : done) {
        if (!channelDone)
            return {};
    }
    if (target.hasAlphaChannel())
        target = target.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    target.setColorSpace(picture.colorSpace());
    target.setDotsPerMeterX(picture.dotsPerMeterX());
    target.setDotsPerMeterY(picture.dotsPerMeterY());
    return target;
}
