// Pelorix: garnet-hornblende-plagioclase pressures and temperatures from
// microprobe analyses, in a window.
#include <QString>

#include "app/application.h"
#include "app/main_window.h"
#include "run/state.h"

int main(int argc, char** argv) {
  pelorix::CalcState state;  // the one calculation state of the process

  // The application title; the error dialog carries it. No display name: Qt
  // would append it to the window caption in the title bar.
  QApplication::setApplicationName(QStringLiteral("Pelorix"));
  pelorix::PelorixApplication app(argc, argv);

  // The directory of the program's executable: the open dialog starts there.
  const QString AppLocation = QCoreApplication::applicationDirPath() + QLatin1Char('/');

  pelorix::TForm1 Form1(state, AppLocation);
  Form1.show();
  return app.exec();
}
