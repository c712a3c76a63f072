/*
 * Names outputs folder by folder. Each Next call records its case-folded name in m_given, so a
 * later photo with the same stem steps to the next free number. Keep adds names that are never to
 * be handed out. The companion overload reserves a picture name and its video name together.
 */
#include "convert/OutputNames.h"

#include "convert/FileNames.h"
#include "convert/OutputFormat.h"

#include <utility>

QByteArray ExtensionOf(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Jpeg:
        return ".jpg";
    case OutputFormat::Png:
        return ".png";
    case OutputFormat::Webp:
        return ".webp";
    case OutputFormat::Avif:
        return ".avif";
    case OutputFormat::OnePdf:
    case OutputFormat::PdfEach:
        break;
    }
    // Both PDF formats leave the switch and end up with ".pdf".
    return ".pdf";
}

OutputNames::OutputNames(QByteArray folder, QByteArray extension)
    : m_folder(std::move(folder)), m_extension(std::move(extension))
{}

void OutputNames::Keep(const QByteArray &fileName)
{
    m_given.insert(PathText(fileName).toCaseFolded());
}

QByteArray NumberedName(const QByteArray &name, int number)
{
    if (number <= 1)
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype slash = name.lastIndexOf('/');
    // A dot counts only after the last slash and not as a name's first character, so ".hidden" has
    // no extension. NumberedName("a/IMG.jpg", 3) gives "a/IMG (3).jpg".
    const bool hasExtension = dot > slash + 1;
    const QByteArray stem = hasExtension ? name.left(dot) : name;
    const QByteArray extension = hasExtension ? name.mid(dot) : QByteArray();
    return stem + " (" + QByteArray::number(number) + ")" + extension;
}

QByteArray OutputNames::Next(const QByteArray &photo, const QByteArray &extension)
{
    const QByteArray stem = WithExtension(photo, "");
    const QByteArray &ending = extension.isEmpty() ? m_extension : extension;
    QByteArray name = stem + ending;
    // For example, when "IMG.jpg" is already given, a second IMG photo gets "IMG (2).jpg", then
    // "IMG (3).jpg".
    for (int number = 2; m_given.contains(PathText(name).toCaseFolded()); ++number)
        name = stem + " (" + QByteArray::number(number) + ")" + ending;
    m_given.insert(PathText(name).toCaseFolded());
    return JoinPath(m_folder, name);
}

QByteArray OutputNames::Next(const QByteArray &photo, const QByteArray &companionExtension,
                             const QByteArray &ownCompanion, QByteArray *companion)
{
    const QByteArray stem = WithExtension(photo, "");
    const QString own = PathText(ownCompanion).toCaseFolded();
    const auto isFree = [this](const QString &folded) { return !m_given.contains(folded); };
    QByteArray base = stem;
    // Only a base free for both the picture and the video ends the loop. The photo's own video
    // counts as free, so an existing video beside it keeps its name.
    for (int number = 2;; ++number) {
        const QString name = PathText(base + m_extension).toCaseFolded();
        const QString video = PathText(base + companionExtension).toCaseFolded();
        // Without a companion pointer, only the picture name is checked.
        if (isFree(name) && (!companion || isFree(video) || (!own.isEmpty() && video == own)))
            break;
        base = stem + " (" + QByteArray::number(number) + ")";
    }
    m_given.insert(PathText(base + m_extension).toCaseFolded());
    if (companion) {
        m_given.insert(PathText(base + companionExtension).toCaseFolded());
        *companion = JoinPath(m_folder, base + companionExtension);
    }
    return JoinPath(m_folder, base + m_extension);
}
