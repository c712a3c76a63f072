// The batch runner's own rules, beyond what the window's worker and the program show: with
// several photos at once, a photo that takes long holds back only a few finished ones, and
// everything is still reported in batch order.
#include "convert/BatchRun.h"
#include "convert/FileNames.h"
#include "convert/OutputPlan.h"
#include "tests/convert/Fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Fixtures;

class TestBatchRun : public QObject
{
    Q_OBJECT

private slots:
    void slowPhotoHoldsBackFewFinishedOnes_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("format");
        QTest::newRow("two-at-once-jpeg") << 2 << int(OutputFormat::Jpeg);
        QTest::newRow("three-at-once-one-pdf") << 3 << int(OutputFormat::OnePdf);
    }
    void slowPhotoHoldsBackFewFinishedOnes()
    {
        QFETCH(int, jobs);
        QFETCH(int, format);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        BatchPlan plan;
        plan.settings.format = OutputFormat(format);
        plan.settings.outputDir = Local(work.filePath("out"));
        QVERIFY(QDir(work.path()).mkdir("out"));
        for (int index = 0; index < 12; ++index) {
            const QString photo = work.filePath(QStringLiteral("%1.heic").arg(index, 2, 10, QLatin1Char('0')));
            QVERIFY(WriteFile(photo, Jpeg(QSize(16 + index, 16))));
            plan.photos << Local(photo);
        }
        plan.outputs = PlanOutputs(plan.photos, plan.settings);

        // The first photo is held until the others that may start have started: one for
        // each other thread and one more, ready to be reported next.
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        bool released = false;
        BatchControl control;
        control.jobs = jobs;
        control.beforePhoto = [&](qsizetype index) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            if (index == 0)
                changed.wait(lock, [&] { return released; });
        };
        QList<qsizetype> reported;
        BatchReport report;
        report.photoDone = [&](qsizetype index, const PhotoOutcome &outcome) {
            QVERIFY(outcome.Converted());
            reported << index;
        };
        int startedWhileHeld = 0;
        std::thread releaser([&] {
            std::unique_lock lock(mutex);
            // As many as may start, and a moment more for any that should not.
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= jobs + 1; });
            changed.wait_for(lock, std::chrono::milliseconds(300), [] { return false; });
            startedWhileHeld = started;
            released = true;
            changed.notify_all();
        });
        const BatchTotals totals = RunBatch(plan, control, report);
        releaser.join();

        QCOMPARE(startedWhileHeld, jobs + 1);
        QCOMPARE(totals.converted, 12);
        QList<qsizetype> inOrder;
        for (qsizetype index = 0; index < 12; ++index)
            inOrder << index;
        QCOMPARE(reported, inOrder);
    }
};

QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
