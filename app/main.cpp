// Pelorix: garnet-hornblende-plagioclase pressures and temperatures from
// microprobe analyses, in a window.
#include <QDir>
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

  // The open dialog starts where the program was started from (the home
  // folder when that is the program's own folder), then in the folder of the
  // last input.
  const QString startFolder =
      pelorix::InitialFolder(QDir::currentPath(), QCoreApplication::applicationDirPath());

  pelorix::TForm1 Form1(state, startFolder);
  Form1.show();
  pelorix::RunArguments(Form1, QCoreApplication::arguments());
  return app.exec();
}
