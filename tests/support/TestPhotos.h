#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTest>

// The shared real photos, in a folder beside the project (tests run from the project
// root). README.md, "Test photos", says where they come from.
inline const QString kTestPhotos = QStringLiteral("../shared/testdata/heic/");

// Why the photos cannot be used, or empty when they can.
inline QString TestPhotosMissing()
{
    if (QFileInfo(kTestPhotos).isDir())
        return {};
    return QStringLiteral("The test photos are missing: there is no folder %1 (%2). See \"Test photos\" in README.md.")
        .arg(kTestPhotos, QDir::cleanPath(QDir::current().absoluteFilePath(kTestPhotos)));
}

// First step of initTestCase in a test that reads real photos: without the folder the test
// fails once, naming it, instead of once per photo.
#define REQUIRE_TEST_PHOTOS()                                                                                          \
    do {                                                                                                               \
        const QString missingPhotos = TestPhotosMissing();                                                             \
        if (!missingPhotos.isEmpty())                                                                                  \
            QFAIL(qPrintable(missingPhotos));                                                                          \
    } while (false)
