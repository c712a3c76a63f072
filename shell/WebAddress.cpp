/*
 * Builds the help and support page addresses, and hands checked web addresses or folder paths to
 * QDesktopServices.
 */
#include "shell/WebAddress.h"

#include <QDesktopServices>
#include <QUrl>

#include <array>

namespace {

const QString kSite = QStringLiteral("https://www.pixvane.com");

} // namespace

QString OnlineHelpAddress(int language)
{
    // Indexed by language number; English has the page at the top of the guide.
    static const std::array<const char *, 11> helpCodes = {"",   "zh", "jp", "fr", "de", "es",
                                                           "pt", "it", "tw", "pl", "nl"};
    // A negative or too large number gives an empty address.
    if (language < 0 || language >= static_cast<int>(helpCodes.size()))
        return {};
    const QString code = QLatin1String(helpCodes[static_cast<size_t>(language)]);
    // Language 0 has an empty code and adds no folder; language 1 adds zh/ before the page name.
    return kSite + QStringLiteral("/user-guide/") + (code.isEmpty() ? QString() : code + QLatin1Char('/'))
           + QStringLiteral("pixvane.html");
}

QString SupportAddress()
{
    return kSite + QStringLiteral("/support.html");
}

bool OpenWebAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, so HTTPS passes. An address without a host is refused.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

bool OpenFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    // fromLocalFile turns the path into a file: address before it goes to openUrl.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
