#include "corvex/picture/SrgbTransform.h"

#include "corvex/container/IccProfile.h"
#include "corvex/picture/RunParts.h"
#include "corvex/picture/YccRgbRows.h"

#include <immintrin.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace corvex {

namespace {

struct ProfileCloser
{
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile OpenProfile(const std::vector<uint8_t> &icc)
{
    return Profile(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
}

cmsUInt32Number FormatOf(SrgbLayout layout)
{
    switch (layout) {
    case SrgbLayout::rgb8:
        return TYPE_RGB_8;
    case SrgbLayout::rgba8:
        return TYPE_RGBA_8;
    case SrgbLayout::rgb16:
        return TYPE_RGB_16_SE;
    case SrgbLayout::rgba16:
        return TYPE_RGBA_16_SE;
    }
    return TYPE_RGB_8;
}

bool HasAlpha(SrgbLayout layout)
{
    return layout == SrgbLayout::rgba8 || layout == SrgbLayout::rgba16;
}

bool SameXyz(const cmsCIEXYZ *a, const cmsCIEXYZ *b)
{
    constexpr double tolerance = 0.002;
    return a != nullptr && b != nullptr && std::abs(a->X - b->X) < tolerance && std::abs(a->Y - b->Y) < tolerance
           && std::abs(a->Z - b->Z) < tolerance;
}

// Within half an 8-bit step everywhere it is looked at.
bool SameCurve(const cmsToneCurve *a, const cmsToneCurve *b)
{
    if (a == nullptr || b == nullptr)
        return false;
    for (int step = 0; step <= 32; ++step) {
        const float x = float(step) / 32.0f;
        if (std::abs(cmsEvalToneCurveFloat(a, x) - cmsEvalToneCurveFloat(b, x)) > 0.5f / 255.0f)
            return false;
    }
    return true;
}

bool IsSrgb(cmsHPROFILE profile, cmsHPROFILE srgb)
{
    if (!cmsIsMatrixShaper(profile))
        return false;
    for (const cmsTagSignature colorant : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
        if (!SameXyz(static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, colorant)),
                     static_cast<const cmsCIEXYZ *>(cmsReadTag(srgb, colorant))))
            return false;
    }
    for (const cmsTagSignature curve : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        if (!SameCurve(static_cast<const cmsToneCurve *>(cmsReadTag(profile, curve)),
                       static_cast<const cmsToneCurve *>(cmsReadTag(srgb, curve))))
            return false;
    }
    return true;
}

// Relative colorimetric with black point compensation, measured against perceptual on
// Display P3 and DCI-P3 photos: phones' profiles are matrix/curve profiles, which hold no
// perceptual tables, so lcms2 gives the same pixels for both (mean deltaE00 between them
// 0.00); relative colorimetric says what is done - colours sRGB can show are kept exactly,
// the few beyond it are clipped - and keeps that for table-based profiles too, whose
// perceptual tables would move every colour. Black point compensation keeps shadow detail
// for profiles whose black is not zero. The 8-bit transforms are precalculated by lcms2
// (matrix/curve profiles joined into one fixed-point matrix and curves); no cache, as the
// transform is shared between threads.
void *MakeTransform(cmsHPROFILE from, cmsHPROFILE to, SrgbLayout layout)
{
    cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;
    if (HasAlpha(layout))
        flags |= cmsFLAGS_COPY_ALPHA;
    return cmsCreateTransform(from, FormatOf(layout), to, FormatOf(layout), INTENT_RELATIVE_COLORIMETRIC, flags);
}

constexpr int kLinearBits = 14;
constexpr int kLinearOne = 1 << kLinearBits;
// BT.601's chroma reaches at most 227 samples beyond luma.
constexpr int kRangeMargin = 256;

} // namespace

// A matrix/curve profile to sRGB in integers: each 8-bit sample to linear light by its curve
// (14 bits), the two profiles' colorant matrices joined into one, and linear light back to
// 8 bits by sRGB's curve. As lcms2 joins them, without its per-pixel calls.
struct MatrixShaperTables
{
    // Indexed by an 8-bit sample plus kRangeMargin, samples out of 0..255 clamped first, so
    // that YCbCr made RGB needs no clamping of its own.
    float linear[3][256 + 2 * kRangeMargin];
    float matrix[9];
    // Linear light in 14 bits to sRGB's 8 (encode[0] to encode[kLinearOne]), and beyond both
    // ends as far as the matrix reaches from linear light in 0..1, black below and white
    // above, so that the vector code needs no clamping; three bytes more for its 32-bit reads.
    std::vector<uint8_t> encodeTable;
    const uint8_t *encode = nullptr;
    // BT.601 full range, 16 fractional bits, as libjpeg's tables.
    int32_t redFromCr[256], greenFromCb[256], greenFromCr[256], blueFromCb[256];
    bool vector = false; // the processor has AVX2 and FMA
    bool wide = false; // and AVX-512

