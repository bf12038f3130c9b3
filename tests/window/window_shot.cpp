// Runs one input through the window as a user would (Run, the open dialog,
// the report into the memo), prints how long that took and saves a picture
// of the window.
//
//   pelorix_window_shot INPUT PNG
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/application.h"
#include "app/main_window.h"
#include "run/state.h"

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("Pelorix"));
  pelorix::PelorixApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: pelorix_window_shot INPUT PNG\n");
    return 2;
  }
  const QString input = QFileInfo(args[1]).absoluteFilePath();
  const QString picture = args[2];

  pelorix::CalcState state;
  pelorix::TForm1 form(state, QFileInfo(input).absolutePath() + '/');
  form.show();

  QElapsedTimer clock;
  qint64 chosenAt = 0;
  // Picks the input as soon as the open dialog is up.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll.stop();
    // The path typed into the file-name field, which has the focus.
    auto* name = qobject_cast<QLineEdit*>(dialog->focusWidget());
    if (!name) qFatal("the open dialog's name field has no focus");
    name->setText(input);
    chosenAt = clock.nsecsElapsed();
    static_cast<QDialog*>(dialog)->accept();
  });

  QTimer::singleShot(500, &form, [&] {
    poll.start(1);
    clock.start();
    form.Run->click();
    form.Memo1->viewport()->repaint();  // the report on screen
    const qint64 shownAt = clock.nsecsElapsed();
    std::printf("click to report on screen: %.1f ms (of which the open dialog %.1f ms; "
                "file chosen to report on screen %.1f ms); memo: %d lines\n",
                shownAt / 1e6, chosenAt / 1e6, (shownAt - chosenAt) / 1e6,
                form.Memo1->document()->blockCount());
    QTimer::singleShot(300, &form, [&] {
      const bool saved = form.grab().save(picture);
      QCoreApplication::exit(saved ? 0 : 1);
    });
  });
  return app.exec();
}
