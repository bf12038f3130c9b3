/*
 * Turns an exception raised by a command into a dialog that lets the user carry on or end the
 * program. Guarded catches and keeps the exception, ErrorMessage rethrows it to learn its type and
 * choose the words, and ShowErrorDialog shows them.
 */
#include "app/application.h"

#include <QMessageBox>
#include <QPushButton>
#include <exception>

#include "run/io_error.h"
#include "run/wording.h"

namespace pelorix {

PelorixApplication::PelorixApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

QString ErrorMessage(const std::exception_ptr& error) {
  try {
    // The pointer must hold an exception, since rethrowing a null one is undefined; Guarded tests
    // for that before it calls.
    std::rethrow_exception(error);
  } catch (const IoError& e) {
    return QString::fromLocal8Bit(WindowErrorText(e).c_str());
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

void Guarded(const std::function<void()>& command) {
  std::exception_ptr error;
  try {
    command();
  } catch (...) {
    error = std::current_exception();
  }
  // Shown outside the catch block: the dialog runs an event loop of its own.
  if (error) ShowErrorDialog(ErrorMessage(error));
}

void ShowErrorDialog(const QString& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Pelorix"), message,
                  QMessageBox::Ok | QMessageBox::Abort,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ErrorDialog"));
  box.button(QMessageBox::Ok)->setText(QStringLiteral("Continue"));
  box.button(QMessageBox::Abort)->setText(QStringLiteral("Close program"));
  box.setDefaultButton(QMessageBox::Ok);
  // Escape or closing the dialog counts as Continue, so only the button itself ends the program.
  box.setEscapeButton(QMessageBox::Ok);
  if (box.exec() == QMessageBox::Abort) QCoreApplication::exit(1);
}

}  // namespace pelorix