    // Linear-table indices in, 8-bit sRGB samples out.
    void pixel(int red, int green, int blue, int &outRed, int &outGreen, int &outBlue) const
    {
        const float r = linear[0][red], g = linear[1][green], b = linear[2][blue];
        const auto encoded = [this](float sum) {
            return int(encode[int(std::clamp(sum, 0.0f, 1.0f) * float(kLinearOne) + 0.5f)]);
        };
        outRed = encoded(matrix[0] * r + matrix[1] * g + matrix[2] * b);
        outGreen = encoded(matrix[3] * r + matrix[4] * g + matrix[5] * b);
        outBlue = encoded(matrix[6] * r + matrix[7] * g + matrix[8] * b);
    }

    // A chroma sample from the sum of 1 << countShift pixels' weighted samples (16
    // fractional bits), rounded half up.
    static uint8_t chroma(int countShift, int32_t weighted)
    {
        const int shift = 16 + countShift;
        return uint8_t(std::clamp(128 + ((weighted + (1 << (shift - 1))) >> shift), 0, 255));
    }
};

namespace {

#define CORVEX_VECTOR __attribute__((target("avx2,fma"), always_inline)) inline

// One output channel of eight pixels: the matrix row applied, linear light to sRGB's 8 bits.
CORVEX_VECTOR __m256i EncodedVector(const MatrixShaperTables &t, const __m256 *m, __m256 r, __m256 g, __m256 b)
{
    const __m256 sum = _mm256_fmadd_ps(m[2], b, _mm256_fmadd_ps(m[1], g, _mm256_mul_ps(m[0], r)));
    const __m256i index =
        _mm256_cvttps_epi32(_mm256_fmadd_ps(sum, _mm256_set1_ps(float(kLinearOne)), _mm256_set1_ps(0.5f)));
    return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int *>(t.encode), index, 1),
                            _mm256_set1_epi32(0xFF));
}

// Four chroma samples from the sums in lanes 0, 1, 4 and 5, as four bytes.
CORVEX_VECTOR uint32_t ChromaVector(__m256i sumRed, __m256i sumGreen, __m256i sumBlue, int red, int green, int blue,
                                    int shift)
{
    const __m256i weighted = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sumRed, _mm256_set1_epi32(red)),
                                                               _mm256_mullo_epi32(sumGreen, _mm256_set1_epi32(green))),
                                              _mm256_mullo_epi32(sumBlue, _mm256_set1_epi32(blue)));
    const __m256i value =
        _mm256_add_epi32(_mm256_set1_epi32(128),
                         _mm256_srai_epi32(_mm256_add_epi32(weighted, _mm256_set1_epi32(1 << (shift - 1))), shift));
    const __m256i packed16 = _mm256_packus_epi32(value, value);
    const __m256i packed8 = _mm256_packus_epi16(packed16, packed16);
    const uint32_t low = uint32_t(_mm256_extract_epi32(packed8, 0)) & 0xFFFFu;
    const uint32_t high = uint32_t(_mm256_extract_epi32(packed8, 4)) & 0xFFFFu;
    return low | (high << 16);
}

