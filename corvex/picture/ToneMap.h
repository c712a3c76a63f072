#pragma once

#include "corvex/container/IccProfile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// HDR photos (PQ or HLG) rendered for the SDR files the library writes: the reference white
// of BT.2408 (203 cd/m2) becomes SDR white, brighter light is rolled off with the BT.2390
// EETF, the colours go to Display P3 with a luminance-keeping gamut mapping and the sRGB
// curve, and the file carries a Display P3 profile.

namespace corvex {

enum class HdrTransfer {
    None,
    Pq,
    Hlg,
};

// The HDR curve behind an ITU-T H.273 transfer code: 16 is PQ, 18 is HLG.
HdrTransfer HdrTransferOf(int transferCharacteristics);

// Whether a photo with this transfer code must be tone-mapped before it is written. This
// is the routing rule: a decoding shortcut that hands samples to a writer as they are
// (straight 4:2:0 planes, grey planes) is only for photos where this is false.
bool NeedsToneMapping(int transferCharacteristics);

// An HDR photo as its colour description gives it.
struct HdrSource
{
    HdrTransfer transfer = HdrTransfer::None;
    NclxColour primaries; // chromaticities; its transfer code is not used
};

// The HDR description of a photo from its nclx chromaticities and transfer code, or none
// for SDR. Chromaticities that are unset (zero) are taken as BT.2020's.
std::optional<HdrSource> HdrSourceOf(const NclxColour &nclx);

// What tone-mapped pictures are written in: Display P3 (D65, sRGB curve), and its profile.
NclxColour ToneMappedColour();
std::vector<uint8_t> ToneMappedProfile();

constexpr double kReferenceWhiteNits = 203.0;
// The nominal peak of an HLG display, and the brightest a PQ photo is taken to hold:
// anything brighter is white.
constexpr double kHdrPeakNits = 1000.0;

// SMPTE ST 2084: the light in cd/m2 of a PQ signal in 0..1, and the signal of a light.
double PqToNits(double signal);
double NitsToPq(double nits);
// BT.2100 HLG: the scene light (0..1) of a signal in 0..1.
double HlgToScene(double signal);
// The sRGB curve: linear 0..1 to signal 0..1.
double LinearToSrgb(double linear);

// The BT.2390 EETF for an SDR target whose white is the reference white: light relative
// to the reference white (1 = 203 cd/m2) from a picture whose brightest light is
// sourcePeak (same units, at least 1) to SDR (1 = white). Unchanged up to a knee, then a
// Hermite spline in PQ space that reaches 1 at sourcePeak; 1 above. With sourcePeak 1 it
// only clips.
double RollOffHighlights(double relative, double sourcePeak);

// Relative light of the reference white (1) at which the roll-off starts for sourcePeak.
double RollOffKnee(double sourcePeak);

// Turns rows of interleaved RGB or RGBA samples of an HDR photo into SDR rows of the same
// layout and bit depth (1..16 bits; 8 bits in bytes, more in native 16-bit words), in
// Display P3 with the sRGB curve. Alpha passes unchanged. First measure() rows to find
// the picture's brightest light, then map() them; map() may run on several threads.
class ToneMapper
{
public:
    ToneMapper(const HdrSource &source, int bits);

    void measure(const uint8_t *row, int width, int channels);
    // Counts what another mapper of the same source and depth measured as if this one had
    // measured it, so that rows can be measured on several threads.
    void addMeasurements(const ToneMapper &other);
    // The peak (relative to reference white, 1..kHdrPeakNits / 203) that map() rolls off
    // from: the level under which 99.9 % of the measured pixels lie.
    double peak() const;
    // Must be called, after measuring or in its place, before map().
    void setPeak(double peak);

    void map(uint8_t *row, int width, int channels, bool premultiplied) const;

    // One pixel: signal samples (0..1) in, linear Display P3 (0..1) out, before the curve.
    void mapPixel(const double signal[3], double linearOut[3]) const;
    // One pixel's HDR light over its SDR light as map() renders it, at least 1: the roll-off
    // scales the three channels alike, so one factor restores all three; the light beyond
    // kHdrPeakNits is not restored.
    double hdrGain(const double signal[3]) const;
    // The same for samples of the mapper's bit depth.
    double hdrGainOfCodes(unsigned red, unsigned green, unsigned blue) const;

private:
    template <typename Sample> void measureRow(const Sample *row, int width, int channels);
    template <typename Sample> void mapRow(Sample *row, int width, int channels, bool premultiplied) const;
    // Relative light in Display P3 primaries, gamut-mapped, before the roll-off.
    void toOutputLight(double r, double g, double b, double out[3]) const;
    void finish(double light[3]) const;
    double gainOfLight(const double linear[3]) const;

    HdrTransfer m_transfer;
    int m_maxCode;
    std::vector<float> m_linear; // per code: light / reference white (PQ) or scene light (HLG)
    std::vector<float> m_curve; // the sRGB curve, sampled
    std::vector<float> m_hlgGain; // HLG's OOTF gain by scene luminance
    std::vector<float> m_rollOff; // RollOffHighlights from the knee to the peak
    double m_sourceLuma[3]; // luminance weights of the source primaries (for HLG's OOTF)
    double m_outputLuma[3];
    double m_toOutput[3][3];
    std::vector<uint64_t> m_histogram; // by PQ signal of the brightest channel
    uint64_t m_measured = 0;
    double m_peak = 1.0;
    double m_knee = 1.0;
};

// Tone-maps a whole interleaved RGB(A) plane in place: measures every fourth row, then
// maps all rows on `threads` threads.
void ToneMapPlane(const HdrSource &source, uint8_t *plane, ptrdiff_t stride, int width, int height, int channels,
                  int bits, bool premultiplied, int threads);

} // namespace corvex
