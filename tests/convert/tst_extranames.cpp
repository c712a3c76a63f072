// The names of the files a photo gives besides its output, planned with the batch's
// outputs: every image of a file of several, and depth maps, with the " (2)" rule across
// all of them. Planning only: no photo is read.
#include "convert/OutputPlan.h"

#include <QTest>

// Each data row names a batch and the files it should yield. planned() turns the plan into the
// same text, so a whole batch is checked in one comparison.
class ExtraNamesTest : public QObject
{
    Q_OBJECT

private slots:
    // Each entry in images gives a photo's image count as its absolute value, and a minus sign
    // adds a depth map. For example, -3 means three images plus a depth map, and 1 means a single
    // image with none.
    void planned_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("outputDir");
        QTest::addColumn<QList<QByteArray>>("photos");
        QTest::addColumn<QList<int>>("images"); // each photo's, with a depth map when negative
        // Every photo's files in batch order, "|" between photos: its outputs then its depth map.
        QTest::addColumn<QByteArray>("expected");
        const QByteArray d = "/nowhere/d/";
        QTest::newRow("burst and single")
            << int(OutputFormat::Jpeg) << QByteArray() << QList<QByteArray>{d + "a.heic", d + "b.heic"}
            << QList<int>{3, 1} << QByteArray("a-1.jpg a-2.jpg a-3.jpg|b.jpg");
        // The burst's first image already holds a-1.jpg, so the later single photo a-1 takes "a-1
        // (2).jpg" instead.
        QTest::newRow("photo a-1 after burst a")
            << int(OutputFormat::Jpeg) << QByteArray() << QList<QByteArray>{d + "a.heic", d + "a-1.heic"}
            << QList<int>{2, 1} << QByteArray("a-1.jpg a-2.jpg|a-1 (2).jpg");
        // Names are compared without regard to case. A-1.jpg is taken first, so only the burst's
        // first image moves to "(2)", while a-2.jpg stays free: the rule works per file, not per
        // photo.
        QTest::newRow("photo a-1 before burst a, letter case aside")
            << int(OutputFormat::Jpeg) << QByteArray() << QList<QByteArray>{d + "A-1.heic", d + "a.heic"}
            << QList<int>{1, 2} << QByteArray("A-1.jpg|a-1 (2).jpg a-2.jpg");
        // In PNG the depth map p-depth.png and the photo p-depth's own output share a name, so the
        // later one gets "(2)".
        QTest::newRow("depth map and a photo of its name, PNG")
            << int(OutputFormat::Png) << QByteArray() << QList<QByteArray>{d + "p.heic", d + "p-depth.heic"}
            << QList<int>{-1, 1} << QByteArray("p.png p-depth.png|p-depth (2).png");
        // A depth map is a PNG whatever the format, so beside p-depth.jpg nothing collides.
        QTest::newRow("depth map beside JPEGs keeps its name")
            << int(OutputFormat::Jpeg) << QByteArray() << QList<QByteArray>{d + "p.heic", d + "p-depth.heic"}
            << QList<int>{-1, 1} << QByteArray("p.jpg p-depth.png|p-depth.jpg");
        // The value -2 gives two WebP images and then the depth map, which is still a PNG.
        QTest::newRow("burst with a depth map")
            << int(OutputFormat::Webp) << QByteArray() << QList<QByteArray>{d + "s.heic"} << QList<int>{-2}
            << QByteArray("s-1.webp s-2.webp s-depth.png");
        // A burst of three makes the single file a.pdf, so a-1's a-1.pdf does not clash with it.
        QTest::newRow("pdf each: one document, pages inside")
            << int(OutputFormat::PdfEach) << QByteArray() << QList<QByteArray>{d + "a.heic", d + "a-1.heic"}
            << QList<int>{3, 1} << QByteArray("a.pdf|a-1.pdf");
        // Every photo's output is the one shared a.pdf, so it appears twice, while each depth map
        // still gets its own name.
        QTest::newRow("one pdf: depth maps beside it in the output folder")
            << int(OutputFormat::OnePdf) << QByteArray("/nowhere/out") << QList<QByteArray>{d + "a.heic", d + "b.heic"}
            << QList<int>{-3, -1} << QByteArray("a.pdf a-depth.png|a.pdf b-depth.png");
        QTest::newRow("two folders into one output folder")
            << int(OutputFormat::Jpeg) << QByteArray("/nowhere/out")
            << QList<QByteArray>{"/nowhere/x/a.heic", "/nowhere/y/a.heic"} << QList<int>{2, 2}
            << QByteArray("a-1.jpg a-2.jpg|a-1 (2).jpg a-2 (2).jpg");
    }

    // allImages and depthMap are switched on, so the extras built below feed the plan.
    void planned()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, outputDir);
        QFETCH(QList<QByteArray>, photos);
        QFETCH(QList<int>, images);
        QFETCH(QByteArray, expected);
        ConvertSettings settings;
        settings.format = OutputFormat(format);
        settings.outputDir = outputDir;
        settings.allImages = true;
        settings.depthMap = true;
        QList<PhotoExtras> extras;
        for (const int count : images)
            extras << PhotoExtras{std::abs(count), count < 0};
        const PlannedOutputs planned = PlanOutputsWithExtras(photos, settings, extras);
        // There is one output per photo, whatever its image count.
        QCOMPARE(planned.outputs.size(), photos.size());
        QList<QByteArray> described;
        const auto name = [](const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); };
        for (qsizetype index = 0; index < photos.size(); ++index) {
            QList<QByteArray> files;
            // An empty imageOutputs means the photo yields one file, its output. Otherwise each
            // image's file is listed in order.
            if (planned.imageOutputs[index].isEmpty())
                files << name(planned.outputs[index]);
            else
                for (const QByteArray &output : planned.imageOutputs[index])
                    files << name(output);
            // Only photos planned with a depth map get a non-empty entry here, and it comes last
            // among the photo's files.
            if (!planned.depthOutputs[index].isEmpty())
                files << name(planned.depthOutputs[index]);
            // A photo's first image's file is its output.
            if (!planned.imageOutputs[index].isEmpty())
                QCOMPARE(planned.outputs[index], planned.imageOutputs[index].first());
            described << files.join(' ');
        }
        // Joining with "|" matches the expected column's format, which lists photos in batch
        // order.
        QCOMPARE(described.join('|'), expected);
    }

    // Without the choices the extras change nothing: the plan is PlanOutputs'.
    void choicesOffKeepTodaysNames()
    {
        // Default settings leave allImages and depthMap as constructed, so these extras must be
        // ignored.
        ConvertSettings settings;
        const QList<QByteArray> photos{"/nowhere/d/a.heic", "/nowhere/d/a-1.heic"};
        const PlannedOutputs planned =
            PlanOutputsWithExtras(photos, settings, {PhotoExtras{3, true}, PhotoExtras{1, false}});
        QCOMPARE(planned.outputs, PlanOutputs(photos, settings));
        // Each photo still has an entry, but all of them are empty.
        QCOMPARE(planned.imageOutputs, (QList<QByteArrayList>{{}, {}}));
        QCOMPARE(planned.depthOutputs, (QList<QByteArray>{{}, {}}));
    }
};

QTEST_GUILESS_MAIN(ExtraNamesTest)
#include "tst_extranames.moc"