// Eight pixels of each of `rows` rows (1 or 2) from x on, four chroma samples: what
// transformYcc does pixel by pixel, with AVX2's gathers for the tables. Returns where the
// pixel-by-pixel code goes on.
__attribute__((target("avx2,fma"))) int TransformYccVector(const MatrixShaperTables &t, const uint8_t *const lumaIn[2],
                                                           uint8_t *const lumaOut[2], const uint8_t *blueIn,
                                                           const uint8_t *redIn, uint8_t *blueOut, uint8_t *redOut,
                                                           int x, int width, int rows)
{
    const __m256i duplicate = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i half = _mm256_set1_epi32(32768);
    const __m256i margin = _mm256_set1_epi32(kRangeMargin);
    __m256 m[9];
    for (int k = 0; k < 9; ++k)
        m[k] = _mm256_set1_ps(t.matrix[k]);
    const int chromaShift = 16 + rows; // 2 or 4 pixels a chroma sample
    for (; x + 8 <= width; x += 8) {
        // Chroma rows start anywhere: four samples are copied, not loaded as one word.
        int32_t blueWord = 0;
        int32_t redWord = 0;
        std::memcpy(&blueWord, blueIn + x / 2, sizeof blueWord);
        std::memcpy(&redWord, redIn + x / 2, sizeof redWord);
        const __m128i cb4 = _mm_cvtsi32_si128(blueWord);
        const __m128i cr4 = _mm_cvtsi32_si128(redWord);
        const __m256i cb = _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi32(cb4), duplicate);
        const __m256i cr = _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi32(cr4), duplicate);
        // libjpeg's factors in 16 fractional bits, rounded to whole samples.
        const __m256i cbCentred = _mm256_sub_epi32(cb, _mm256_set1_epi32(128));
        const __m256i crCentred = _mm256_sub_epi32(cr, _mm256_set1_epi32(128));
        const __m256i redOffset =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(crCentred, _mm256_set1_epi32(91881)), half), 16);
        const __m256i greenOffset = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(cbCentred, _mm256_set1_epi32(-22553)),
                                              _mm256_mullo_epi32(crCentred, _mm256_set1_epi32(-46802))),
                             half),
            16);
        const __m256i blueOffset =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(cbCentred, _mm256_set1_epi32(116130)), half), 16);
        __m256i sumRed = _mm256_setzero_si256(), sumGreen = sumRed, sumBlue = sumRed;
        for (int row = 0; row < rows; ++row) {
            const __m256i luma = _mm256_add_epi32(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(lumaIn[row] + x))), margin);
            const __m256 r = _mm256_i32gather_ps(t.linear[0], _mm256_add_epi32(luma, redOffset), 4);
            const __m256 g = _mm256_i32gather_ps(t.linear[1], _mm256_add_epi32(luma, greenOffset), 4);
            const __m256 b = _mm256_i32gather_ps(t.linear[2], _mm256_add_epi32(luma, blueOffset), 4);
            const __m256i red = EncodedVector(t, m, r, g, b), green = EncodedVector(t, m + 3, r, g, b),
                          blue = EncodedVector(t, m + 6, r, g, b);
            __m256i y = _mm256_add_epi32(_mm256_mullo_epi32(red, _mm256_set1_epi32(19595)),
                                         _mm256_mullo_epi32(green, _mm256_set1_epi32(38470)));
            y = _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_add_epi32(y, _mm256_mullo_epi32(blue, _mm256_set1_epi32(7471))), half), 16);
            const __m256i packed16 = _mm256_packus_epi32(y, y);
            const __m256i packed8 = _mm256_packus_epi16(packed16, packed16);
            const uint32_t low = uint32_t(_mm256_extract_epi32(packed8, 0));
            const uint32_t high = uint32_t(_mm256_extract_epi32(packed8, 4));
            std::memcpy(lumaOut[row] + x, &low, 4);
            std::memcpy(lumaOut[row] + x + 4, &high, 4);
            sumRed = _mm256_add_epi32(sumRed, red);
            sumGreen = _mm256_add_epi32(sumGreen, green);
            sumBlue = _mm256_add_epi32(sumBlue, blue);
        }
        // Neighbouring pixels summed: lanes 0, 1, 4 and 5 hold the four chroma samples' sums.
        sumRed = _mm256_hadd_epi32(sumRed, sumRed);
        sumGreen = _mm256_hadd_epi32(sumGreen, sumGreen);
        sumBlue = _mm256_hadd_epi32(sumBlue, sumBlue);
        const uint32_t blues = ChromaVector(sumRed, sumGreen, sumBlue, -11059, -21709, 32768, chromaShift);
        const uint32_t reds = ChromaVector(sumRed, sumGreen, sumBlue, 32768, -27439, -5329, chromaShift);
        std::memcpy(blueOut + x / 2, &blues, 4);
        std::memcpy(redOut + x / 2, &reds, 4);
    }
    return x;
}

// GCC 12 takes the AVX-512 headers' deliberately undefined registers for uninitialised ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define CORVEX_WIDE __attribute__((target("avx512f"), always_inline)) inline

// One output channel of sixteen pixels, as EncodedVector.
CORVEX_WIDE __m512i EncodedWide(const MatrixShaperTables &t, const __m512 *m, __m512 r, __m512 g, __m512 b)
{
    const __m512 sum = _mm512_fmadd_ps(m[2], b, _mm512_fmadd_ps(m[1], g, _mm512_mul_ps(m[0], r)));
    const __m512i index =
        _mm512_cvttps_epi32(_mm512_fmadd_ps(sum, _mm512_set1_ps(float(kLinearOne)), _mm512_set1_ps(0.5f)));
    return _mm512_and_si512(_mm512_i32gather_epi32(index, t.encode, 1), _mm512_set1_epi32(0xFF));
}

// Eight chroma samples from the sums of neighbouring lanes (the even lanes' 64-bit halves).
CORVEX_WIDE __m128i ChromaWide(__m512i sumRed, __m512i sumGreen, __m512i sumBlue, int red, int green, int blue,
                               int shift)
{
    const __m512i weighted = _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(sumRed, _mm512_set1_epi32(red)),
                                                               _mm512_mullo_epi32(sumGreen, _mm512_set1_epi32(green))),
                                              _mm512_mullo_epi32(sumBlue, _mm512_set1_epi32(blue)));
    __m512i value =
        _mm512_add_epi32(_mm512_set1_epi32(128),
                         _mm512_srai_epi32(_mm512_add_epi32(weighted, _mm512_set1_epi32(1 << (shift - 1))), shift));
    value = _mm512_min_epi32(_mm512_max_epi32(value, _mm512_setzero_si512()), _mm512_set1_epi32(255));
    return _mm512_cvtepi64_epi8(value);
}

