#pragma once

// How far apart two pictures of one size are, over their red, green and blue samples in
// 8-bit levels: the mean absolute difference and the largest one.
#include <QImage>

#include <algorithm>
#include <cstdlib>

struct SampleDifferences
{
    double mean = 0;
    int largest = 0;
};

inline SampleDifferences CompareSamples(const QImage &a, const QImage &b)
{
    const QImage first = a.convertToFormat(QImage::Format_RGB888);
    const QImage second = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    int largest = 0;
    for (int y = 0; y < first.height(); ++y) {
        const uchar *p = first.constScanLine(y);
        const uchar *q = second.constScanLine(y);
        for (int x = 0; x < first.width() * 3; ++x) {
            const int difference = std::abs(int(p[x]) - int(q[x]));
            sum += difference;
            largest = std::max(largest, difference);
        }
    }
    return {sum / (3.0 * first.width() * first.height()), largest};
}

inline double MeanDifference(const QImage &a, const QImage &b)
{
    return CompareSamples(a, b).mean;
}
