/*
 * Builds file dialogs and runs the loop that settles on a name to save under. MakeFileDialog turns
 * off Qt's own overwrite question, and ChooseSaveName asks it instead, after the refusal check. A
 * refusal or a No leads back to the file dialog, and cancelling it gives an empty string.
 */
#include "app/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QMessageBox>

namespace pelorix {

QFileDialog* MakeFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode,
                            const QStringList& filters) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QLatin1String(name));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(mode);
  if (mode == QFileDialog::AcceptOpen) {
    dialog->setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog->setFileMode(QFileDialog::AnyFile);
    // Asked by ChooseSaveName, after the program's own refusal.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
  }
  dialog->setNameFilters(filters);
  if (!filters.isEmpty()) dialog->selectNameFilter(filters.first());
  dialog->setViewMode(QFileDialog::Detail);
  dialog->setSizeGripEnabled(true);
  // The dialog is also the connection's context, so the lambda is disconnected when the dialog it
  // points to is destroyed.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog] { HideCompleterPopups(dialog); });
  return dialog;
}

void HideCompleterPopups(QFileDialog* dialog) {
  for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
    if (completer->popup()) completer->popup()->hide();
  }
}

QString ChooseSaveName(QFileDialog* dialog, const std::function<QString(const QString&)>& refusal,
                       const std::function<QString(const QString&)>& complete) {
  for (;;) {
    const int answer = dialog->exec();
    HideCompleterPopups(dialog);
    if (answer != QDialog::Accepted) return {};
    QString path = dialog->selectedFiles().value(0);
    if (path.isEmpty()) return {};
    // Completed before both checks, which need the final name: "plot" may become "plot.png", and
    // that is the file that could be refused or replaced.
    if (complete) path = complete(path);
    // The next time round the dialog shows the name chosen.
    dialog->selectFile(path);

    const QString refused = refusal ? refusal(path) : QString();
    if (!refused.isEmpty()) {
      QMessageBox box(QMessageBox::Warning, QStringLiteral("Pelorix"), refused, QMessageBox::Ok,
                      dialog->parentWidget());
      box.setObjectName(QStringLiteral("RefusalDialog"));
      box.exec();
      continue;
    }
    if (QFileInfo(path).exists()) {
      // The question the file dialog itself would ask, in its words.
      QMessageBox box(QMessageBox::Warning, dialog->windowTitle(),
                      QStringLiteral("%1 already exists.\nDo you want to replace it?")
                          .arg(QFileInfo(path).fileName()),
                      QMessageBox::Yes | QMessageBox::No, dialog->parentWidget());
      box.setObjectName(QStringLiteral("ReplaceDialog"));
      box.setDefaultButton(QMessageBox::No);
      // Anything but Yes, including closing the box, goes round again; No is the default, so
      // pressing Enter does not replace the file.
      if (box.exec() != QMessageBox::Yes) continue;
    }
    return path;
  }
}

}  // namespace pelorix