// What TransformYccVector does, sixteen pixels at a time with AVX-512, whose 32 registers
// hold the matrix and constants without spilling. Returns where the narrower code goes on.
__attribute__((target("avx512f"))) int TransformYccWide(const MatrixShaperTables &t, const uint8_t *const lumaIn[2],
                                                        uint8_t *const lumaOut[2], const uint8_t *blueIn,
                                                        const uint8_t *redIn, uint8_t *blueOut, uint8_t *redOut,
                                                        int width, int rows)
{
    const __m512i duplicate = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512i half = _mm512_set1_epi32(32768);
    const __m512i margin = _mm512_set1_epi32(kRangeMargin);
    __m512 m[9];
    for (int k = 0; k < 9; ++k)
        m[k] = _mm512_set1_ps(t.matrix[k]);
    const int chromaShift = 16 + rows;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Unaligned eight-byte loads: chroma rows start anywhere.
        const __m512i cb = _mm512_permutexvar_epi32(
            duplicate, _mm512_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(blueIn + x / 2))));
        const __m512i cr = _mm512_permutexvar_epi32(
            duplicate, _mm512_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(redIn + x / 2))));
        const __m512i cbCentred = _mm512_sub_epi32(cb, _mm512_set1_epi32(128));
        const __m512i crCentred = _mm512_sub_epi32(cr, _mm512_set1_epi32(128));
        const __m512i redOffset =
            _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(crCentred, _mm512_set1_epi32(91881)), half), 16);
        const __m512i greenOffset = _mm512_srai_epi32(
            _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(cbCentred, _mm512_set1_epi32(-22553)),
                                              _mm512_mullo_epi32(crCentred, _mm512_set1_epi32(-46802))),
                             half),
            16);
        const __m512i blueOffset =
            _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(cbCentred, _mm512_set1_epi32(116130)), half), 16);
        __m512i sumRed = _mm512_setzero_si512(), sumGreen = sumRed, sumBlue = sumRed;
        for (int row = 0; row < rows; ++row) {
            const __m512i luma = _mm512_add_epi32(
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lumaIn[row] + x))), margin);
            const __m512 r = _mm512_i32gather_ps(_mm512_add_epi32(luma, redOffset), t.linear[0], 4);
            const __m512 g = _mm512_i32gather_ps(_mm512_add_epi32(luma, greenOffset), t.linear[1], 4);
            const __m512 b = _mm512_i32gather_ps(_mm512_add_epi32(luma, blueOffset), t.linear[2], 4);
            const __m512i red = EncodedWide(t, m, r, g, b), green = EncodedWide(t, m + 3, r, g, b),
                          blue = EncodedWide(t, m + 6, r, g, b);
            __m512i y = _mm512_add_epi32(_mm512_mullo_epi32(red, _mm512_set1_epi32(19595)),
                                         _mm512_mullo_epi32(green, _mm512_set1_epi32(38470)));
            y = _mm512_srli_epi32(
                _mm512_add_epi32(_mm512_add_epi32(y, _mm512_mullo_epi32(blue, _mm512_set1_epi32(7471))), half), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(lumaOut[row] + x), _mm512_cvtepi32_epi8(y));
            sumRed = _mm512_add_epi32(sumRed, red);
            sumGreen = _mm512_add_epi32(sumGreen, green);
            sumBlue = _mm512_add_epi32(sumBlue, blue);
        }
        // Each even lane gets its odd neighbour's sum.
        sumRed = _mm512_add_epi32(sumRed, _mm512_srli_epi64(sumRed, 32));
        sumGreen = _mm512_add_epi32(sumGreen, _mm512_srli_epi64(sumGreen, 32));
        sumBlue = _mm512_add_epi32(sumBlue, _mm512_srli_epi64(sumBlue, 32));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(blueOut + x / 2),
                         ChromaWide(sumRed, sumGreen, sumBlue, -11059, -21709, 32768, chromaShift));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(redOut + x / 2),
                         ChromaWide(sumRed, sumGreen, sumBlue, 32768, -27439, -5329, chromaShift));
    }
    return x;
}
#pragma GCC diagnostic pop

bool ColorantMatrix(cmsHPROFILE profile, double matrix[3][3])
{
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int column = 0; column < 3; ++column) {
        const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, tags[column]));
        if (xyz == nullptr)
            return false;
        matrix[0][column] = xyz->X;
        matrix[1][column] = xyz->Y;
        matrix[2][column] = xyz->Z;
    }
    return true;
}

bool Invert(const double m[3][3], double inverse[3][3])
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
                       - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                       + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::abs(det) < 1e-9)
        return false;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    }
    return true;
}

