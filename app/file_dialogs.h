// The window's file dialogs: how they are made, and the choice of a name to
// save under, where the program's own refusal (never the input) comes before
// the question whether to replace an existing file.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>

namespace pelorix {

// A file dialog of the program's own look (not the desktop's), in detail view,
// with the name filters given, the first chosen. A save dialog asks nothing
// itself before replacing a file: ChooseSaveName does.
QFileDialog* MakeFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode,
                            const QStringList& filters);

// The completer's list of names that a file dialog leaves on screen when
// Enter accepts a typed path.
void HideCompleterPopups(QFileDialog* dialog);

// Shows the save dialog until the user has chosen a name that `refusal` does
// not refuse (its sentence is shown, and the dialog comes back) and, for an
// existing file, has confirmed replacing it. `complete` may finish the chosen
// name first (an extension). Returns the name, or empty when the user
// cancelled.
QString ChooseSaveName(QFileDialog* dialog, const std::function<QString(const QString&)>& refusal,
                       const std::function<QString(const QString&)>& complete = {});

}  // namespace pelorix
