// Runs one input through the window as a user would (Run, the open dialog)
// and prints how long the window takes for each step: the report shown after
// the file is chosen, a resize, Ctrl+End, "All analyses" in the P–T diagram
// and back to one analysis, and its Monte Carlo check (2,000 samples), then
// Save… of the results table and the diagram's Save Table (each in the
// background) from the name chosen to the file written.
// Optionally saves pictures of the steps.
//
//   pelorix_window_load INPUT [SHOTS_DIR]
//
// SHOTS_DIR receives window_start.png (the start screen), window_run.png (during the run, once its progress
// shows), window_save.png (during Save… of the results table, likewise),
// window.png, window_options.png (the Options dialog), pt_diagram_all.png,
// pt_diagram.png and pt_diagram_mc.png (the first analysis' Monte Carlo
// cloud), pt_diagram_save.png (during Save Table, once its progress shows),
// pt_diagram_crosschecks.png (its cross-checks) and
// pt_diagram_crosschecks_figure.png (as Save Image writes them), and for a
// table with samples
// pt_diagram_samples_window.png (the diagram's window in "Samples", the last
// sample chosen) and pt_diagram_samples.png (that view as Save Image writes
// it); a picture that is
// there already is kept, so that several inputs can fill the set. The times go to
// standard error (standard output has the amphibole warnings).
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

#include "app/application.h"
#include "app/main_window.h"
#include "app/options_dialog.h"
#include "app/pt_diagram.h"
#include "app/report_view.h"
#include "run/state.h"