// The tables for a matrix/curve profile whose black is zero (black point compensation then
// changes nothing); null for any other, which lcms2 transforms itself.
std::unique_ptr<const MatrixShaperTables> TablesFor(cmsHPROFILE from, cmsHPROFILE srgb)
{
    if (!cmsIsMatrixShaper(from) || !cmsIsMatrixShaper(srgb))
        return nullptr;
    cmsCIEXYZ black{};
    if (!cmsDetectBlackPoint(&black, from, INTENT_RELATIVE_COLORIMETRIC, 0) || black.Y > 1e-4)
        return nullptr;
    double fromMatrix[3][3], srgbMatrix[3][3], srgbInverse[3][3];
    if (!ColorantMatrix(from, fromMatrix) || !ColorantMatrix(srgb, srgbMatrix) || !Invert(srgbMatrix, srgbInverse))
        return nullptr;
    auto tables = std::make_unique<MatrixShaperTables>();
    tables->vector = SrgbTransform::Runs(SrgbKernel::avx2);
    tables->wide = SrgbTransform::Runs(SrgbKernel::avx512);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += srgbInverse[r][k] * fromMatrix[k][c];
            tables->matrix[r * 3 + c] = float(sum);
        }
    }
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int channel = 0; channel < 3; ++channel) {
        const auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(from, curves[channel]));
        if (curve == nullptr)
            return nullptr;
        for (int index = 0; index < 256 + 2 * kRangeMargin; ++index) {
            const int value = std::clamp(index - kRangeMargin, 0, 255);
            const double linear = std::clamp(double(cmsEvalToneCurveFloat(curve, float(value) / 255.0f)), 0.0, 1.0);
            tables->linear[channel][index] = float(linear);
        }
    }
    const auto *srgbCurve = static_cast<const cmsToneCurve *>(cmsReadTag(srgb, cmsSigRedTRCTag));
    cmsToneCurve *reverse = srgbCurve != nullptr ? cmsReverseToneCurve(srgbCurve) : nullptr;
    if (reverse == nullptr)
        return nullptr;
    // The lowest and highest sums of a matrix row over linear light in 0..1, with a step to
    // spare for the rounding of single precision.
    double lowest = 0, highest = 1;
    for (int row = 0; row < 3; ++row) {
        double negative = 0, positive = 0;
        for (int column = 0; column < 3; ++column) {
            negative += std::min(0.0, double(tables->matrix[row * 3 + column]));
            positive += std::max(0.0, double(tables->matrix[row * 3 + column]));
        }
        lowest = std::min(lowest, negative);
        highest = std::max(highest, positive);
    }
    const int below = int(std::ceil(-lowest * kLinearOne)) + 2;
    const int above = int(std::ceil((highest - 1) * kLinearOne)) + 2;
    tables->encodeTable.resize(size_t(below) + kLinearOne + 1 + size_t(above) + 3);
    uint8_t *encode = tables->encodeTable.data() + below;
    tables->encode = encode;
    for (int value = 0; value <= kLinearOne; ++value) {
        const double encoded = cmsEvalToneCurveFloat(reverse, float(value) / float(kLinearOne));
        encode[value] = uint8_t(std::clamp(std::lround(encoded * 255.0), 0L, 255L));
    }
    cmsFreeToneCurve(reverse);
    std::fill(tables->encodeTable.data(), encode, encode[0]);
    std::fill(encode + kLinearOne + 1, encode + kLinearOne + 1 + above, encode[kLinearOne]);
    for (int value = 0; value < 256; ++value) {
        const double centred = value - 128;
        tables->redFromCr[value] = int32_t(std::lround(1.402 * centred * 65536));
        tables->greenFromCb[value] = int32_t(std::lround(-0.344136 * centred * 65536));
        tables->greenFromCr[value] = int32_t(std::lround(-0.714136 * centred * 65536));
        tables->blueFromCb[value] = int32_t(std::lround(1.772 * centred * 65536));
    }
    return tables;
}

// Every pixel with a chroma sample of its own.
void TransformYcc444(const MatrixShaperTables &t, const Ycc420Planes &in, const Ycc420Planes &out, int width, int first,
                     int end)
{
    for (int y = first; y < end; ++y) {
        const uint8_t *lumaIn = in.luma + ptrdiff_t(y) * in.lumaStride;
        const uint8_t *blueIn = in.blueDiff + ptrdiff_t(y) * in.blueStride;
        const uint8_t *redIn = in.redDiff + ptrdiff_t(y) * in.redStride;
        auto *lumaOut = const_cast<uint8_t *>(out.luma) + ptrdiff_t(y) * out.lumaStride;
        auto *blueOut = const_cast<uint8_t *>(out.blueDiff) + ptrdiff_t(y) * out.blueStride;
        auto *redOut = const_cast<uint8_t *>(out.redDiff) + ptrdiff_t(y) * out.redStride;
        for (int x = 0; x < width; ++x) {
            const int cb = blueIn[x], cr = redIn[x];
            const int luma = lumaIn[x] + kRangeMargin;
            int red, green, blue;
            t.pixel(luma + ((t.redFromCr[cr] + 32768) >> 16),
                    luma + ((t.greenFromCb[cb] + t.greenFromCr[cr] + 32768) >> 16),
                    luma + ((t.blueFromCb[cb] + 32768) >> 16), red, green, blue);
            lumaOut[x] = uint8_t((19595 * red + 38470 * green + 7471 * blue + 32768) >> 16);
            blueOut[x] = t.chroma(0, -11059 * red - 21709 * green + 32768 * blue);
            redOut[x] = t.chroma(0, 32768 * red - 27439 * green - 5329 * blue);
        }
    }
}

