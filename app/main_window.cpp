#include "app/main_window.h"

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QUrl>
#include <atomic>
#include <exception>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

#include "app/application.h"
#include "app/report_view.h"
#include "report/csv.h"
#include "run/output_check.h"
#include "run/input.h"
#include "run/output_plan.h"
#include "run/run.h"
#include "run/state.h"

namespace pelorix {

namespace {

constexpr int kStripHeight = 49;
constexpr int kStatusHeight = 26;     // the row of the run's progress, or of the note

QString FromPath(const std::string& path) { return QFile::decodeName(path.c_str()); }
std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QFont PixelFont(const QStringList& families, int pixelSize) {
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixelSize);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                  const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(font);
  label->setGeometry(geometry);
  label->setFixedSize(geometry.size());
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QRect& geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  button->setGeometry(geometry);
  return button;
}

QFileDialog* MakeFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QLatin1String(name));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                      : QFileDialog::AnyFile);
  if (mode == QFileDialog::AcceptOpen) {
    dialog->setNameFilters({QStringLiteral("Text Files (*.txt)"),
                            QStringLiteral("Tables (*.csv *.tsv *.xlsx)"),
                            QStringLiteral("All Files (*)")});
  } else {
    dialog->setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
  }
  dialog->selectNameFilter(QStringLiteral("Text Files (*.txt)"));
  dialog->setViewMode(QFileDialog::Detail);
  dialog->setSizeGripEnabled(true);
  return dialog;
}

// The completer's list of names that a file dialog leaves on screen when
// Enter accepts a typed path.
void HideCompleterPopups(QFileDialog* dialog) {
  for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
    if (completer->popup()) completer->popup()->hide();
  }
}

}  // namespace

// What a run in the background hands back to the window. The worker writes
// it while `done` is false; the window reads it after joining the worker.
struct RunJob {
  std::string input, report;
  RunControl control;
  std::vector<AnalysisSummary> results;
  // Per analysis, for the diagram: its sample (a table's) and its input, to
  // evaluate again for the Monte Carlo check.
  std::shared_ptr<RunDetails> details = std::make_shared<RunDetails>();
  QStringList notices;
  std::exception_ptr error;
  bool cancelled = false;
  // The report as read back: decoded for the memo, or mapped when large.
  std::string bytes;
  DecodedText decoded;
  std::shared_ptr<const MappedReport> large;
  std::atomic<bool> done{false};
};

