// The reader of ISO 21496-1 gain map metadata on byte strings made here field by field, whole,
// cut short and malformed, and what a JPEG's gain map takes of it.
#include "corvex/container/GainMapMetadata.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <vector>

using corvex::IsoGainMapMetadata;

namespace {

// Numerators of one channel's five values, in the order Encode writes them. Only gamma is
// unsigned; the other four may be negative.
struct Channel
{
    int32_t min, max;
    uint32_t gamma;
    int32_t baseOffset, alternateOffset;
};

// The metadata from minimum_version on, each value over the denominator (one common
// denominator when common is set).
struct Fields
{
    // Both versions are written as two bytes each. A minimumVersion above 0 makes the parser
    // refuse the whole string (see refusesMalformed).
    uint16_t minimumVersion = 0;
    uint16_t writerVersion = 0;
    // Flag byte without the common bit. In these rows 0x40 goes with reading in the base colour
    // space, 0x80 with three channels, and 0x04 with the backward direction.
    uint8_t flags = 0x40;
    // When set, Encode ORs 0x08 into the flag byte. It then writes the denominator once after the
    // flags instead of after every numerator.
    bool common = false;
    uint32_t denominator = 1000000;
    uint32_t baseHeadroom = 0;
    // Over the default denominator this is 1690430 / 1000000 = 1.69043.
    uint32_t alternateHeadroom = 1690430;
    // One channel: min 0, max 1.69043, gamma 0.716844, both offsets 1e-5. The byte string never
    // states the channel count, so the flags must agree with this vector's size.
    std::vector<Channel> channels{{0, 1690430, 716844, 10, 10}};
};

// Appends the low `bytes` bytes of value, most significant first (big-endian). For example,
// Put(out, 0x0102, 2) appends 0x01 then 0x02.
void Put(QByteArray &out, uint32_t value, int bytes = 4)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(uint8_t(value >> (8 * i))));
}

// Lays out versions (4 bytes), flags (1), an optional common denominator (4), then each value as a
// 4-byte numerator. Without the common denominator, each numerator is followed by its own 4-byte
// denominator. The default Fields give 5 + 2·8 + 5·8 = 61 bytes.
QByteArray Encode(const Fields &f)
{
    QByteArray out;
    Put(out, f.minimumVersion, 2);
    Put(out, f.writerVersion, 2);
    out.append(char(f.flags | (f.common ? 0x08 : 0)));
    if (f.common)
        Put(out, f.denominator);
    // Writes one value. With no common denominator, the shared f.denominator is repeated after
    // each numerator, so every value carries the same one.
    const auto value = [&](uint32_t numerator) {
        Put(out, numerator);
        if (!f.common)
            Put(out, f.denominator);
    };
    value(f.baseHeadroom);
    value(f.alternateHeadroom);
    for (const Channel &c : f.channels) {
        // The cast keeps the two's-complement bits, so -7381 only comes back as -0.007381 if the
        // parser reads this field as signed.
        value(uint32_t(c.min));
        value(uint32_t(c.max));
        value(c.gamma);
        value(uint32_t(c.baseOffset));
        value(uint32_t(c.alternateOffset));
    }
    return out;
}

