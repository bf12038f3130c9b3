#include "app/main_window.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include "run/run.h"
#include "run/state.h"
#include "run/table_input.h"

namespace pelorix {

namespace {

constexpr int kStripHeight = 49;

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

}  // namespace

TForm1::TForm1(CalcState& state, const QString& appLocation, QWidget* parent)
    : QWidget(parent), state_(state), appLocation_(appLocation) {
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

  SaveAs = MakeButton(this, "SaveAs", QStringLiteral("Save As"), QRect(512, 16, 75, 22));
  // Enabled by the first successful Run.
  Plot = MakeButton(this, "Plot", QStringLiteral("Plot"), QRect(452, 16, 56, 22));
  Plot->setEnabled(false);

  setTabOrder(Run, Exit);
  setTabOrder(Exit, Memo1);
  setTabOrder(Memo1, SaveAs);
  setTabOrder(SaveAs, Plot);
  Run->setFocus();

  OpenDialog1 = MakeFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
  SaveDialog1 = MakeFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave);

  connect(Run, &QPushButton::clicked, this, &TForm1::RunClick);
  connect(Exit, &QPushButton::clicked, this, &TForm1::ExitClick);
  connect(SaveAs, &QPushButton::clicked, this, &TForm1::SaveAsClick);
  connect(Plot, &QPushButton::clicked, this, &TForm1::PlotClick);

  move(263, 211);
  resize(615, 413);
  LayOut();
}

void TForm1::LayOut() {
  Bevel1->setGeometry(0, 0, width(), kStripHeight);
  Memo1->setGeometry(0, kStripHeight, width(), qMax(0, height() - kStripHeight));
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
    Run->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::RunClick() {
  OpenDialog1->setDirectory(appLocation_);
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return;

  const std::string input = ToPath(chosen.first());
  // The results of every analysis as its block is written; a run that fails
  // keeps the previous run's.
  // Save As never writes over it, also after a Run that failed.
  lastInput_ = input;
  std::vector<AnalysisSummary> collected;
  QStringList notices;
  // Stores both names, opens the input (a table by its extension, read and
  // converted first), writes the report and runs.
  RunInputFile(
      state_, input, DeriveReportFileName(input),
      [&collected](const AnalysisResult& r, long) { collected.push_back(Summarize(r)); },
      [&notices](const Notice& n) {
        notices << (n.line > 0 ? QStringLiteral("Line %1: ").arg(n.line) : QString()) +
                       QString::fromLocal8Bit(n.text.c_str());
      });

  ShowReport(state_.ReportFileName);
  setWindowTitle(QStringLiteral("Gt-Hb-Pl - ") + FromPath(FileNamePart(state_.ReportFileName)));
  SaveDialog1->selectFile(FromPath(state_.ReportFileName));

  results_ = std::move(collected);
  Plot->setEnabled(true);
  if (diagram_) diagram_->SetResults(results_);
  if (!notices.isEmpty()) ShowNotices(notices);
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

void TForm1::ShowReport(const std::string& path) {
  Memo1->clear();
  loadedBytes_.clear();
  std::string bytes = ReadFileBytes(path);
  DecodedText decoded = DecodeText(bytes);
  Memo1->setPlainText(decoded.text);  // in one call: far faster than line by line
  memoEncoding_ = decoded.encoding;
  loadedBytes_ = std::move(bytes);
}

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
  std::string path;
  for (;;) {
    if (SaveDialog1->exec() != QDialog::Accepted) return;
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

  // Loading (or clearing) the memo marks its document unmodified; an edit
  // marks it modified until undone.
  if (Memo1->document()->isModified()) {
    WriteFileBytes(path, EncodeText(MemoText(), memoEncoding_));
  } else {
    WriteFileBytes(path, loadedBytes_);
  }
  setWindowTitle(QStringLiteral("Gt-Hb - ") + FromPath(FileNamePart(path)));
}

bool TForm1::IsLastInput(const std::string& path) const {
  if (lastInput_.empty()) return false;
  struct stat a, b;
  if (::stat(path.c_str(), &a) == 0 && ::stat(lastInput_.c_str(), &b) == 0) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  return false;
}

void TForm1::ExitClick() { close(); }

void TForm1::PlotClick() {
  if (!diagram_) {
    diagram_ = new PtDiagram(this);
    diagram_->SetResults(results_);
  }
  diagram_->show();
  diagram_->raise();
  diagram_->activateWindow();
}

}  // namespace pelorix
