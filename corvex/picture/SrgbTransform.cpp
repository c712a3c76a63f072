#include "corvex/picture/SrgbTransform.h"

#include "corvex/container/IccProfile.h"
#include "corvex/picture/RunParts.h"
#include "corvex/picture/YccRgbRows.h"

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
        if (void *transform = MakeTransform(from.get(), srgb.get(), layout))
            made = std::make_shared<const SrgbTransform>(transform);
    }
    constexpr size_t kKept = 8;
    if (cache.size() == kKept)
        cache.erase(cache.begin());
    cache.push_back({icc, layout, made});
    return made;
}

SrgbTransform::~SrgbTransform()
{
    cmsDeleteTransform(m_transform);
}

void SrgbTransform::apply(const uint8_t *in, uint8_t *out, size_t pixels) const
{
    cmsDoTransform(m_transform, in, out, cmsUInt32Number(pixels));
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
        if (!cmsSaveProfileToMem(srgb.get(), bytes.data(), &size))
            bytes.clear();
        return bytes;
    }();
    return profile;
}

bool IsSrgbProfile(const std::vector<uint8_t> &icc)
{
    const Profile profile = OpenProfile(icc);
    const Profile srgb(cmsCreate_sRGBProfile());
    return profile != nullptr && srgb != nullptr && IsSrgb(profile.get(), srgb.get());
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

void MakeJpegJobSrgb(JpegJob &job, std::vector<uint8_t> &icc, std::unique_ptr<SrgbRows> &rows)
{
    if (job.rawPlanes == nullptr && job.components != 3 && job.components != 4)
        return;
    const bool alpha = job.rawPlanes == nullptr && job.components == 4;
    std::shared_ptr<const SrgbTransform> transform =
        SrgbTransform::For(icc, alpha ? SrgbLayout::rgba8 : SrgbLayout::rgb8);
    if (transform == nullptr)
        return;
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