struct CachedTransform
{
    std::vector<uint8_t> icc;
    SrgbLayout layout;
    std::shared_ptr<const SrgbTransform> transform; // null: the profile needs none
};

constexpr int kBandRows = 128;

} // namespace

std::shared_ptr<const SrgbTransform> SrgbTransform::For(const std::vector<uint8_t> &icc, SrgbLayout layout)
{
    if (IccColourSpace(icc) != 0x52474220u /* 'RGB ' */)
        return nullptr;
    // A batch's photos mostly share one profile: their transform is made once.
    static std::mutex mutex;
    static std::vector<CachedTransform> cache;
    const std::lock_guard lock(mutex);
    for (const CachedTransform &cached : cache) {
        if (cached.layout == layout && cached.icc == icc)
            return cached.transform;
    }
    std::shared_ptr<const SrgbTransform> made;
    const Profile from = OpenProfile(icc);
    const Profile srgb(cmsCreate_sRGBProfile());
    if (from != nullptr && srgb != nullptr && !IsSrgb(from.get(), srgb.get())) {
        // lcms2's own transform only where the tables do not serve: making it takes longer
        // than the tables (2.4 against 0.8 ms), and a photo waits for it before decoding.
        const bool eightBits = layout == SrgbLayout::rgb8 || layout == SrgbLayout::rgba8;
        std::unique_ptr<const MatrixShaperTables> tables = eightBits ? TablesFor(from.get(), srgb.get()) : nullptr;
        void *transform = tables == nullptr ? MakeTransform(from.get(), srgb.get(), layout) : nullptr;
        if (tables != nullptr || transform != nullptr)
            made = std::make_shared<const SrgbTransform>(transform, std::move(tables), HasAlpha(layout));
    }
    constexpr size_t kKept = 8;
    if (cache.size() == kKept)
        cache.erase(cache.begin());
    cache.push_back({icc, layout, made});
    return made;
}

SrgbTransform::SrgbTransform(void *transform, std::unique_ptr<const MatrixShaperTables> tables, bool alpha)
    : m_transform(transform), m_tables(std::move(tables)), m_alpha(alpha)
{}

SrgbTransform::~SrgbTransform()
{
    if (m_transform != nullptr)
        cmsDeleteTransform(m_transform);
}

void SrgbTransform::apply(const uint8_t *in, uint8_t *out, size_t pixels) const
{
    if (m_tables == nullptr) {
        cmsDoTransform(m_transform, in, out, cmsUInt32Number(pixels));
        return;
    }
    // Only 8-bit layouts have tables: RGB, or RGBA with its alpha left as it is.
    const size_t step = m_alpha ? 4 : 3;
    for (size_t index = 0; index < pixels; ++index, in += step, out += step) {
        int red, green, blue;
        m_tables->pixel(in[0] + kRangeMargin, in[1] + kRangeMargin, in[2] + kRangeMargin, red, green, blue);
        out[0] = uint8_t(red);
        out[1] = uint8_t(green);
        out[2] = uint8_t(blue);
        if (step == 4)
            out[3] = in[3];
    }
}

bool SrgbTransform::Runs(SrgbKernel kernel)
{
    switch (kernel) {
    case SrgbKernel::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case SrgbKernel::avx512:
        return Runs(SrgbKernel::avx2) && __builtin_cpu_supports("avx512f");
    case SrgbKernel::scalar:
    case SrgbKernel::best:
        break;
    }
    return true;
}

