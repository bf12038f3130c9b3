// The application object: every error a command raises ends up here.
#pragma once

#include <QApplication>
#include <QString>

namespace pelorix {

class PelorixApplication : public QApplication {
 public:
  PelorixApplication(int& argc, char** argv);

  // Delivers the event; an exception thrown while handling it is shown in
  // the error dialog instead of leaving the event loop.
  bool notify(QObject* receiver, QEvent* event) override;
};

// The error dialog: the message with the choice to go on using the window or
// to end the program. Returns once the user has chosen; ending makes the
// event loop return 1.
void ShowErrorDialog(const QString& message);

}  // namespace pelorix
