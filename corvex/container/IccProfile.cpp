/*
 * Checks ICC profiles supplied with an image and builds new ones from an nclx colour description,
 * using a small set of 3x3 matrix helpers. ValidatedIccProfile checks a profile's header and tag
 * table against its declared size before copying it out. IsSrgbLike tells whether a description
 * can go without a profile. Otherwise RgbToXyz turns the chromaticities into a primaries matrix,
 * AdaptationToD50 adds the Bradford step, and BuildIccProfile writes both, plus a sampled tone
 * curve, through ProfileWriter. Each tag is built on its own and only then placed after the header
 * and tag table.
 */
#include "corvex/container/IccProfile.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace corvex {

namespace {

// Fixed ICC header length; the tag count follows it, so a profile needs at least 132 bytes.
constexpr size_t kHeaderSize = 128;

// Big-endian, as every ICC field is; the caller guarantees four readable bytes.
uint32_t ReadU32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

constexpr uint32_t Signature(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8
           | uint8_t(text[3]);
}

using Matrix = ColourMatrix;
using Vector = std::array<double, 3>;

// Standard row-by-column product; r{} starts every sum at zero.
Matrix Multiply(const Matrix &a, const Matrix &b)
{
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

Vector Multiply(const Matrix &a, const Vector &v)
{
    Vector r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            r[i] += a[i][k] * v[k];
    return r;
}

// Inverse by cofactors over the determinant, laid out as the transposed cofactor matrix.
Matrix Inverse(const Matrix &m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
                       - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                       + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// Chromaticity to XYZ scaled so Y = 1, e.g. D65 (0.3127, 0.3290) gives about (0.9505, 1, 1.0891).
Vector XyToXyz(double x, double y)
{
    return {x / y, 1.0, (1.0 - x - y) / y};
}

const Vector kD50{0.9642, 1.0, 0.8249};

// Colour-space signal (0..1) to linear light, per ITU-T H.273 transfer characteristics.
double ToLinear(int transfer, double v)
{
    switch (transfer) {
    case 1:
    case 6:
    case 14:
    case 15: // BT.709 family: inverse of the camera curve
        // The 0.081 break is 4.5 x 0.018, where the camera curve's linear and power parts meet.
        return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
    case 4:
        return std::pow(v, 2.2);
    case 5:
        return std::pow(v, 2.8);
    case 7: // SMPTE 240M
        return v < 0.0913 ? v / 4.0 : std::pow((v + 0.1115) / 1.1115, 1.0 / 0.45);
    case 8:
        return v;
    default: // sRGB (13) and anything without an SDR meaning here
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
}

// Appends big-endian fields to bytes, so whole tags and the header can be assembled before their
// offsets are known.
class ProfileWriter
{
public:
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    // s15Fixed16: value x 65536 rounded, two's complement for negatives, e.g. 0.9642 gives 63190.
    void s15Fixed16(double v) { u32(uint32_t(int32_t(std::lround(v * 65536.0)))); }
    void text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void alignTo4()
    {
        while (bytes.size() % 4 != 0)
            u8(0);
    }

    std::vector<uint8_t> bytes;
};

struct Tag
{
    uint32_t signature;
    std::vector<uint8_t> data;
};

// An XYZType tag: type signature, 4 reserved bytes, then three s15Fixed16 numbers, 20 bytes in
// all.
std::vector<uint8_t> XyzTag(const Vector &xyz)
{
    ProfileWriter w;
    w.text("XYZ ");
    w.zeros(4);
    for (double v : xyz)
        w.s15Fixed16(v);
    return w.bytes;
}

} // namespace

uint32_t IccColourSpace(const std::vector<uint8_t> &profile)
{
    // Bytes 16..19 of the header hold the data colour space; anything shorter than a header gives
    // 0.
    return profile.size() >= kHeaderSize ? ReadU32(profile.data() + 16) : 0;
}

std::vector<uint8_t> ValidatedIccProfile(const uint8_t *data, size_t size)
{
    if (data == nullptr || size < kHeaderSize + 4)
        return {};
    const uint32_t declaredSize = ReadU32(data);
    if (declaredSize < kHeaderSize + 4 || declaredSize > size)
        return {};
    // The 'acsp' file signature sits at header offset 36.
    if (std::memcmp(data + 36, "acsp", 4) != 0)
        return {};
    const uint32_t tagCount = ReadU32(data + kHeaderSize);
    // Every 12-byte tag entry must fit between the count and the declared end, e.g. declaredSize
    // 132 leaves room for none, so any count is refused.
    if (tagCount == 0 || tagCount > (declaredSize - kHeaderSize - 4) / 12)
        return {};
    for (uint32_t i = 0; i < tagCount; ++i) {
        const uint8_t *entry = data + kHeaderSize + 4 + size_t(i) * 12;
        const uint32_t offset = ReadU32(entry + 4);
        const uint32_t length = ReadU32(entry + 8);
        // Each tag must start after the tag count and end inside the declared size; length is
        // compared as a difference so offset + length cannot overflow.
        if (offset < kHeaderSize + 4 || offset > declaredSize || length > declaredSize - offset)
            return {};
    }
    return std::vector<uint8_t>(data, data + declaredSize);
}

bool IsSrgbLike(const NclxColour &colour)
{
    // Chromaticities within 0.002 of the BT.709/sRGB primaries and D65 white.
    auto near = [](double a, double b) { return std::fabs(a - b) < 0.002; };
    const bool bt709Primaries = near(colour.redX, 0.64) && near(colour.redY, 0.33) && near(colour.greenX, 0.30)
                                && near(colour.greenY, 0.60) && near(colour.blueX, 0.15) && near(colour.blueY, 0.06)
                                && near(colour.whiteX, 0.3127) && near(colour.whiteY, 0.3290);
    const int t = colour.transferCharacteristics;
    // BT.709's camera curve is shown with the display's sRGB-like curve everywhere in practice.
    const bool srgbLikeCurve = t == 13 || t == 2 || t == 1 || t == 6 || t == 14 || t == 15;
    return bt709Primaries && srgbLikeCurve;
}

ColourMatrix RgbToXyz(const NclxColour &colour)
{
    const Vector red = XyToXyz(colour.redX, colour.redY);
    const Vector green = XyToXyz(colour.greenX, colour.greenY);
    const Vector blue = XyToXyz(colour.blueX, colour.blueY);
    const Vector white = XyToXyz(colour.whiteX, colour.whiteY);
    // Columns are the primaries' XYZ at Y = 1; scaling column j by scale[j] makes RGB (1, 1, 1)
    // land exactly on the white.
    const Matrix primaries{{{red[0], green[0], blue[0]}, {red[1], green[1], blue[1]}, {red[2], green[2], blue[2]}}};
    const Vector scale = Multiply(Inverse(primaries), white);
    Matrix rgbToXyz = primaries;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rgbToXyz[i][j] *= scale[j];
    return rgbToXyz;
}

namespace {

// The Bradford adaptation from the description's white to the D50 connection space.
Matrix AdaptationToD50(const NclxColour &colour)
{
    const Vector white = XyToXyz(colour.whiteX, colour.whiteY);
    const Matrix bradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    // Both whites go to Bradford cone space, where each cone response is scaled to D50's and then
    // brought back, so the source white maps onto kD50.
    const Vector coneSource = Multiply(bradford, white);
    const Vector coneD50 = Multiply(bradford, kD50);
    Matrix coneScale{};
    for (int i = 0; i < 3; ++i)
        coneScale[i][i] = coneD50[i] / coneSource[i];
    return Multiply(Inverse(bradford), Multiply(coneScale, bradford));
}

} // namespace

ColourMatrix RgbToD50(const NclxColour &colour)
{
    return Multiply(AdaptationToD50(colour), RgbToXyz(colour));
}

ColourMatrix InverseMatrix(const ColourMatrix &matrix)
{
    return Inverse(matrix);
}

ColourMatrix MultiplyMatrices(const ColourMatrix &a, const ColourMatrix &b)
{
    return Multiply(a, b);
}

std::vector<uint8_t> BuildIccProfile(const NclxColour &colour)
{
    // RGB -> XYZ for the source white, then Bradford-adapted to the D50 connection space.
    const Matrix adaptation = AdaptationToD50(colour);
    const Matrix rgbToD50 = Multiply(adaptation, RgbToXyz(colour));

    std::vector<Tag> tags;
    {
        ProfileWriter w;
        const std::string_view name = "Pixvane RGB from nclx";
        w.text("desc");
        w.zeros(4);
        w.u32(uint32_t(name.size() + 1));
        w.text(name);
        w.u8(0);
        w.zeros(4 + 4); // no Unicode description
        w.zeros(2 + 1 + 67); // no ScriptCode description
        // textDescriptionType layout: ASCII count including the terminating zero, the text, then
        // empty Unicode and ScriptCode parts of fixed size.
        tags.push_back({Signature("desc"), w.bytes});
    }
    {
        ProfileWriter w;
        w.text("text");
        w.zeros(4);
        w.text("No copyright, use freely");
        w.u8(0);
        tags.push_back({Signature("cprt"), w.bytes});
    }
    tags.push_back({Signature("wtpt"), XyzTag(kD50)});
    // Column j of rgbToD50 is the D50 XYZ of primary j at full intensity.
    tags.push_back({Signature("rXYZ"), XyzTag({rgbToD50[0][0], rgbToD50[1][0], rgbToD50[2][0]})});
    tags.push_back({Signature("gXYZ"), XyzTag({rgbToD50[0][1], rgbToD50[1][1], rgbToD50[2][1]})});
    tags.push_back({Signature("bXYZ"), XyzTag({rgbToD50[0][2], rgbToD50[1][2], rgbToD50[2][2]})});
    {
        ProfileWriter w;
        w.text("sf32");
        w.zeros(4);
        // The chad matrix is written row by row, nine s15Fixed16 values.
        for (const auto &row : adaptation)
            for (double v : row)
                w.s15Fixed16(v);
        tags.push_back({Signature("chad"), w.bytes});
    }
    {
        // Curve samples span 0..1 in 1023 steps, e.g. with transfer 8 (linear) sample 511 becomes
        // 511/1023 x 65535, rounded to 32735.
        constexpr int kCurvePoints = 1024;
        ProfileWriter w;
        w.text("curv");
        w.zeros(4);
        w.u32(kCurvePoints);
        for (int i = 0; i < kCurvePoints; ++i) {
            const double linear = ToLinear(colour.transferCharacteristics, double(i) / (kCurvePoints - 1));
            // Clamped to 0..1 before scaling to 16 bits so no curve can wrap a uint16.
            w.u16(uint16_t(std::lround(std::fmin(std::fmax(linear, 0.0), 1.0) * 65535.0)));
        }
        // rTRC must stay the last tag pushed: gTRC and bTRC reuse placement.back().
        tags.push_back({Signature("rTRC"), w.bytes});
    }

    // The three tone curves share one copy of the data.
    const size_t tagTableSize = 4 + 12 * (tags.size() + 2);
    ProfileWriter body;
    std::vector<std::pair<uint32_t, uint32_t>> placement; // offset, length per tag
    size_t offset = kHeaderSize + tagTableSize;
    for (const Tag &tag : tags) {
        placement.emplace_back(uint32_t(offset), uint32_t(tag.data.size()));
        body.bytes.insert(body.bytes.end(), tag.data.begin(), tag.data.end());
        body.alignTo4();
        // The next offset is taken after padding so every tag starts on a 4-byte boundary, while
        // the recorded length leaves the padding out.
        offset = kHeaderSize + tagTableSize + body.bytes.size();
    }
    const size_t totalSize = kHeaderSize + tagTableSize + body.bytes.size();

    // The header fields written below add up to exactly kHeaderSize (128) bytes, which the offsets
    // above already assume.
    ProfileWriter out;
    out.u32(uint32_t(totalSize));
    out.zeros(4); // preferred CMM
    out.u32(0x02100000); // version 2.1
    out.text("mntrRGB XYZ "); // class, colour space, connection space
    out.u16(2024); // creation date and time
    out.u16(1);
    out.u16(1);
    out.zeros(6);
    out.text("acsp");
    out.zeros(4 + 4 + 4 + 4 + 8); // platform, flags, manufacturer, model, attributes
    out.u32(0); // perceptual intent
    for (double v : kD50)
        out.s15Fixed16(v);
    out.zeros(4 + 16 + 28); // creator, profile id, reserved
    // The count includes the two curve entries that point at rTRC's data.
    out.u32(uint32_t(tags.size() + 2));
    for (size_t i = 0; i < tags.size(); ++i) {
        out.u32(tags[i].signature);
        out.u32(placement[i].first);
        out.u32(placement[i].second);
    }
    const auto curve = placement.back();
    for (uint32_t signature : {Signature("gTRC"), Signature("bTRC")}) {
        out.u32(signature);
        out.u32(curve.first);
        out.u32(curve.second);
    }
    out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
    return out.bytes;
}

} // namespace corvex
