#pragma once

#include "convert/PhotoOutcome.h"

#include <QDialog>
#include <QHash>

class PictureButton;
class QLabel;
class QPlainTextEdit;

// Reports a finished conversion: how many photos it held, how many were converted and
// how many failed, how it ended (all converted, some failed, stopped, none converted),
// which photos were not converted and why, and opens the output folder. Used after a
// batch and after a single photo; it reads the results and the folder from the context
// when it is created.
class TForm_batch_convert_progress_finish : public QDialog
{
    Q_OBJECT
public:
    enum class Ending { AllConverted, SomeFailed, Stopped, NoneConverted };

    explicit TForm_batch_convert_progress_finish(QWidget *owner);

    // How a conversion with these results ended. A stop counts first, since the photos it
    // left are the first thing the user needs to know about.
    static Ending EndingOf(int total, int succeeded, int failed, int notConverted);
    Ending Result() const { return m_ending; }
    // "Open folder" opens this one instead of the output folder (outputs saved beside
    // their photos).
    void SetFolderToOpen(const QString &folder) { m_folderToOpen = folder; }
    // After a batch that left photos: a button that takes them back to the list.
    void OfferTryAgain();
    bool TryAgainChosen() const { return m_tryAgain; }
    // The text the Copy button copies: the list of photos not converted.
    QString FailedText() const;

    // How a photo is named in the list: by its path from the folder above the one it
    // was added with (so the added folder's name shows), or whole when added by itself.
    static QString ListedName(const QString &photo, const QHash<QString, QString> &addedFrom);

    QLabel *Image_back = nullptr;
    QLabel *Label_caption = nullptr;
    PictureButton *Image_close = nullptr;
    QLabel *Image_state = nullptr; // the ending's picture
    QLabel *Label_L1 = nullptr; // the ending's heading
    QLabel *Label_L2 = nullptr;
    QLabel *Label_L3 = nullptr;
    QLabel *Label_L4 = nullptr;
    QLabel *Label_notconverted = nullptr; // shown after a stop
    QLabel *Label1 = nullptr; // photos in the batch
    QLabel *Label2 = nullptr; // converted
    QLabel *Label3 = nullptr; // failed
    QLabel *Label4 = nullptr; // left by a stop
    QPlainTextEdit *Memo_failed = nullptr; // one line per photo not converted or converted with a note; shown when any
    PictureButton *Image_openfolder = nullptr;
    QLabel *Label_openfolder = nullptr;
    PictureButton *Image_close1 = nullptr;
    QLabel *Label_close = nullptr;
    PictureButton *Image_tryagain = nullptr; // shown by OfferTryAgain
    QLabel *Label_tryagain = nullptr;
    PictureButton *Image_copy = nullptr; // shown with the list
    QLabel *Label_copy = nullptr;

private:
    void LoadCaptions();
    void FormCreate();
    void Image_closeClick(PictureButton *sender);

    Ending m_ending = Ending::AllConverted;
    int m_notConverted = 0;
    QString m_folderToOpen;
    bool m_tryAgain = false;
};

// Why a photo was not converted, in the words of the language file; the two reasons that
// cover any other system error add the system's own text for it.
QString FailureCaption(const PhotoOutcome &outcome, const QString &languageFilePath);
