// Runs one input through the window as a user would (Run, the open dialog),
// opens the P–T diagram with Plot, chooses an entry of its list and saves a
// picture of the diagram window.
//
//   pelorix_pt_diagram_shot INPUT PNG [ROW]
//
// ROW is the list entry: 0 for "All analyses", 1 (the default) for the first
// analysis.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/application.h"
#include "app/main_window.h"
#include "app/pt_diagram.h"
#include "run/state.h"

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("Pelorix"));
  pelorix::PelorixApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3 && args.size() != 4) {
    std::fprintf(stderr, "usage: pelorix_pt_diagram_shot INPUT PNG [ROW]\n");
    return 2;
  }
  const QString input = QFileInfo(args[1]).absoluteFilePath();
  const QString picture = args[2];
  const int row = args.size() == 4 ? args[3].toInt() : 1;

  pelorix::CalcState state;
  pelorix::TForm1 form(state, QFileInfo(input).absolutePath() + '/');
  form.show();

  // Picks the input as soon as the open dialog is up.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll.stop();
    auto* name = qobject_cast<QLineEdit*>(dialog->focusWidget());
    if (!name) qFatal("the open dialog's name field has no focus");
    name->setText(input);
    static_cast<QDialog*>(dialog)->accept();
  });

  QTimer::singleShot(300, &form, [&] {
    poll.start(1);
    form.Run->click();
    form.Plot->click();
    pelorix::PtDiagram* diagram = form.Diagram();
    if (!diagram) qFatal("Plot opened no diagram");
    diagram->move(40, 40);
    diagram->Analyses->setCurrentRow(row);
    QTimer::singleShot(500, diagram, [&app, diagram, picture] {
      const bool saved = diagram->grab().save(picture);
      app.exit(saved ? 0 : 1);
    });
  });
  return app.exec();
}
