// Pelorix: garnet-hornblende-plagioclase pressures and temperatures from
// microprobe analyses, in a window.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/application.h"
#include "app/main_window.h"
#include "run/table_source.h"
#include "run/textfile.h"

int main(int argc, char** argv) {
  // Answered before any window system is touched.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    const std::string help =
        "usage: pelorix [FILE]\n\n"
        "Opens the Pelorix window. FILE, a text input of analyses or a microprobe table\n"
        "(" + pelorix::TableExtensionsText() +
        "), is run at start: its report is written beside it\n"
        "(the extension replaced by \"_o.txt\") and shown.\n\n"
        "  --help     show this help\n"
        "  --version  show the version\n";
    std::fputs(help.c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("pelorix %s\n", PELORIX_VERSION);
    return 0;
  }

  // The application title; the error dialog carries it. No display name: Qt
  // would append it to the window caption in the title bar.
  QApplication::setApplicationName(QStringLiteral("Pelorix"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PELORIX_VERSION));
  // Links the window to its menu entry and icon on desktops that ask.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pelorix.Pelorix"));
  pelorix::PelorixApplication app(argc, argv);

  // The open dialog starts where the program was started from (the home
  // folder when that is the program's own folder), then in the folder of the
  // last input.
  const QString startFolder = QFile::decodeName(
      pelorix::InitialFolder(QFile::encodeName(QDir::currentPath()).toStdString(),
                             QFile::encodeName(QCoreApplication::applicationDirPath())
                                 .toStdString())
          .c_str());

  int status = 0;
  bool workersLeft = false;
  {
    pelorix::MainWindow window(startFolder);
    window.show();
    pelorix::RunArguments(window, QCoreApplication::arguments());
    status = app.exec();
    workersLeft = window.State().WorkersLeft() > 0;
  }
  if (workersLeft) {
    // A run given up by Close may still wait in a read (a pipe that never
    // ends) or be reading a large table: the program ends without waiting
    // for it, and without the destructors of the process's statics, which
    // its worker may still use. Its report's temporary file goes, so the
    // previous report stays.
    pelorix::RemovePendingTemporaries();
    std::fflush(stdout);
    std::_Exit(status);
  }
  return status;
}
