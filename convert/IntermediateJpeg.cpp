#include "convert/IntermediateJpeg.h"

#include "app/Option.h"

IntermediateJpeg::IntermediateJpeg(const QByteArray &folder)
    : file(QFile::decodeName(Option::OutputPath(folder, ".pixvane-XXXXXX.jpg")))
{
    // Closed at once: the name stays reserved, and writers replace the empty file by rename.
    valid = file.open();
    file.close();
}