void SrgbTransform::transformYcc(const Ycc420Planes &in, const Ycc420Planes &out, int width, int height, int first,
                                 int end, SrgbKernel kernel) const
{
    const MatrixShaperTables &t = *m_tables;
    const bool wide = t.wide && (kernel == SrgbKernel::best || kernel == SrgbKernel::avx512);
    const bool vector = t.vector && kernel != SrgbKernel::scalar;
    if (in.chroma444) {
        TransformYcc444(t, in, out, width, first, end);
        return;
    }
    const int rowsPerChroma = in.chroma422 ? 1 : 2;
    // The planes written are this transform's caller's own.
    auto *lumaPlane = const_cast<uint8_t *>(out.luma);
    auto *bluePlane = const_cast<uint8_t *>(out.blueDiff);
    auto *redPlane = const_cast<uint8_t *>(out.redDiff);
    for (int top = first; top < end; top += rowsPerChroma) {
        const int rows = std::min(rowsPerChroma, height - top);
        const int chromaRow = top / rowsPerChroma;
        const uint8_t *blueIn = in.blueDiff + ptrdiff_t(chromaRow) * in.blueStride;
        const uint8_t *redIn = in.redDiff + ptrdiff_t(chromaRow) * in.redStride;
        uint8_t *blueOut = bluePlane + ptrdiff_t(chromaRow) * out.blueStride;
        uint8_t *redOut = redPlane + ptrdiff_t(chromaRow) * out.redStride;
        const uint8_t *lumaIn[2] = {in.luma + ptrdiff_t(top) * in.lumaStride,
                                    in.luma + ptrdiff_t(top + rows - 1) * in.lumaStride};
        uint8_t *lumaOut[2] = {lumaPlane + ptrdiff_t(top) * out.lumaStride,
                               lumaPlane + ptrdiff_t(top + rows - 1) * out.lumaStride};
        int vectorEnd = wide ? TransformYccWide(t, lumaIn, lumaOut, blueIn, redIn, blueOut, redOut, width, rows) : 0;
        if (vector)
            vectorEnd = TransformYccVector(t, lumaIn, lumaOut, blueIn, redIn, blueOut, redOut, vectorEnd, width, rows);
        for (int x = vectorEnd; x < width; x += 2) {
            const int cb = blueIn[x >> 1], cr = redIn[x >> 1];
            const int redOffset = (t.redFromCr[cr] + 32768) >> 16,
                      greenOffset = (t.greenFromCb[cb] + t.greenFromCr[cr] + 32768) >> 16,
                      blueOffset = (t.blueFromCb[cb] + 32768) >> 16;
            int sumRed = 0, sumGreen = 0, sumBlue = 0;
            const int columns = x + 1 < width ? 2 : 1;
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    const int luma = lumaIn[row][x + column] + kRangeMargin;
                    int red, green, blue;
                    t.pixel(luma + redOffset, luma + greenOffset, luma + blueOffset, red, green, blue);
                    lumaOut[row][x + column] = uint8_t((19595 * red + 38470 * green + 7471 * blue + 32768) >> 16);
                    sumRed += red;
                    sumGreen += green;
                    sumBlue += blue;
                }
            }
            // A chroma sample covers 1, 2 or 4 pixels.
            const int countShift = (rows - 1) + (columns - 1);
            blueOut[x >> 1] = t.chroma(countShift, -11059 * sumRed - 21709 * sumGreen + 32768 * sumBlue);
            redOut[x >> 1] = t.chroma(countShift, 32768 * sumRed - 27439 * sumGreen - 5329 * sumBlue);
        }
    }
}

const std::vector<uint8_t> &SrgbProfile()
{
    // Version 2, whose tags every viewer reads; lcms2 writes its curves as tables then.
    static const std::vector<uint8_t> profile = [] {
        std::vector<uint8_t> bytes;
        const Profile srgb(cmsCreate_sRGBProfile());
        if (srgb == nullptr)
            return bytes;
        cmsSetProfileVersion(srgb.get(), 2.1);
        cmsUInt32Number size = 0;
        if (!cmsSaveProfileToMem(srgb.get(), nullptr, &size) || size == 0)
            return bytes;
        bytes.resize(size);
        if (!cmsSaveProfileToMem(srgb.get(), bytes.data(), &size)) {
            bytes.clear();
            return bytes;
        }
        // lcms2 stamps the profile with the time it was made, which would make two
        // conversions of one photo differ; the header's date is set to a fixed one instead
        // (ICC header bytes 24..35: year, month, day, hour, minute, second, big-endian).
        constexpr size_t kDateOffset = 24;
        constexpr uint16_t kFixedDate[6] = {2000, 1, 1, 0, 0, 0};
        if (bytes.size() >= kDateOffset + 12) {
            for (size_t i = 0; i < 6; ++i) {
                bytes[kDateOffset + 2 * i] = uint8_t(kFixedDate[i] >> 8);
                bytes[kDateOffset + 2 * i + 1] = uint8_t(kFixedDate[i] & 0xff);
            }
        }
        return bytes;
    }();
    return profile;
}

SrgbRows::SrgbRows(const JpegJob &job, std::shared_ptr<const SrgbTransform> transform)
    : m_job(job), m_transform(std::move(transform)), m_source(job.rows)
{
    if (job.rawPlanes != nullptr) {
        // The planes are JPEG's own YCbCr: BT.601, full range.
        m_planeRows = std::make_unique<YccRgbRows>(*job.rawPlanes, job.width, 6, true);
        m_source = m_planeRows.get();
        m_job.components = 3;
    }
    m_rowBytes = size_t(job.width) * size_t(m_job.components);
}

SrgbRows::~SrgbRows() = default;