TForm1::TForm1(const QString& startFolder, QWidget* parent)
    : QWidget(parent), startFolder_(startFolder) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Garnet-Hornblende-Plagioclase"));

  // Created first, so that the labels and buttons lie above it.
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::Panel);
  Bevel1->setFrameShadow(QFrame::Sunken);

  Label1 = MakeLabel(this, "Label1", QStringLiteral("Gt-Hb-Pl"), QRect(256, 3, 88, 30),
                     PixelFont({QStringLiteral("FreeSans"), QStringLiteral("DejaVu Sans")}, 21));
  QPalette maroon = Label1->palette();
  maroon.setColor(QPalette::WindowText, QColor(128, 0, 0));
  Label1->setPalette(maroon);

  // Trebuchet MS where it is installed, a similar sans elsewhere.
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Garnet-Hornblende-Plagioclase PT calculation"),
                     QRect(200, 32, 248, 14),
                     PixelFont({QStringLiteral("Trebuchet MS"), QStringLiteral("FreeSans"),
                                QStringLiteral("DejaVu Sans")},
                               12));

  Run = MakeButton(this, "Run", QStringLiteral("Run"), QRect(16, 16, 75, 22));
  Run->setDefault(true);
  Exit = MakeButton(this, "Exit", QStringLiteral("Close"), QRect(104, 16, 75, 22));

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  QFont mono = PixelFont({QStringLiteral("FreeMono"), QStringLiteral("DejaVu Sans Mono")}, 13);
  mono.setStyleHint(QFont::TypeWriter);
  mono.setFixedPitch(true);
  Memo1->setFont(mono);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setTabChangesFocus(true);
  // A file dropped on the memo is run, not pasted as its name.
  Memo1->setAcceptDrops(false);
  Memo1->viewport()->setAcceptDrops(false);

  LargeReport = new ReportView(this);
  LargeReport->setObjectName(QStringLiteral("LargeReport"));
  LargeReport->setFont(mono);
  LargeReport->hide();

  SaveAs = MakeButton(this, "SaveAs", QStringLiteral("Save As"), QRect(512, 16, 75, 22));
  // Enabled by the first successful Run.
  Plot = MakeButton(this, "Plot", QStringLiteral("Plot"), QRect(452, 16, 56, 22));
  Plot->setEnabled(false);

  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setRange(0, 1000);
  Progress->setTextVisible(true);
  Progress->hide();
  CancelRun = MakeButton(this, "CancelRun", QStringLiteral("Cancel"), QRect(0, 0, 75, 22));
  CancelRun->setToolTip(QStringLiteral("Stop the run after its current analysis (Esc); the "
                                       "previous report stays"));
  CancelRun->hide();
  StatusNote = new QLabel(this);
  StatusNote->setObjectName(QStringLiteral("StatusNote"));
  StatusNote->setTextFormat(Qt::PlainText);
  StatusNote->hide();

  setTabOrder(Run, Exit);
  setTabOrder(Exit, Memo1);
  setTabOrder(Memo1, SaveAs);
  setTabOrder(SaveAs, Plot);
  Run->setFocus();

  OpenDialog1 = MakeFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
  SaveDialog1 = MakeFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave);
  // A name typed without an extension gets ".txt" under the Text Files filter.
  SaveDialog1->setDefaultSuffix(QStringLiteral("txt"));
  connect(SaveDialog1, &QFileDialog::filterSelected, SaveDialog1, [this](const QString& filter) {
    SaveDialog1->setDefaultSuffix(filter.contains(QStringLiteral("*.txt")) ? QStringLiteral("txt")
                                                                           : QString());
  });
  for (QFileDialog* dialog : {OpenDialog1, SaveDialog1}) {
    connect(dialog, &QDialog::finished, dialog, [dialog] { HideCompleterPopups(dialog); });
  }

  connect(Run, &QPushButton::clicked, this, &TForm1::RunClick);
  connect(Exit, &QPushButton::clicked, this, &TForm1::ExitClick);
  connect(SaveAs, &QPushButton::clicked, this, &TForm1::SaveAsClick);
  connect(Plot, &QPushButton::clicked, this, &TForm1::PlotClick);
  connect(CancelRun, &QPushButton::clicked, this, &TForm1::CancelClick);

  // Keyboard shortcuts, each named in its button's tooltip.
  const struct {
    QPushButton* button;
    QKeySequence keys;
    QString what;
  } shortcuts[] = {
      {Run, QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("Run an input file")},
      {SaveAs, QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("Save the report as")},
      {Exit, QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("Close the program")},
      {Plot, QKeySequence(Qt::CTRL | Qt::Key_P), QStringLiteral("Plot the P–T diagram")},
  };
  for (const auto& s : shortcuts) {
    QPushButton* button = s.button;
    auto* shortcut = new QShortcut(s.keys, this);
    connect(shortcut, &QShortcut::activated, button, [button] {
      if (button->isEnabled()) button->click();
    });
    button->setToolTip(s.what + QStringLiteral(" (") +
                       s.keys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    if (Running()) CancelClick();
  });

  poll_.setInterval(50);
  connect(&poll_, &QTimer::timeout, this, &TForm1::Poll);

  setAcceptDrops(true);
  // Narrow enough for any screen, never so narrow that a button leaves it.
  setMinimumSize(SaveAs->geometry().right() + 17, kStripHeight + 3 * kStatusHeight);
  move(263, 211);
  resize(615, 413);
  LayOut();
}

TForm1::~TForm1() { StopRun(); }

