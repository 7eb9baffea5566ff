#pragma once
// Where the window's file dialogs open: the folder last chosen in a dialog of
// the same kind during this run, while it still exists, else the home folder
// (never the folder the program happened to be started from).

#include <QString>

enum class TDialogFolder { SaveTo, Send, Upgrade };

QString DialogStartFolder(TDialogFolder kind);
// chosen: the folder picked, or a file in it.
void RememberDialogFolder(TDialogFolder kind, const QString& chosen);