const uint8_t *SrgbRows::row(int y)
{
    if (y < m_bandStart || y >= m_bandStart + m_bandRows) {
        // Rows are asked for top to bottom: a band is gathered, then transformed on both cores.
        m_bandStart = y;
        m_bandRows = std::min(kBandRows, m_job.height - y);
        if (m_source == nullptr || m_bandRows <= 0)
            return nullptr;
        m_band.resize(m_rowBytes * size_t(m_bandRows));
        for (int row = 0; row < m_bandRows; ++row) {
            const int sourceRow = y + row;
            const bool ready = m_planeRows == nullptr || !m_job.rawRowsReady
                               || m_job.rawRowsReady(std::min(m_job.height, (sourceRow | 1) + 1));
            const uint8_t *samples = ready ? m_source->row(sourceRow) : nullptr;
            if (samples == nullptr) {
                m_bandRows = 0;
                return nullptr;
            }
            std::memcpy(m_band.data() + size_t(row) * m_rowBytes, samples, m_rowBytes);
        }
        const int half = (m_bandRows + 1) / 2;
        RunParts(2, [this, half](int part) {
            const int first = part * half;
            const int count = std::min(half, m_bandRows - first);
            if (count <= 0)
                return;
            uint8_t *samples = m_band.data() + size_t(first) * m_rowBytes;
            m_transform->apply(samples, samples, size_t(count) * size_t(m_job.width));
        });
    }
    return m_band.data() + size_t(y - m_bandStart) * m_rowBytes;
}

SrgbPlanes::SrgbPlanes(const JpegJob &job, std::shared_ptr<const SrgbTransform> transform)
    : m_source(*job.rawPlanes), m_sourceReady(job.rawRowsReady), m_transform(std::move(transform)), m_width(job.width),
      m_height(job.height)
{
    const int chromaWidth = m_source.chroma444 ? m_width : (m_width + 1) / 2;
    const int chromaHeight = m_source.chroma422 || m_source.chroma444 ? m_height : (m_height + 1) / 2;
    m_luma.resize(size_t(m_width) * size_t(m_height));
    m_blue.resize(size_t(chromaWidth) * size_t(chromaHeight));
    m_red.resize(m_blue.size());
    m_planes = {m_luma.data(), m_blue.data(), m_red.data(),       m_width,
                chromaWidth,   chromaWidth,   m_source.chroma422, m_source.chroma444};
}

bool SrgbPlanes::ready(int rows)
{
    if (rows <= m_done)
        return true;
    // Whole chroma rows, a band at a time, split between both cores.
    const int target = std::min(m_height, (std::max(rows, m_done + kBandRows) + 1) & ~1);
    if (m_sourceReady && !m_sourceReady(target))
        return false;
    const int middle = std::min(target, m_done + (((target - m_done) / 2 + 1) & ~1));
    RunParts(2, [this, middle, target](int part) {
        const int first = part == 0 ? m_done : middle;
        const int end = part == 0 ? middle : target;
        if (first < end)
            m_transform->transformYcc(m_source, m_planes, m_width, m_height, first, end);
    });
    m_done = target;
    return true;
}

void MakeJpegJobSrgb(JpegJob &job, std::vector<uint8_t> &icc, std::unique_ptr<SrgbRows> &rows,
                     std::unique_ptr<SrgbPlanes> &planes)
{
    if (job.rawPlanes == nullptr && job.components != 3 && job.components != 4)
        return;
    const bool alpha = job.rawPlanes == nullptr && job.components == 4;
    std::shared_ptr<const SrgbTransform> transform =
        SrgbTransform::For(icc, alpha ? SrgbLayout::rgba8 : SrgbLayout::rgb8);
    if (transform == nullptr)
        return;
    if (job.rawPlanes != nullptr && transform->takesYcc()) {
        planes = std::make_unique<SrgbPlanes>(job, std::move(transform));
        job.rawPlanes = planes->planes();
        job.rawRowsReady = [target = planes.get()](int rowsReady) { return target->ready(rowsReady); };
        icc = SrgbProfile();
        return;
    }
    rows = std::make_unique<SrgbRows>(job, std::move(transform));
    if (job.rawPlanes != nullptr) {
        job.rawPlanes = nullptr;
        job.rawRowsReady = nullptr;
        job.components = 3;
    }
    job.rows = rows.get();
    icc = SrgbProfile();
}

void MakePngJobSrgb(PngJob &job, std::vector<uint8_t> &icc)
{
    if (job.channels < 3 || (job.bitDepth != 8 && job.bitDepth != 16))
        return;
    const bool alpha = job.channels == 4;
    const SrgbLayout layout = job.bitDepth == 16 ? (alpha ? SrgbLayout::rgba16 : SrgbLayout::rgb16)
                                                 : (alpha ? SrgbLayout::rgba8 : SrgbLayout::rgb8);
    std::shared_ptr<const SrgbTransform> transform = SrgbTransform::For(icc, layout);
    if (transform == nullptr)
        return;
    // The PNG writer fills its rows on several threads already.
    job.fillRow = [fill = std::move(job.fillRow), transform = std::move(transform),
                   width = size_t(job.width)](int y, uint8_t *out) {
        fill(y, out);
        transform->apply(out, out, width);
    };
    icc = SrgbProfile();
}

} // namespace corvex
