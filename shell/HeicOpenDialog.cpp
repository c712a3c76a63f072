#include "shell/HeicOpenDialog.h"

#include "app/Option.h"
#include "i18n/Language.h"

#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QStandardPaths>

namespace {

// The extensions IsHeicFile takes; the filter's words list the same.
const char *const kExtensions[] = {"heic", "heif", "hif", "avif"};

// File names are case-sensitive here and cameras write ".HIF", phones ".HEIC": the dialog
// shows the readable patterns, and its list matches them in any letter case.
class AnyCaseFilter : public QObject
{
public:
    explicit AnyCaseFilter(QFileDialog *dialog) : QObject(dialog), m_dialog(dialog)
    {
        dialog->installEventFilter(this);
        // The dialog puts its own patterns back when a filter is chosen.
        connect(
            dialog, &QFileDialog::filterSelected, this, [this] { Apply(); }, Qt::QueuedConnection);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Show) {
            // The texts of the language chosen now, which may have changed since.
            m_dialog->setNameFilter(ReadCaption(QStringLiteral("select_file"), QStringLiteral("Filter"),
                                                QStringLiteral("HEIF photos (*.heic *.heif *.hif *.avif)"),
                                                LanguageFilePath(theOption->lang)));
            Apply();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Apply()
    {
        // Qt's own dialog lists files through this model; a desktop's dialog has none.
        if (auto *model = m_dialog->findChild<QFileSystemModel *>())
            model->setNameFilters(AnyCasePatterns());
    }

    QFileDialog *m_dialog;
};

} // namespace

QStringList AnyCasePatterns()
{
    QStringList patterns;
    for (const char *extension : kExtensions) {
        QString pattern = QStringLiteral("*.");
        for (const QChar letter : QLatin1String(extension))
            pattern += QStringLiteral("[%1%2]").arg(letter.toLower(), letter.toUpper());
        patterns << pattern;
    }
    return patterns;
}

QFileDialog *MakeHeicOpenDialog(QWidget *parent, QFileDialog::FileMode mode)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Select heic files"));
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDefaultSuffix(QStringLiteral("heic"));
    dialog->setNameFilter(QStringLiteral("HEIF photos (*.heic *.heif *.hif *.avif)"));
    dialog->setSizeGripEnabled(true);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    dialog->setDirectory(!pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath());
    new AnyCaseFilter(dialog);
    return dialog;
}
