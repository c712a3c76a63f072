#pragma once

#include <QString>

// The product's web pages.
QString OnlineHelpAddress(int language); // empty for a number without a help page
QString SupportAddress();

// Hands an address to the user's browser when it is an http or https address; anything
// else (a file, a program, a custom scheme) is not opened. True when it was handed on.
bool OpenWebAddress(const QString &address);

// Shows a folder in the user's file manager, as the open-folder buttons do. The path is
// passed as a local-file address, so it can never be taken for a program or a command.
bool OpenFolder(const QString &folder);