void TForm1::LayOut() {
  Bevel1->setGeometry(0, 0, width(), kStripHeight);
  const bool status = statusShown_ || LargeShown();
  const int bottom = status ? height() - kStatusHeight : height();
  const QRect report(0, kStripHeight, width(), qMax(0, bottom - kStripHeight));
  Memo1->setGeometry(report);
  LargeReport->setGeometry(report);
  if (status) {
    const int y = bottom + 2;
    CancelRun->setGeometry(width() - 16 - 75, y, 75, 22);
    Progress->setGeometry(16, y, qMax(0, CancelRun->x() - 8 - 16), 22);
    StatusNote->setGeometry(8, y, width() - 16, 22);
  }
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (enter && plain) {
    event->accept();
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (focused && focused->isEnabled() && focused->isVisible()) {
      focused->click();
    } else if (Run->isEnabled()) {
      Run->click();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A run under way ends as if cancelled; its report is not kept.
  StopRun();
  QWidget::closeEvent(event);
}

namespace {

// The one local file a drag carries, or empty.
QString DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  return QFileInfo(path).isDir() ? QString() : path;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!Running() && !DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty() || Running()) return;
  event->acceptProposedAction();
  RunFile(path);
}

void TForm1::RunClick() {
  if (Running()) return;
  Guarded([this] { DoRun(); });
}

void TForm1::DoRun() {
  OpenDialog1->setDirectory(startFolder_);
  const int answer = OpenDialog1->exec();
  HideCompleterPopups(OpenDialog1);
  if (answer != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  RunFile(chosen.first());
}

void TForm1::RunFile(const QString& path) {
  if (Running()) return;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  startFolder_ = QFileInfo(absolute).absolutePath();
  const std::string input = ToPath(absolute);
  // Save As never writes over it, also after a Run that failed.
  lastInput_ = input;

  job_ = std::make_unique<RunJob>();
  job_->input = input;
  job_->report = DeriveReportFileName(input);
  RunJob* job = job_.get();
  Run->setEnabled(false);
  Progress->setValue(0);
  Progress->setFormat(QStringLiteral("Starting"));

  // The worker alone touches the job until it is done.
  worker_ = std::thread([job] {
    try {
      RunOptions options;
      options.warningOutput = stdout;  // the window program's warning text
      options.control = &job->control;
      RunInput(
          job->input, job->report, InputOptions{}, options,
          [job](const AnalysisRecord& r) {
            job->results.push_back(Summarize(r.result));
            job->details->inputs.push_back(r.Input());
            job->details->origins.push_back(r.Origin() != nullptr ? *r.Origin() : TableOrigin{});
            if (r.Origin() != nullptr) job->details->fromTable = true;
          },
          [job](const Notice& n) {
            if (n.kind == NoticeKind::kSiteWarning) return;  // the report shows them
            job->notices << (n.line > 0 ? QStringLiteral("Line %1: ").arg(n.line) : QString()) +
                                QString::fromLocal8Bit(n.text.c_str());
          });
      struct stat st;
      if (::stat(job->report.c_str(), &st) == 0 && st.st_size > kLargeReportBytes) {
        job->large = std::make_shared<MappedReport>(job->report);
      } else {
        job->bytes = ReadFileBytes(job->report);
        job->decoded = DecodeText(job->bytes);
      }
    } catch (const RunCancelled&) {
      job->cancelled = true;
    } catch (...) {
      job->error = std::current_exception();
    }
    job->done = true;
  });
  poll_.start();
  QTimer::singleShot(progressDelayMs_, this, [this, job] {
    if (job_.get() != job || !Running()) return;
    statusShown_ = true;
    StatusNote->hide();
    Progress->show();
    CancelRun->show();
    LayOut();
  });
}

void TForm1::Poll() {
  if (!job_) return;
  if (job_->done) {
    FinishRun();
    return;
  }
  const long analyses = job_->control.analyses.load(std::memory_order_relaxed);
  const long long read = job_->control.bytesRead.load(std::memory_order_relaxed);
  const long long size = job_->control.inputSize.load(std::memory_order_relaxed);
  QString text = QStringLiteral("%1 analyses").arg(analyses);
  if (size > 0) {
    Progress->setValue(int(std::min<long long>(1000, read * 1000 / size)));
    text += QStringLiteral(", %1 of %2 MB read")
                .arg(double(read) / 1e6, 0, 'f', 1)
                .arg(double(size) / 1e6, 0, 'f', 1);
  }  // a pipe has no size to measure against: the count alone
  Progress->setFormat(text);
}

void TForm1::StopRun() {
  if (!Running()) return;
  job_->control.cancel = true;
  worker_.join();
  poll_.stop();
  job_.reset();
}

void TForm1::CancelClick() {
  if (job_) job_->control.cancel = true;
}

void TForm1::FinishRun() {
  worker_.join();
  poll_.stop();
  std::unique_ptr<RunJob> job = std::move(job_);
  statusShown_ = false;
  Progress->hide();
  CancelRun->hide();
  Run->setEnabled(true);
  StatusNote->setVisible(LargeShown());
  LayOut();

  if (job->cancelled) {
    emit RunEnded();
    return;
  }
  if (job->error) {
    emit RunEnded();
    ShowErrorDialog(ErrorMessage(job->error));
    return;
  }

  Guarded([&] {
    if (job->large) {
      // Far too many lines for the memo: the report straight from its file.
      Memo1->clear();
      loadedBytes_.clear();
      largeReport_ = job->large;
      LargeReport->SetReport(largeReport_);
      LargeReport->show();
      Memo1->hide();
      StatusNote->setText(
          QStringLiteral("Large report (%1 MB): shown read-only, line by line from its file; "
                         "Save As copies the file.")
              .arg(double(largeReport_->Bytes().size()) / 1e6, 0, 'f', 0));
      StatusNote->show();
    } else {
      largeReport_.reset();
      LargeReport->SetReport(nullptr);
      LargeReport->hide();
      StatusNote->hide();
      Memo1->show();
      Memo1->setPlainText(job->decoded.text);  // in one call: far faster than line by line
      memoEncoding_ = job->decoded.encoding;
      loadedBytes_ = std::move(job->bytes);
    }
    LayOut();
    lastReport_ = job->report;
    setWindowTitle(QStringLiteral("Gt-Hb-Pl - ") + FromPath(FileNamePart(lastReport_)));
    SaveDialog1->selectFile(FromPath(lastReport_));

    results_ = std::make_shared<const std::vector<AnalysisSummary>>(std::move(job->results));
    resultsInput_ = FromPath(job->input);
    Plot->setEnabled(true);
    details_ = std::move(job->details);
    if (diagram_) diagram_->SetResults(results_, resultsInput_, details_);
  });
  emit RunEnded();
  if (!job->notices.isEmpty()) ShowNotices(job->notices);
}

void TForm1::ShowNotices(const QStringList& notices) {
  // Not modal: the report is already shown, and the notice only explains it.
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Pelorix"),
                              QStringLiteral("The run finished; check these points of %1:")
                                  .arg(FromPath(FileNamePart(lastInput_))),
                              QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("NoticeDialog"));
  box->setInformativeText(notices.join(QLatin1Char('\n')));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

bool TForm1::LargeShown() const { return largeReport_ != nullptr; }

// The memo's text with its line breaks as line feeds. Unlike toPlainText()
// this keeps no-break spaces, which are ordinary Latin-1 label bytes.
QString TForm1::MemoText() const {
  QString text = Memo1->document()->toRawText();
  for (QChar& c : text) {
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
  }
  return text;
}

void TForm1::SaveAsClick() {
  Guarded([this] { DoSaveAs(); });
}

void TForm1::DoSaveAs() {
  std::string path;
  for (;;) {
    const int answer = SaveDialog1->exec();
    HideCompleterPopups(SaveDialog1);
    if (answer != QDialog::Accepted) return;
    const QStringList chosen = SaveDialog1->selectedFiles();
    if (chosen.isEmpty()) return;
    path = ToPath(chosen.first());
    if (!IsLastInput(path)) break;
    // The analyses of the last Run are never replaced by a report.
    QMessageBox refusal(QMessageBox::Warning, QStringLiteral("Pelorix"),
                        QStringLiteral("%1 is the input of the last Run. Choose another name.")
                            .arg(chosen.first()),
                        QMessageBox::Ok, this);
    refusal.setObjectName(QStringLiteral("RefusalDialog"));
    refusal.exec();
  }

  if (LargeShown()) {
    // The large view is not editable: the report's own bytes.
    WriteFileBytes(path, largeReport_->Bytes());
  } else if (Memo1->document()->isModified()) {
    // Loading (or clearing) the memo marks its document unmodified; an edit
    // marks it modified until undone.
    WriteFileBytes(path, EncodeText(MemoText(), memoEncoding_));
  } else {
    WriteFileBytes(path, loadedBytes_);
  }
  setWindowTitle(QStringLiteral("Gt-Hb - ") + FromPath(FileNamePart(path)));
}

bool TForm1::IsLastInput(const std::string& path) const {
  if (lastInput_.empty()) return false;
  // The file dialog asked before replacing a file: only the input is refused.
  OutputPlan plan;
  plan.inputs.push_back(lastInput_);
  plan.outputs.push_back({path, "the report"});
  plan.force = true;
  return !OutputRefusals(plan).empty();
}

void TForm1::ExitClick() { close(); }

void TForm1::PlotClick() {
  Guarded([this] {
    if (!diagram_) {
      diagram_ = new PtDiagram(this);
      diagram_->SetResults(results_, resultsInput_, details_);
      // The window manager's frame as it is around this window.
      const QRect outer = frameGeometry(), inner = geometry();
      QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
      if (frame.isNull()) frame = QMargins(4, 40, 4, 4);
      diagram_->PlaceWithin(screen()->availableGeometry(), geometry(), frame);
    }
    diagram_->show();
    diagram_->raise();
    diagram_->activateWindow();
  });
}

void RunArguments(TForm1& form, const QStringList& arguments) {
  if (arguments.size() < 2 || arguments[1].isEmpty()) return;
  const QString path = arguments[1];
  QTimer::singleShot(0, &form, [&form, path] { form.RunFile(path); });
}

QString InitialFolder(const QString& currentFolder, const QString& programFolder) {
  const QString current = QDir(currentFolder).canonicalPath();
  if (current.isEmpty() || current == QDir(programFolder).canonicalPath()) return QDir::homePath();
  return current;
}

}  // namespace pelorix
