// The application object and the one error dialog every command's failure
// ends up in.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace pelorix {

class PelorixApplication : public QApplication {
 public:
  PelorixApplication(int& argc, char** argv);
};

// The error dialog: the message with the choice to go on using the window or
// to end the program. Returns once the user has chosen; ending makes the
// event loop return 1.
void ShowErrorDialog(const QString& message);

// The words of an error: for an IoError the file's name, then the code's
// words and code, the place and what was wrong, as the batch command words it.
QString ErrorMessage(const std::exception_ptr& error);

// Runs a command of the window and shows whatever it raises in the error
// dialog, so that no exception crosses Qt's event dispatch.
void Guarded(const std::function<void()>& command);

}  // namespace pelorix
