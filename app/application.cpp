#include "app/application.h"

#include <QMessageBox>
#include <QPushButton>
#include <exception>

#include "run/io_error.h"
#include "run/run.h"

namespace pelorix {

PelorixApplication::PelorixApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool PelorixApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const IoError& error) {
    // The message as the batch command words it: the file, where in it, the
    // code's words and code, and what was wrong.
    std::string message = error.Describe();
    if (!error.file().empty()) message = FileNamePart(error.file()) + ": " + message;
    ShowErrorDialog(QString::fromLocal8Bit(message.c_str()));
  } catch (const std::exception& error) {
    ShowErrorDialog(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    ShowErrorDialog(QStringLiteral("Unknown error"));
  }
  return true;
}

void ShowErrorDialog(const QString& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Pelorix"), message,
                  QMessageBox::Ok | QMessageBox::Abort,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ErrorDialog"));
  box.button(QMessageBox::Ok)->setText(QStringLiteral("Continue"));
  box.button(QMessageBox::Abort)->setText(QStringLiteral("Close program"));
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  if (box.exec() == QMessageBox::Abort) QCoreApplication::exit(1);
}

}  // namespace pelorix