namespace {

double Ms(const QElapsedTimer& clock) { return clock.nsecsElapsed() / 1e6; }

// Saves a picture of the widget into `shots` (the pictures' folder, ending in
// "/"; empty for none).
void Shot(const QString& shots, QWidget* widget, const char* name) {
  if (shots.isEmpty()) return;
  const QString path = shots + QLatin1String(name);
  if (!QFileInfo::exists(path)) widget->grab().save(path);
}

// Settles pending events and paints the widget now.
void Paint(QWidget* widget) {
  QCoreApplication::processEvents();
  widget->repaint();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("Pelorix"));
  pelorix::PelorixApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr, "usage: pelorix_window_load INPUT [SHOTS_DIR]\n");
    return 2;
  }
  const QString input = QFileInfo(args[1]).absoluteFilePath();
  const QString shots = args.size() == 3 ? args[2] + QLatin1Char('/') : QString();

  pelorix::MainWindow form(QFileInfo(input).absolutePath() + '/');
  form.show();

  QElapsedTimer clock;
  bool runShot = false;
  // Picks the input as soon as the open dialog is up; then, with pictures
  // asked for, takes one of the window once the run shows its progress.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!clock.isValid()) {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      auto* name = qobject_cast<QLineEdit*>(dialog->focusWidget());
      if (!name) qFatal("the open dialog's name field has no focus");
      name->setText(input);
      clock.start();
      static_cast<QDialog*>(dialog)->accept();
      return;
    }
    if (!shots.isEmpty() && !runShot && form.Progress->isVisible() && form.Progress->value() > 0) {
      runShot = true;
      Shot(shots, &form, "window_run.png");
    }
  });

  QObject::connect(&form, &pelorix::MainWindow::RunEnded, &form, [&] {
    QWidget* view = form.LargeReport->isVisible() ? static_cast<QWidget*>(form.LargeReport)
                                                  : form.ReportMemo;
    Paint(&form);
    const double shown = Ms(clock);
    poll.stop();
    std::fprintf(stderr, "file chosen to report shown: %.0f ms (%s)\n", shown,
                view == form.ReportMemo ? "memo" : "large report view");
    Shot(shots, &form, "window.png");
    if (!shots.isEmpty()) {
      pelorix::OptionsDialog options(form.State().Options(), &form);
      options.show();
      Paint(&options);
      Shot(shots, &options, "window_options.png");
    }

    QElapsedTimer step;
    step.start();
    form.resize(form.size() + QSize(200, 120));
    Paint(&form);
    std::fprintf(stderr, "resize: %.0f ms\n", Ms(step));
    step.restart();
    view->setFocus();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(view == form.ReportMemo ? form.ReportMemo : view, &end);
    Paint(&form);
    std::fprintf(stderr, "Ctrl+End: %.0f ms\n", Ms(step));

    step.restart();
    form.PlotButton->click();
    pelorix::PtDiagram* diagram = form.Diagram();
    if (!diagram) qFatal("Plot opened no diagram");
    Paint(diagram);
    std::fprintf(stderr, "Plot (the diagram of the first analysis): %.0f ms\n", Ms(step));
    step.restart();
    diagram->Analyses->setCurrentRow(0);
    Paint(diagram);
    std::fprintf(stderr, "All analyses: %.0f ms\n", Ms(step));
    Shot(shots, diagram, "pt_diagram_all.png");
    step.restart();
    diagram->Analyses->setCurrentRow(1);
    Paint(diagram);
    std::fprintf(stderr, "back to one analysis: %.0f ms\n", Ms(step));
    Shot(shots, diagram, "pt_diagram.png");
    step.restart();
    diagram->MonteCarloCheck->setChecked(true);
    while (!diagram->MonteCarloShown() && step.elapsed() < 120000) {
      QCoreApplication::processEvents();
      QThread::msleep(2);
    }
    Paint(diagram);
    std::fprintf(stderr, "Monte Carlo check, %d samples: %.0f ms%s\n",
                 diagram->MonteCarloSamples->value(), Ms(step),
                 diagram->MonteCarloShown() ? "" : " (not finished)");
    Shot(shots, diagram, "pt_diagram_mc.png");
    diagram->MonteCarloCheck->setChecked(false);
    step.restart();
    diagram->CrossChecksCheck->setChecked(true);
    Paint(diagram);
    std::fprintf(stderr, "Cross-checks: %.0f ms\n", Ms(step));
    Shot(shots, diagram, "pt_diagram_crosschecks.png");
    {
      const QString image = shots + QLatin1String("pt_diagram_crosschecks_figure.png");
      if (!shots.isEmpty() && !QFileInfo::exists(image)) diagram->SaveImage(image);
    }
    diagram->CrossChecksCheck->setChecked(false);
    if (QTreeWidgetItem* all = diagram->Samples->topLevelItem(0); all && all->childCount() > 0) {
      step.restart();
      diagram->Samples->setCurrentItem(all->child(all->childCount() - 1));
      Paint(diagram);
      std::fprintf(stderr, "Samples, the last one chosen: %.0f ms\n", Ms(step));
      Shot(shots, diagram, "pt_diagram_samples_window.png");
      const QString image = shots + QLatin1String("pt_diagram_samples.png");
      if (!shots.isEmpty() && !QFileInfo::exists(image)) diagram->SaveImage(image);
    }
    std::fflush(stderr);
    diagram->close();

    // Save… of the results table, then the diagram's Save Table, each in the
    // background: from the name chosen to the file written, and the longest
    // the event loop waited meanwhile.
    struct Saving {
      int stage = 0;  // 0: Save…, 1: Save Table
      QString table;
      QElapsedTimer lastTick;
      double longest = 0;
      bool shot = false;
    };
    auto* saving = new Saving;
    saving->table = QDir::temp().filePath(QStringLiteral("pelorix_window_load_results.csv"));
    QFile::remove(saving->table);
    auto* pick = new QTimer(&form);
    QObject::connect(pick, &QTimer::timeout, pick, [&, pick, saving] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      auto* name = qobject_cast<QLineEdit*>(dialog->focusWidget());
      if (!name) qFatal("the save dialog's name field has no focus");
      pick->stop();
      name->setText(saving->table);
      clock.restart();
      static_cast<QDialog*>(dialog)->accept();
    });
    pick->start(5);
    auto* ticks = new QTimer(&form);
    QObject::connect(ticks, &QTimer::timeout, ticks, [&form, &shots, diagram, saving] {
      if (saving->lastTick.isValid()) {
        saving->longest = std::max(saving->longest, Ms(saving->lastTick));
      }
      saving->lastTick.start();
      QProgressBar* progress = saving->stage == 0 ? form.Progress : diagram->SaveProgress;
      if (!saving->shot && progress->isVisible() && progress->value() > 0) {
        saving->shot = true;
        if (saving->stage == 0) {
          Shot(shots, &form, "window_save.png");
        } else {
          Shot(shots, diagram, "pt_diagram_save.png");
        }
        saving->lastTick.start();  // the picture's own time is not the window's
      }
    });
    QObject::connect(&form, &pelorix::MainWindow::SaveEnded, &form, [&, ticks, pick, diagram,
                                                                    saving] {
      const double written = Ms(clock);
      ticks->stop();
      const QString note = saving->stage == 0 ? form.StatusNote->text() : diagram->SaveNote->text();
      std::fprintf(stderr,
                   "%s, name chosen to file written: %.0f ms (%s); longest wait of the event "
                   "loop meanwhile: %.0f ms\n",
                   saving->stage == 0 ? "Save… results table" : "Save Table of the diagram",
                   written, qPrintable(note), saving->longest);
      std::fflush(stderr);
      QFile::remove(saving->table);
      if (saving->stage == 0) {
        // The same table through the diagram's Save Table.
        saving->stage = 1;
        saving->table = QDir::temp().filePath(QStringLiteral("pelorix_window_load_table.csv"));
        QFile::remove(saving->table);
        saving->lastTick.invalidate();
        saving->longest = 0;
        saving->shot = false;
        diagram->show();
        pick->start(5);
        QTimer::singleShot(0, diagram, [diagram, ticks] {
          ticks->start(1);
          diagram->SaveTableButton->click();
        });
        return;
      }
      delete saving;
      QTimer::singleShot(100, &app, [] { QCoreApplication::exit(0); });
    });
    QTimer::singleShot(0, &form, [&form, ticks] {
      ticks->start(1);
      form.SaveButton->menu()->actions().at(int(pelorix::SavedOutput::kResultsTable))->trigger();
    });
  });

  QTimer::singleShot(500, &form, [&] {
    Paint(&form);
    Shot(shots, &form, "window_start.png");
    poll.start(5);
    form.RunButton->click();
  });
  return app.exec();
}
