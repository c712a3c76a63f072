/*
 * Shows a web address that no browser took, in a notice that OpenWebAddressOrTell runs modally
 * only when OpenWebAddress fails.
 */
#include "shell/Unit_dlg_open_web.h"

#include "shell/Skin.h"
#include "shell/WebAddress.h"

#include <QLabel>

TForm_Dlg_open_web::TForm_Dlg_open_web(QWidget *owner, const QString &address)
    : MessageDialog(owner, {Kind::Notice, "open_web", "PngImage_3", QRect(88, 58, 329, 17), 14, true, "Pixvane",
                            "The web page could not be opened. Its address:"})
{
    Label_address = MakeLabel(this, QRect(88, 84, 329, 17), 13);
    Label_address->setText(address);
    Label_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Label_address->setCursor(Qt::IBeamCursor);
    SetTextColour(Label_address, Qt::blue);
    Label_address->setAccessibleName(address);
}

void OpenWebAddressOrTell(QWidget *owner, const QString &address)
{
    // A blank or all-space address returns quietly. OpenWebAddress trims the address itself, so
    // the notice shows the same trimmed text it was given.
    if (address.trimmed().isEmpty() || OpenWebAddress(address))
        return;
    TForm_Dlg_open_web notice(owner, address.trimmed());
    notice.exec();
}