std::optional<IsoGainMapMetadata> Parse(const QByteArray &bytes)
{
    // Hands the parser the raw bytes and their count; it must not read past size.
    return corvex::ParseIsoGainMapMetadata(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

} // namespace

// Each check has a _data slot that builds rows and a slot of the same name that QFETCHes them.
// QTest runs the slot once per row.
class TestGainMapMetadata : public QObject
{
    Q_OBJECT

private slots:
    // Whole metadata in both forms, one channel and three: every value read back.
    void readsTheValues_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("baseColourSpace");
        QTest::addColumn<double>("baseHeadroom");
        QTest::addColumn<double>("alternateHeadroom");
        QTest::addColumn<double>("lastMin");
        QTest::addColumn<double>("lastMax");
        QTest::addColumn<double>("lastGamma");
        QTest::addColumn<double>("lastBaseOffset");
        QTest::addColumn<double>("lastAlternateOffset");

        // Defaults: base headroom 0, alternate headroom 1.69043, and the channel values listed
        // under Fields.
        Fields apple;
        QTest::newRow("one channel, own denominators")
            << Encode(apple) << 1 << true << 0.0 << 1.69043 << 0.0 << 1.69043 << 0.716844 << 1e-5 << 1e-5;

        Fields negative;
        negative.alternateHeadroom = 2787109;
        // -7381 / 1e6 = -0.007381 and -20 / 1e6 = -2e-5, testing the signed reading of min and of
        // both offsets.
        negative.channels = {{-7381, 2787109, 896973, -20, 30}};
        QTest::newRow("a negative minimum and offset")
            << Encode(negative) << 1 << true << 0.0 << 2.787109 << -0.007381 << 2.787109 << 0.896973 << -2e-5 << 3e-5;

        Fields common;
        common.common = true;
        common.denominator = 4194304;
        common.baseHeadroom = 0;
        common.alternateHeadroom = 9646899;
        // Gamma 4194304 / 4194304 = 1.0, and the headroom and max are 9646899 / 4194304, about
        // 2.3.
        common.channels = {{0, 9646899, 4194304, 0, 0}};
        QTest::newRow("common denominator") << Encode(common) << 1 << true << 0.0 << 9646899 / 4194304.0 << 0.0
                                            << 9646899 / 4194304.0 << 1.0 << 0.0 << 0.0;

        Fields three;
        three.flags = 0x80;
        // Last channel: -500000 / 1e6 = -0.5, max 3.0, gamma 0.5, and offsets 1 and 2 millionths.
        // Only this last channel is compared.
        three.channels = {{0, 1000000, 1000000, 0, 0}, {0, 2000000, 1000000, 0, 0}, {-500000, 3000000, 500000, 1, 2}};
        QTest::newRow("three channels, alternate colour space")
            << Encode(three) << 3 << false << 0.0 << 1.69043 << -0.5 << 3.0 << 0.5 << 1e-6 << 2e-6;

        Fields backward;
        // Base headroom 2.0 above an alternate of 0. The flags are still 0x40, and this check
        // reads only values, not the direction.
        backward.baseHeadroom = 2000000;
        backward.alternateHeadroom = 0;
        QTest::newRow("HDR base") << Encode(backward) << 1 << true << 2.0 << 0.0 << 0.0 << 1.69043 << 0.716844 << 1e-5
                                  << 1e-5;

        QByteArray trailing = Encode(apple);
        // Three extra bytes after a whole string must be ignored, giving the same values as the
        // plain row.
        trailing.append("\x01\x02\x03", 3);
        QTest::newRow("bytes after the last field")
            << trailing << 1 << true << 0.0 << 1.69043 << 0.0 << 1.69043 << 0.716844 << 1e-5 << 1e-5;
    }

    void readsTheValues()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, channels);
        QFETCH(bool, baseColourSpace);
        QFETCH(double, baseHeadroom);
        QFETCH(double, alternateHeadroom);
        QFETCH(double, lastMin);
        QFETCH(double, lastMax);
        QFETCH(double, lastGamma);
        QFETCH(double, lastBaseOffset);
        QFETCH(double, lastAlternateOffset);
        const std::optional<IsoGainMapMetadata> meta = Parse(bytes);
        QVERIFY(meta);
        QCOMPARE(meta->channelCount, channels);
        // multiChannel is expected exactly when three channels were declared.
        QCOMPARE(meta->multiChannel, channels == 3);
        QCOMPARE(meta->useBaseColourSpace, baseColourSpace);
        // Offsets of 1e-5 or smaller would pass any 1e-6 bound, so the offset checks below use
        // 1e-9.
        constexpr double kClose = 1e-6;
        QVERIFY(std::abs(meta->baseHdrHeadroom.value() - baseHeadroom) < kClose);
        QVERIFY(std::abs(meta->alternateHdrHeadroom.value() - alternateHeadroom) < kClose);
        const corvex::GainMapChannel &last = meta->channels[channels - 1];
        QVERIFY2(std::abs(last.gainMapMin.value() - lastMin) < kClose,
                 qPrintable(QString::number(last.gainMapMin.value())));
        QVERIFY(std::abs(last.gainMapMax.value() - lastMax) < kClose);
        QVERIFY(std::abs(last.gamma.value() - lastGamma) < kClose);
        QVERIFY(std::abs(last.baseOffset.value() - lastBaseOffset) < 1e-9);
        QVERIFY(std::abs(last.alternateOffset.value() - lastAlternateOffset) < 1e-9);
    }

    // Cut short anywhere, of a later minimum version, a zero denominator or a gamma that is
    // not positive: nothing is read.
    void refusesMalformed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // 61 bytes; the cuts below are counted against this layout.
        const QByteArray whole = Encode(Fields{});
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("versions only") << whole.left(4);
        QTest::newRow("flags, no headroom") << whole.left(5);
        QTest::newRow("last byte missing") << whole.left(whole.size() - 1);
        // 41 bytes: 5 header bytes and 16 of headroom, then 20 into the channel. That ends after
        // gamma's numerator and before its denominator.
        QTest::newRow("cut in the channel") << whole.left(5 + 16 + 20);
        Fields three;
        three.flags = 0xC0;
        // Flags 0xC0 declare three channels, but only two are encoded, so the parser runs out of
        // bytes.
        three.channels.resize(2, three.channels[0]);
        QTest::newRow("three channels declared, two given") << Encode(three);
        Fields common;
        common.common = true;
        // The common form is 37 bytes. Dropping 2 leaves half of the last offset's numerator.
        QTest::newRow("common denominator, cut short") << Encode(common).left(Encode(common).size() - 2);
        Fields later;
        later.minimumVersion = 1;
        QTest::newRow("minimum version 1") << Encode(later);
        Fields zero;
        zero.denominator = 0;
        // Every value's own denominator becomes zero.
        QTest::newRow("zero denominators") << Encode(zero);
        Fields zeroCommon;
        zeroCommon.common = true;
        zeroCommon.denominator = 0;
        QTest::newRow("zero common denominator") << Encode(zeroCommon);
        Fields flatGamma;
        flatGamma.channels[0].gamma = 0;
        // Refused because gamma must be positive. The rest of the string is the valid default.
        QTest::newRow("gamma 0") << Encode(flatGamma);
    }

    void refusesMalformed()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!Parse(bytes));
    }

    // A 'tmap' item's data: its version byte first.
    void tmapItemData_data()
    {
        QTest::addColumn<int>("versionByte");
        QTest::addColumn<bool>("read");
        QTest::newRow("version 0") << 0 << true;
        QTest::newRow("version 1") << 1 << false;
        QTest::newRow("version 255") << 255 << false;
    }

    void tmapItemData()
    {
        QFETCH(int, versionByte);
        QFETCH(bool, read);
        const QByteArray metadata = Encode(Fields{});
        // Fills every byte with the version; the copy then overwrites all but the first. So item
        // is the version byte followed by the 61 metadata bytes.
        std::vector<uint8_t> item(size_t(metadata.size()) + 1, uint8_t(versionByte));
        std::copy(metadata.begin(), metadata.end(), item.begin() + 1);
        const std::optional<IsoGainMapMetadata> meta = corvex::ParseTmapItemData(item);
        QCOMPARE(meta.has_value(), read);
        if (read)
            QVERIFY(std::abs(meta->alternateHdrHeadroom.value() - 1.69043) < 1e-6);
        // With no version byte at all, nothing is read.
        QVERIFY(!corvex::ParseTmapItemData({}));
    }

    // What a JPEG's one-channel gain map takes: the values as they are, or nothing when it
    // cannot say the map as it is.
    void jpegParameters_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken");
        // Base headroom 0 below the alternate 1.69043, one channel, base colour space, forward
        // direction.
        QTest::newRow("SDR base, one channel") << Encode(Fields{}) << true;
        Fields hdrBase;
        hdrBase.baseHeadroom = 2000000;
        hdrBase.alternateHeadroom = 0;
        QTest::newRow("HDR base") << Encode(hdrBase) << false;
        Fields same;
        // Both headrooms are 1.69043, leaving no range between them.
        same.baseHeadroom = same.alternateHeadroom;
        QTest::newRow("no headroom between them") << Encode(same) << false;
        Fields three;
        three.flags = 0xC0;
        three.channels.resize(3, three.channels[0]);
        QTest::newRow("three channels") << Encode(three) << false;
        Fields alternateSpace;
        alternateSpace.flags = 0x00;
        QTest::newRow("alternate colour space") << Encode(alternateSpace) << false;
        Fields backward;
        // 0x40 plus 0x04, the bit this row calls backward.
        backward.flags = 0x44;
        QTest::newRow("backward direction") << Encode(backward) << false;
        Fields inverted;
        inverted.channels[0].min = 2000000;
        // A min of 2.0 above a max of 1.0.
        inverted.channels[0].max = 1000000;
        QTest::newRow("minimum above maximum") << Encode(inverted) << false;
    }

    void jpegParameters()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        const std::optional<IsoGainMapMetadata> meta = Parse(bytes);
        // Every row parses, so a refusal here can only come from JpegGainMapParams.
        QVERIFY(meta);
        const std::optional<corvex::GainMapParams> params = corvex::JpegGainMapParams(*meta);
        QCOMPARE(params.has_value(), taken);
        if (!taken)
            return;
        // A bound of 1e-12 checks that values pass through unchanged. The base headroom becomes
        // capacityMinLog2 and the alternate becomes capacityMaxLog2.
        QVERIFY(std::abs(params->minLog2 - meta->channels[0].gainMapMin.value()) < 1e-12);
        QVERIFY(std::abs(params->maxLog2 - meta->channels[0].gainMapMax.value()) < 1e-12);
        QVERIFY(std::abs(params->gamma - meta->channels[0].gamma.value()) < 1e-12);
        QVERIFY(std::abs(params->offsetSdr - meta->channels[0].baseOffset.value()) < 1e-12);
        QVERIFY(std::abs(params->offsetHdr - meta->channels[0].alternateOffset.value()) < 1e-12);
        QVERIFY(std::abs(params->capacityMinLog2 - meta->baseHdrHeadroom.value()) < 1e-12);
        QVERIFY(std::abs(params->capacityMaxLog2 - meta->alternateHdrHeadroom.value()) < 1e-12);
    }

    // The values of hdrgm XMP, as attributes or elements, with the description's defaults for
    // those left out; none without a maximum or with a value per channel.
    void hdrgmXmp_data()
    {
        QTest::addColumn<QString>("xmp");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<double>("offsetSdr");
        QTest::addColumn<double>("capacityMax");
        QTest::addColumn<bool>("backward");
        // Leaves rdf:Description open. Rows either close it as an empty element ("/>") after
        // attributes, or go on with ">" and child elements.
        const QString head =
            QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                           "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\"");
        const QString tail = QStringLiteral("</rdf:RDF></x:xmpmeta>");
        QTest::newRow("attributes, as a Galaxy S24 writes them")
            << head
                   + QStringLiteral(
                       " hdrgm:GainMapMin=\"0.000000\" hdrgm:GainMapMax=\"2.300000\" hdrgm:Gamma=\"1.000000\""
                       " hdrgm:OffsetSDR=\"0.000000\" hdrgm:OffsetHDR=\"0.000000\""
                       " hdrgm:HDRCapacityMin=\"0.000000\" hdrgm:HDRCapacityMax=\"2.300000\""
                       " hdrgm:BaseRenditionIsHDR=\"False\"/>")
                   + tail
            << true << 0.0 << 2.3 << 1.0 << 0.0 << 2.3 << false;
        // OffsetSDR is left out here, so the default 1/64 is expected. HDRCapacityMax is given as
        // 2.5.
        QTest::newRow("elements")
            << head
                   + QStringLiteral("><hdrgm:GainMapMin>-0.5</hdrgm:GainMapMin><hdrgm:GainMapMax>3</hdrgm:GainMapMax>"
                                    "<hdrgm:Gamma>2.2</hdrgm:Gamma><hdrgm:HDRCapacityMax>2.5</hdrgm:HDRCapacityMax>"
                                    "</rdf:Description>")
                   + tail
            << true << -0.5 << 3.0 << 2.2 << 1.0 / 64 << 2.5 << false;
        // With GainMapMax alone, min defaults to 0, gamma to 1 and OffsetSDR to 1/64.
        // HDRCapacityMax takes the maximum, 1.5.
        QTest::newRow("maximum alone: defaults") << head + QStringLiteral(" hdrgm:GainMapMax=\"1.5\"/>") + tail << true
                                                 << 0.0 << 1.5 << 1.0 << 1.0 / 64 << 1.5 << false;
        // BaseRenditionIsHDR="True" sets backwardDirection, and the check at the end then expects
        // no JPEG parameters.
        QTest::newRow("HDR base")
            << head + QStringLiteral(" hdrgm:GainMapMax=\"1.5\" hdrgm:BaseRenditionIsHDR=\"True\"/>") + tail << true
            << 0.0 << 1.5 << 1.0 << 1.0 / 64 << 1.5 << true;
        QTest::newRow("no maximum") << head + QStringLiteral(" hdrgm:GainMapMin=\"0\"/>") + tail << false << 0.0 << 0.0
                                    << 0.0 << 0.0 << 0.0 << false;
        // A list of three maxima in rdf:Seq is refused, not reduced to one value.
        QTest::newRow("a maximum per channel")
            << head
                   + QStringLiteral("><hdrgm:GainMapMax><rdf:Seq><rdf:li>1</rdf:li><rdf:li>2</rdf:li><rdf:li>3</rdf:li>"
                                    "</rdf:Seq></hdrgm:GainMapMax></rdf:Description>")
                   + tail
            << false << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << false;
        // Trailing text after the number makes the value unreadable.
        QTest::newRow("not a number") << head + QStringLiteral(" hdrgm:GainMapMax=\"2.3x\"/>") + tail << false << 0.0
                                      << 0.0 << 0.0 << 0.0 << 0.0 << false;
        QTest::newRow("gamma 0") << head + QStringLiteral(" hdrgm:GainMapMax=\"2\" hdrgm:Gamma=\"0\"/>") + tail << false
                                 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << false;
        // The attribute's closing quote and the tail are both missing.
        QTest::newRow("unclosed value") << head + QStringLiteral(" hdrgm:GainMapMax=\"2") << false << 0.0 << 0.0 << 0.0
                                        << 0.0 << 0.0 << false;
    }

    void hdrgmXmp()
    {
        QFETCH(QString, xmp);
        QFETCH(bool, read);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, gamma);
        QFETCH(double, offsetSdr);
        QFETCH(double, capacityMax);
        QFETCH(bool, backward);
        // The view points into text, which lives until the end of this slot, past the parse call.
        const QByteArray text = xmp.toUtf8();
        const std::optional<IsoGainMapMetadata> meta =
            corvex::ParseHdrgmXmp(std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(meta.has_value(), read);
        if (!read)
            return;
        // Only the first channel is compared; every row gives a single value.
        const corvex::GainMapChannel &c = meta->channels[0];
        QVERIFY(std::abs(c.gainMapMin.value() - min) < 1e-6);
        QVERIFY(std::abs(c.gainMapMax.value() - max) < 1e-6);
        QVERIFY(std::abs(c.gamma.value() - gamma) < 1e-6);
        QVERIFY(std::abs(c.baseOffset.value() - offsetSdr) < 1e-6);
        // HDRCapacityMax is read back as the alternate headroom.
        QVERIFY(std::abs(meta->alternateHdrHeadroom.value() - capacityMax) < 1e-6);
        QCOMPARE(meta->backwardDirection, backward);
        // Each read row yields JPEG parameters exactly when it is not backward, tying the XMP
        // reading to JpegGainMapParams.
        QCOMPARE(corvex::JpegGainMapParams(*meta).has_value(), !backward);
    }
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestGainMapMetadata)
#include "tst_gainmapmetadata.moc"
