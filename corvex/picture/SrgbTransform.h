#pragma once

// A photo's colours turned into sRGB's, for viewers that ignore colour profiles: pixels
// transformed with lcms2 from the photo's profile (an nclx description arrives here already
// made into one) and the sRGB profile given in its place.
#include "corvex/encode/JpegWriter.h"
#include "corvex/encode/PngWriter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvex {

// How the samples a transform takes and gives are laid out: alpha, if any, is last and is
// kept as it is; 16-bit samples are big-endian, as PNG rows hold them.
enum class SrgbLayout { rgb8, rgba8, rgb16, rgba16 };

struct MatrixShaperTables;

// The code transformYcc runs: the widest vectors the processor has, or a narrower one.
enum class SrgbKernel { best, scalar, avx2, avx512 };

class SrgbTransform
{
public:
    // The transform from the profile to sRGB, shared between photos of the same profile;
    // null for an empty profile, one that is not RGB, one lcms2 cannot read, or one whose
    // colours already are sRGB's (its pixels are then left as they are).
    static std::shared_ptr<const SrgbTransform> For(const std::vector<uint8_t> &icc, SrgbLayout layout);

    ~SrgbTransform();
    SrgbTransform(const SrgbTransform &) = delete;
    SrgbTransform &operator=(const SrgbTransform &) = delete;

    // Transforms `pixels` pixels; in and out may be the same buffer. Safe on several
    // threads at once.
    void apply(const uint8_t *in, uint8_t *out, size_t pixels) const;

    // Whether YCbCr planes can be transformed as they are (transformYcc).
    bool takesYcc() const { return m_tables != nullptr; }
    // Luma rows first..end - 1 of full-range BT.601 planes (4:2:0, 4:2:2 or 4:4:4; first even
    // for 4:2:0) into the same rows of `out`: each pixel made RGB with its chroma sample,
    // transformed, and made YCbCr again, each chroma sample the mean of the pixels it covers.
    // `out` may be `in`.
    void transformYcc(const Ycc420Planes &in, const Ycc420Planes &out, int width, int height, int first, int end,
                      SrgbKernel kernel = SrgbKernel::best) const;
    // Whether this processor runs the kernel.
    static bool Runs(SrgbKernel kernel);

    SrgbTransform(void *transform, std::unique_ptr<const MatrixShaperTables> tables, bool alpha);

private:
    void *m_transform; // lcms2's cmsHTRANSFORM; null where the tables serve
    // For 8-bit samples between matrix/curve profiles: lcms2's own path, measured at 20 to 25
    // ns a pixel, costs more than the rest of a conversion; its matrix and curves in tables
    // take a few.
    std::unique_ptr<const MatrixShaperTables> m_tables;
    bool m_alpha; // samples of four channels, the last kept
};

// The profile an sRGB picture carries: lcms2's own sRGB, saved as ICC version 2.
const std::vector<uint8_t> &SrgbProfile();

// Rows of a JPEG job turned into sRGB, band by band on two threads: RGB or RGBA rows
// transformed, YCbCr planes (BT.601, full range) first made RGB rows.
class SrgbRows : public RowSource
{
public:
    SrgbRows(const JpegJob &job, std::shared_ptr<const SrgbTransform> transform);
    ~SrgbRows() override;
    const uint8_t *row(int y) override;

private:
    JpegJob m_job;
    std::shared_ptr<const SrgbTransform> m_transform;
    std::unique_ptr<RowSource> m_planeRows;
    RowSource *m_source;
    size_t m_rowBytes;
    int m_bandStart = 0, m_bandRows = 0;
    std::vector<uint8_t> m_band;
};

// YCbCr planes (BT.601, full range) turned into sRGB band by band as the encoder asks for
// their rows, into planes of their own, so the encoder keeps taking YCbCr as it is.
class SrgbPlanes
{
public:
    SrgbPlanes(const JpegJob &job, std::shared_ptr<const SrgbTransform> transform);
    const Ycc420Planes *planes() const { return &m_planes; }
    // The job's rawRowsReady for these planes.
    bool ready(int rows);

private:
    Ycc420Planes m_source;
    std::function<bool(int)> m_sourceReady;
    std::shared_ptr<const SrgbTransform> m_transform;
    int m_width, m_height;
    std::vector<uint8_t> m_luma, m_blue, m_red;
    Ycc420Planes m_planes;
    int m_done = 0;
};

// Makes the job's picture sRGB when the profile asks for it: its rows replaced by `rows`
// or its planes by `planes` (which the caller keeps alive while the job is encoded) and the
// profile by sRGB's. A picture that needs nothing (no RGB profile, already sRGB) is left
// untouched.
void MakeJpegJobSrgb(JpegJob &job, std::vector<uint8_t> &icc, std::unique_ptr<SrgbRows> &rows,
                     std::unique_ptr<SrgbPlanes> &planes);

// The same for a PNG job: its rows transformed as they are filled, 8 or 16 bits.
void MakePngJobSrgb(PngJob &job, std::vector<uint8_t> &icc);

} // namespace corvex
