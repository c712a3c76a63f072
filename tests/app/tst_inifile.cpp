/*
 * Tests Ini::ReadString and Ini::WriteString against one file in a temporary folder: each case
 * writes raw bytes with writeFile, calls the Ini function, then compares the returned string or
 * the bytes on disk from readFile. init runs before every test function and every data row, so
 * each starts with no file at path. Most cases are data driven: a _data function adds rows and the
 * test of the same name fetches their columns by name. The read rows fix the parsing rules, and
 * the write rows fix which bytes a write changes and which it keeps.
 */
#include "app/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "tests/app/Bytes.h"

#include <sys/stat.h>
#include <unistd.h>

class TestIniFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Set by init to test.ini inside dir; every test and both helpers use this one path.
    QString path;

    // Replaces any earlier content. A failed open marks the test as failed, but QVERIFY returns
    // only from this helper, so the caller's following steps still run.
    void writeFile(const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // A file that is missing or cannot be opened gives an empty array, so "no file" and "empty
    // file" compare the same.
    QByteArray readFile()
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Clears whatever the previous test left at path. Owner read and write permission is given
    // back first, since the unreadable-file row leaves it write-only. remove then deletes a file
    // or FIFO, and rmdir deletes the empty folder from the folder row. Either call simply fails
    // when nothing of its kind is there.
    void init()
    {
        path = dir.filePath(QStringLiteral("test.ini"));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(path);
        QDir().rmdir(path);
    }

    // "DEFAULT" in the expected column is the fallback that read passes, so it marks a key that
    // counts as absent. Sections and keys match regardless of case, and when a key or a section
    // appears twice, the first one wins.
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QByteArray basic = "[convert]\nquality=85\nexif=false\n[settings]\nlang=4\n";
        QTest::newRow("plain") << basic << "convert"
                               << "quality"
                               << "85";
        QTest::newRow("section-case") << basic << "CONVERT"
                                      << "quality"
                                      << "85";
        QTest::newRow("key-case") << basic << "settings"
                                  << "LaNg"
                                  << "4";
        QTest::newRow("missing-key") << basic << "convert"
                                     << "format"
                                     << "DEFAULT";
        QTest::newRow("missing-section") << basic << "other"
                                         << "lang"
                                         << "DEFAULT";
        QTest::newRow("key-in-other-section") << basic << "settings"
                                              << "quality"
                                              << "DEFAULT";
        // The key is present with no value, so the result is the empty string rather than the
        // fallback.
        QTest::newRow("empty-value-is-not-missing") << QByteArray("[a]\nk=\n") << "a"
                                                    << "k"
                                                    << "";
        // Spaces around the section name, the key and the value are trimmed, but the space inside
        // "v w" is kept.
        QTest::newRow("spaces-trimmed") << QByteArray("[ a ]\n  k  =  v w  \n") << "a"
                                        << "k"
                                        << "v w";
        QTest::newRow("crlf") << QByteArray("[a]\r\nk=v\r\n") << "a"
                              << "k"
                              << "v";
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF[a]\nk=v\n") << "a"
                             << "k"
                             << "v";
        QTest::newRow("utf8-value") << QByteArray("[a]\nk=日本語 Français\n") << "a"
                                    << "k" << QString::fromUtf8("日本語 Français");
        // Only the first '=' splits the key from the value.
        QTest::newRow("value-with-equals") << QByteArray("[a]\nk=x=y\n") << "a"
                                           << "k"
                                           << "x=y";
        QTest::newRow("first-duplicate-key-wins") << QByteArray("[a]\nk=1\nk=2\n") << "a"
                                                  << "k"
                                                  << "1";
        // [A] repeats section a in another case, so neither its k=2 nor its j=3 replaces what the
        // first [a] holds.
        QTest::newRow("first-duplicate-section-wins") << QByteArray("[a]\nk=1\n[b]\n[A]\nk=2\nj=3\n") << "a"
                                                      << "k"
                                                      << "1";
        QTest::newRow("line-without-equals-ignored") << QByteArray("[a]\nk\nk=v\n") << "a"
                                                     << "k"
                                                     << "v";
        QTest::newRow("comment-ignored") << QByteArray("[a]\n;k=c\nk=v\n") << "a"
                                         << "k"
                                         << "v";
        QTest::newRow("no-final-newline") << QByteArray("[a]\nk=v") << "a"
                                          << "k"
                                          << "v";
        // A key above the first section header belongs to no section, so it does not count for
        // section a.
        QTest::newRow("key-before-any-section") << QByteArray("k=v\n[a]\n") << "a"
                                                << "k"
                                                << "DEFAULT";
        // The literal holds zero bytes, which a QByteArray built from a plain C string would stop
        // at, so it is built with BytesOf.
        QTest::newRow("binary-garbage") << BytesOf("\x00\xff\xfe[\x01]=\x80\n\x00") << "a"
                                        << "k"
                                        << "DEFAULT";
        QTest::newRow("double-quotes-dropped") << QByteArray("[a]\nk=\"true\"\n") << "a"
                                               << "k"
                                               << "true";
        QTest::newRow("single-quotes-dropped") << QByteArray("[a]\nk='50'\n") << "a"
                                               << "k"
                                               << "50";
        // Trimming comes before unquoting: the value becomes `" x "`, and removing the quotes
        // keeps the inner spaces.
        QTest::newRow("quotes-inside-spaces") << QByteArray("[a]\nk =  \" x \"  \n") << "a"
                                              << "k"
                                              << " x ";
        QTest::newRow("empty-quotes") << QByteArray("[a]\nk=\"\"\n") << "a"
                                      << "k"
                                      << "";
        // Quotes are dropped only as a matching pair around the whole value; mismatched or single
        // quotes stay.
        QTest::newRow("unmatched-quotes-kept") << QByteArray("[a]\nk=\"x'\n") << "a"
                                               << "k"
                                               << "\"x'";
        QTest::newRow("lone-quote-kept") << QByteArray("[a]\nk=\"\n") << "a"
                                         << "k"
                                         << "\"";
        QTest::newRow("inner-quotes-kept") << QByteArray("[a]\nk=say \"hi\"\n") << "a"
                                           << "k"
                                           << "say \"hi\"";
        // From ""x"" only the outer pair goes, leaving "x" with its quotes.
        QTest::newRow("only-one-pair-dropped") << QByteArray("[a]\nk=\"\"x\"\"\n") << "a"
                                               << "k"
                                               << "\"x\"";
        // Bytes that are not UTF-8 on another line do not keep the requested key from being read.
        QTest::newRow("not-utf8-elsewhere") << QByteArray("[a]\nx=\xe9\xe8\nk=v\n") << "a"
                                            << "k"
                                            << "v";
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(content);
        QCOMPARE(Ini::ReadString(path, section, key, QStringLiteral("DEFAULT")), expected);
    }

    // No file is written, so the fallback "d" comes back.
    void readMissingFileGivesDefault()
    {
        QCOMPARE(Ini::ReadString(dir.filePath(QStringLiteral("absent.ini")), QStringLiteral("a"), QStringLiteral("k"),
                                 QStringLiteral("d")),
                 QStringLiteral("d"));
    }

    // A file past the limit is damaged or not ours: none of it is read, and a write leaves
    // every byte of it, since a rewrite could only keep the part that was read.
    void fileBeyondTheLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("exactly 1 MiB") << qsizetype(1024 * 1024) << true;
        QTest::newRow("one byte more") << qsizetype(1024 * 1024 + 1) << false;
        QTest::newRow("5 MiB") << qsizetype(5 * 1024 * 1024) << false;
    }

    // Content starts with the 12-byte "[a]\nk=found\n", then 1005-byte pad lines are added until
    // the size is reached or passed, and truncate cuts the last one mid-line. For 1 MiB that is
    // 1044 pad lines cut to 1048576 bytes, so the file ends without a newline.
    void fileBeyondTheLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, taken);
        // The key near the top, padding lines up to the size, the last line cut by it.
        QByteArray content = "[a]\nk=found\n";
        const QByteArray line = "pad=" + QByteArray(1000, 'p') + '\n';
        while (content.size() < size)
            content += line;
        content.truncate(size);
        writeFile(content);

        QCOMPARE(Ini::ReadString(path, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("DEFAULT")),
                 taken ? QStringLiteral("found") : QStringLiteral("DEFAULT"));
        // WriteString returns true only when it took the file; the result is compared with taken.
        QCOMPARE(Ini::WriteString(path, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("new")), taken);
        // When taken, only the value changes and every other byte stays, including the cut last
        // line. Otherwise the file must stay exactly as written.
        QByteArray expected = content;
        if (taken)
            expected.replace("k=found", "k=new");
        QCOMPARE(readFile(), expected);
    }

    // Only a regular file is read or replaced; anything else in its place reads as a missing
    // file, without waiting for a FIFO's writer, and stays as it is.
    void onlyRegularFilesAreTaken_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("file without read permission") << "unreadable";
    }

    // Each row puts something other than a readable regular file at path.
    void onlyRegularFilesAreTaken()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // Root ignores permission bits, so the file would be readable and the row would test
            // nothing.
            if (::geteuid() == 0)
                QSKIP("root reads files without read permission");
            writeFile("[a]\nk=mine\n");
            QFile::setPermissions(path, QFileDevice::WriteOwner);
        }
        // lstat does not follow links. Matching inode, mode and size before and after shows that
        // the entry was neither replaced by a new file nor changed in type or length.
        struct stat before = {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);

        QCOMPARE(Ini::ReadString(path, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("DEFAULT")),
                 QStringLiteral("DEFAULT"));
        QVERIFY(!Ini::WriteString(path, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("new")));

        struct stat after = {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_size, before.st_size);
    }

    // A null before means no file is written first, as in new-file. A replaced line is written as
    // key=value without the old spaces, and the key and section keep their spelling from the file.
    void write_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("new-file") << QByteArray() << "convert"
                                  << "quality"
                                  << "90" << QByteArray("[convert]\nquality=90\n");
        QTest::newRow("replace-value-keep-spelling")
            << QByteArray("; mine\n[Convert]\nQuality = 5\nexif=true\n") << "convert"
            << "quality"
            << "90" << QByteArray("; mine\n[Convert]\nQuality=90\nexif=true\n");
        // The new key goes after the last line of the section, before the blank line that
        // separates it from [b].
        QTest::newRow("add-key-at-end-of-section") << QByteArray("[a]\nx=1\n\n[b]\ny=2\n") << "a"
                                                   << "k"
                                                   << "v" << QByteArray("[a]\nx=1\nk=v\n\n[b]\ny=2\n");
        QTest::newRow("add-section") << QByteArray("[a]\nx=1\n") << "b"
                                     << "k"
                                     << "v" << QByteArray("[a]\nx=1\n\n[b]\nk=v\n");
        QTest::newRow("crlf-and-bom-kept") << QByteArray("\xEF\xBB\xBF[a]\r\nx=1\r\n") << "a"
                                           << "x"
                                           << "2" << QByteArray("\xEF\xBB\xBF[a]\r\nx=2\r\n");
        QTest::newRow("other-bytes-untouched") << QByteArray("[a]\nraw=\xe9\xff\nk=1\n") << "a"
                                               << "k"
                                               << "2" << QByteArray("[a]\nraw=\xe9\xff\nk=2\n");
        QTest::newRow("first-duplicate-written") << QByteArray("[a]\nk=1\nk=2\n") << "a"
                                                 << "k"
                                                 << "3" << QByteArray("[a]\nk=3\nk=2\n");
        QTest::newRow("mixed-endings-each-kept") << QByteArray("[a]\r\nx=1\nk=1\r\n[b]\ny=2\n") << "a"
                                                 << "k"
                                                 << "2" << QByteArray("[a]\r\nx=1\nk=2\r\n[b]\ny=2\n");
        // The new line copies the CRLF ending of the lines around it in [b], not the LF of [a].
        QTest::newRow("mixed-endings-new-key-takes-its-neighbours")
            << QByteArray("[a]\nx=1\n[b]\r\ny=2\r\n") << "b"
            << "k"
            << "v" << QByteArray("[a]\nx=1\n[b]\r\ny=2\r\nk=v\r\n");
        QTest::newRow("mixed-endings-new-section-after-lf") << QByteArray("[a]\r\nx=1\n") << "b"
                                                            << "k"
                                                            << "v" << QByteArray("[a]\r\nx=1\n\n[b]\nk=v\n");
        // A lone CR does not end a line, so "x=1\rk=1" is one line with key x, and the second k=1
        // is the one replaced.
        QTest::newRow("lone-cr-stays-in-its-line") << QByteArray("[a]\nx=1\rk=1\nk=1\n") << "a"
                                                   << "k"
                                                   << "2" << QByteArray("[a]\nx=1\rk=1\nk=2\n");
        // With no final newline, the new key is joined by the file's CRLF ending and gets no
        // ending of its own.
        QTest::newRow("no-final-newline-key-added") << QByteArray("[a]\r\nx=1") << "a"
                                                    << "k"
                                                    << "v" << QByteArray("[a]\r\nx=1\r\nk=v");
        QTest::newRow("no-final-newline-value-replaced") << QByteArray("[a]\nk=1") << "a"
                                                         << "k"
                                                         << "2" << QByteArray("[a]\nk=2");
        // A new section after a last line with no newline gets LF endings, and no blank line is
        // added before it.
        QTest::newRow("no-final-newline-section-added") << QByteArray("[a]\nx=1") << "b"
                                                        << "k"
                                                        << "v" << QByteArray("[a]\nx=1\n[b]\nk=v\n");
        QTest::newRow("utf8-value") << QByteArray() << "a"
                                    << "k" << QString::fromUtf8("Ünïcødé") << QByteArray("[a]\nk=Ünïcødé\n");
    }

    // After the bytes are checked, ReadString must return the written value, so each row also
    // tests the round trip.
    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (!before.isNull())
            writeFile(before);
        QVERIFY(Ini::WriteString(path, section, key, value));
        QCOMPARE(readFile(), after);
        QCOMPARE(Ini::ReadString(path, section, key, QStringLiteral("DEFAULT")), value);
    }

    // The first write creates the file and the second rewrites it. Afterwards the folder lists
    // only test.ini, so whatever else a write creates beside the file must be gone.
    void writeLeavesNoTemporaryFiles()
    {
        QVERIFY(Ini::WriteString(path, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(Ini::WriteString(path, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("w")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("test.ini")});
    }

    void writeToReadOnlyFileFailsAndKeepsIt()
    {
        writeFile("[a]\nk=old\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        QVERIFY(!Ini::WriteString(path, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("new")));
        // Write permission is given back so the file is left as other tests expect; only its bytes
        // are compared.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readFile(), QByteArray("[a]\nk=old\n"));
    }

    // A write does not create missing parent folders, and no file appears.
    void writeIntoMissingFolderFails()
    {
        const QString missing = dir.filePath(QStringLiteral("gone/test.ini"));
        QVERIFY(!Ini::WriteString(missing, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(!QFile::exists(missing));
    }
};

// Runs the tests with a core application only, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
