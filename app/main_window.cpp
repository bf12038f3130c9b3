#include "app/main_window.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QSpinBox>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/application.h"
#include "app/file_dialogs.h"
#include "app/options_dialog.h"
#include "app/report_view.h"
#include "run/io_error.h"

namespace pelorix {

namespace {

constexpr int kStripHeight = 49 + 26;  // the buttons and title, then the options' row
constexpr int kOptionsRow = 51;        // the top of the options' row
constexpr int kStatusHeight = 26;
constexpr int kReportColumns = 96;    // the report's columns the default size shows     // the row of the run's progress, or of the note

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

QStringList ToQt(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list << QString::fromStdString(text);
  return list;
}

}  // namespace

MainWindow::MainWindow(const QString& startFolder, QWidget* parent, const QString& settingsFile)
    : QWidget(parent), session_(ToPath(startFolder)) {
  settings_ = settingsFile.isEmpty()
                  ? std::make_unique<QSettings>(QStringLiteral("Pelorix"), QStringLiteral("Pelorix"))
                  : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QString::fromUtf8(kStartCaption.data(), qsizetype(kStartCaption.size())));

  // Created first, so that the labels and buttons lie above it.
  Strip = new QFrame(this);
  Strip->setObjectName(QStringLiteral("Strip"));
  Strip->setFrameShape(QFrame::Panel);
  Strip->setFrameShadow(QFrame::Sunken);

  Title = MakeLabel(this, "Title", QStringLiteral("Gt-Hb-Pl"), QRect(256, 3, 88, 30),
                    PixelFont({QStringLiteral("FreeSans"), QStringLiteral("DejaVu Sans")}, 21));
  QPalette maroon = Title->palette();
  maroon.setColor(QPalette::WindowText, QColor(128, 0, 0));
  Title->setPalette(maroon);

  // Trebuchet MS where it is installed, a similar sans elsewhere.
  Subtitle = MakeLabel(this, "Subtitle",
                       QStringLiteral("Garnet-Hornblende-Plagioclase PT calculation"),
                       QRect(200, 32, 248, 14),
                       PixelFont({QStringLiteral("Trebuchet MS"), QStringLiteral("FreeSans"),
                                  QStringLiteral("DejaVu Sans")},
                                 12));

  RunButton = MakeButton(this, "RunButton", QStringLiteral("Run"), QRect(16, 16, 75, 22));
  RunButton->setDefault(true);
  CloseButton = MakeButton(this, "CloseButton", QStringLiteral("Close"), QRect(104, 16, 75, 22));

  ReportMemo = new QPlainTextEdit(this);
  ReportMemo->setObjectName(QStringLiteral("ReportMemo"));
  QFont mono = PixelFont({QStringLiteral("FreeMono"), QStringLiteral("DejaVu Sans Mono")}, 13);
  mono.setStyleHint(QFont::TypeWriter);
  mono.setFixedPitch(true);
  ReportMemo->setFont(mono);
  ReportMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ReportMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ReportMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  ReportMemo->setTabChangesFocus(true);
  // A file dropped on the memo is run, not pasted as its name.
  ReportMemo->setAcceptDrops(false);
  ReportMemo->viewport()->setAcceptDrops(false);

  LargeReport = new ReportView(this);
  LargeReport->setObjectName(QStringLiteral("LargeReport"));
  LargeReport->setFont(mono);
  LargeReport->hide();

  SaveAsButton = MakeButton(this, "SaveAsButton", QStringLiteral("Save As"), QRect(512, 16, 75, 22));
  // Enabled by the first successful Run.
  PlotButton = MakeButton(this, "PlotButton", QStringLiteral("Plot"), QRect(452, 16, 56, 22));
  PlotButton->setEnabled(false);

  OptionsButton = MakeButton(this, "OptionsButton", QStringLiteral("Options…"),
                             QRect(16, kOptionsRow, 75, 22));
  OptionsButton->setToolTip(QStringLiteral("The conventions, the error model, tables and samples"));
  SaveButton = MakeButton(this, "SaveButton", QStringLiteral("Save…"), QRect(104, kOptionsRow, 75, 22));
  SaveButton->setToolTip(QStringLiteral("Save a table or the methods text of the last Run"));
  SaveButton->setEnabled(false);
  auto* saveMenu = new QMenu(SaveButton);
  saveMenu->setObjectName(QStringLiteral("SaveMenu"));
  const struct {
    const char* caption;
    SavedOutput output;
  } outputs[] = {{"Results table…", SavedOutput::kResultsTable},
                 {"Sample table…", SavedOutput::kSampleTable},
                 {"Formulas table…", SavedOutput::kFormulasTable},
                 {"Methods text…", SavedOutput::kMethodsText}};
  for (const auto& o : outputs) {
    const SavedOutput output = o.output;
    saveMenu->addAction(QString::fromUtf8(o.caption), this,
                        [this, output] { SaveOutputClick(output); });
  }
  SaveButton->setMenu(saveMenu);
  OptionsSummary = new QLabel(this);
  OptionsSummary->setObjectName(QStringLiteral("OptionsSummary"));
  OptionsSummary->setTextFormat(Qt::PlainText);

  StartPanel = new QFrame(this);
  StartPanel->setObjectName(QStringLiteral("StartPanel"));
  StartPanel->setFrameShape(QFrame::StyledPanel);
  StartPanel->setAutoFillBackground(true);
  auto* startText = new QLabel(
      QStringLiteral("Pelorix computes the temperature and pressure at which a garnet amphibolite "
                     "equilibrated, from microprobe analyses of its hornblende, garnet and "
                     "plagioclase: a garnet–hornblende thermometer and three "
                     "amphibole–plagioclase–garnet barometers, with their uncertainties.\n\n"
                     "Run (Ctrl+O) a text input or a microprobe table (or drop it here); its "
                     "report is written beside it and shown here."),
      StartPanel);
  startText->setObjectName(QStringLiteral("StartText"));
  startText->setWordWrap(true);
  startText->setTextFormat(Qt::PlainText);
  ExampleButton = new QPushButton(QStringLiteral("Open an example"), StartPanel);
  ExampleButton->setObjectName(QStringLiteral("ExampleButton"));
  ExampleButton->setAutoDefault(false);
  ExampleButton->setToolTip(QStringLiteral("Run a copy of the bundled example amphibolite.txt"));
  auto* startLayout = new QVBoxLayout(StartPanel);
  startLayout->addWidget(startText);
  startLayout->addWidget(ExampleButton, 0, Qt::AlignLeft);
  connect(ExampleButton, &QPushButton::clicked, this, &MainWindow::ExampleClick);

  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setRange(0, 1000);
  Progress->setTextVisible(true);
  Progress->hide();
  CancelButton = MakeButton(this, "CancelButton", QStringLiteral("Cancel"), QRect(0, 0, 75, 22));
  CancelButton->setToolTip(QStringLiteral("Stop the run (Esc); the previous report stays"));
  CancelButton->hide();
  StatusNote = new QLabel(this);
  StatusNote->setObjectName(QStringLiteral("StatusNote"));
  StatusNote->setTextFormat(Qt::PlainText);
  StatusNote->hide();

  setTabOrder(RunButton, ExampleButton);
  setTabOrder(ExampleButton, CloseButton);
  setTabOrder(CloseButton, ReportMemo);
  setTabOrder(ReportMemo, SaveAsButton);
  setTabOrder(SaveAsButton, PlotButton);
  setTabOrder(PlotButton, OptionsButton);
  setTabOrder(OptionsButton, SaveButton);
  RunButton->setFocus();

  OpenDialog = MakeFileDialog(this, "OpenDialog", QFileDialog::AcceptOpen, ToQt(OpenFilters()));
  SaveDialog = MakeFileDialog(this, "SaveDialog", QFileDialog::AcceptSave,
                              {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
  // A name typed without an extension gets ".txt" under the Text Files filter.
  SaveDialog->setDefaultSuffix(QStringLiteral("txt"));
  connect(SaveDialog, &QFileDialog::filterSelected, SaveDialog, [this](const QString& filter) {
    SaveDialog->setDefaultSuffix(filter.contains(QStringLiteral("*.txt")) ? QStringLiteral("txt")
                                                                          : QString());
  });

  connect(RunButton, &QPushButton::clicked, this, &MainWindow::RunClick);
  connect(CloseButton, &QPushButton::clicked, this, &MainWindow::CloseClick);
  connect(SaveAsButton, &QPushButton::clicked, this, &MainWindow::SaveAsClick);
  connect(PlotButton, &QPushButton::clicked, this, &MainWindow::PlotClick);
  connect(CancelButton, &QPushButton::clicked, this, &MainWindow::CancelClick);
  connect(OptionsButton, &QPushButton::clicked, this, &MainWindow::OptionsClick);

  // Keyboard shortcuts, each named in its button's tooltip.
  const struct {
    QPushButton* button;
    QKeySequence keys;
    QString what;
  } shortcuts[] = {
      {RunButton, QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("Run an input file")},
      {SaveAsButton, QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("Save the report as")},
      {CloseButton, QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("Close the program")},
      {PlotButton, QKeySequence(Qt::CTRL | Qt::Key_P), QStringLiteral("Plot the P–T diagram")},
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
  connect(&poll_, &QTimer::timeout, this, &MainWindow::Poll);

  setAcceptDrops(true);
  // Narrow enough for any screen, never so narrow that a button leaves it.
  setMinimumSize(SaveAsButton->geometry().right() + 17, kStripHeight + 3 * kStatusHeight);
  // Wide enough for a report's lines (83 columns, more with a long label)
  // without wrapping, within the screen with room for a frame.
  const QFontMetrics columns(mono);
  const int wide = kReportColumns * columns.horizontalAdvance(QLatin1Char('0')) +
                   style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                   2 * ReportMemo->frameWidth() + 2 * int(ReportMemo->document()->documentMargin()) + 4;
  QSize size(std::max(615, wide), 560);
  QPoint place(263, 211);
  if (const QScreen* shown = screen()) {
    const QRect available = shown->availableGeometry();
    size = size.boundedTo(available.size() - QSize(16, 48)).expandedTo(minimumSize());
    place.setX(std::clamp(place.x(), available.left(), std::max(available.left(), available.right() - size.width() - 8)));
    place.setY(std::clamp(place.y(), available.top(), std::max(available.top(), available.bottom() - size.height() - 48)));
  }
  move(place);
  resize(size);
  SetOptions(LoadOptions(*settings_));
  LayOut();
}

void MainWindow::SetOptions(const OptionValues& values) {
  session_.SetOptions(values);
  const QString summary = QString::fromStdString(OptionSummary(values));
  OptionsSummary->setText(summary);
  OptionsSummary->setToolTip(summary);
}

void MainWindow::OptionsClick() {
  Guarded([this] {
    OptionsDialog dialog(session_.Options(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    SetOptions(dialog.Values());
    StoreOptions(*settings_, session_.Options());
  });
}

void MainWindow::SaveOutputClick(SavedOutput output) {
  Guarded([this, output] {
    if (!session_.HasResults() || Running()) return;
    const std::string input = session_.Results().input;
    QFileDialog* dialog = SaveDialog;
    const bool text = output == SavedOutput::kMethodsText;
    dialog->setNameFilters(text ? QStringList{QStringLiteral("Text Files (*.txt)"),
                                              QStringLiteral("All Files (*)")}
                                : QStringList{QStringLiteral("CSV Files (*.csv)"),
                                              QStringLiteral("All Files (*)")});
    dialog->setDefaultSuffix(text ? QStringLiteral("txt") : QStringLiteral("csv"));
    dialog->selectFile(FromPath(ProposedOutputName(output, input)));
    const QString chosen = ChooseSaveName(dialog, [&input](const QString& path) {
      return FromPath(SaveRefusal(SaveTarget::kTable, input, ToPath(path)));
    });
    // The dialog is the report's again.
    dialog->setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    if (chosen.isEmpty()) return;
    const long draws = diagram_ && diagram_->MonteCarloCheck->isChecked()
                           ? long(diagram_->MonteCarloSamples->value())
                           : 0;
    // The run again takes about as long as the batch command's (2 s for
    // 100,000 analyses): in the background, as a Run, with its progress and
    // Cancel. A Run or another Save meanwhile is refused (Save… and Run are
    // disabled until it ends).
    if (!session_.StartSave(output, ToPath(chosen), draws)) return;
    BeginBackground(true);
  });
}

// A run under way is given up, never waited for (Session).
MainWindow::~MainWindow() = default;

QString MainWindow::StartFolder() const { return FromPath(session_.StartFolder()); }

void MainWindow::LayOut() {
  Strip->setGeometry(0, 0, width(), kStripHeight);
  // Plot and Save As at the right; the title and subtitle centred between
  // Close and Plot, as near the window's middle as they fit.
  SaveAsButton->move(width() - 16 - SaveAsButton->width(), SaveAsButton->y());
  PlotButton->move(SaveAsButton->x() - 4 - PlotButton->width(), PlotButton->y());
  for (QLabel* label : {Title, Subtitle}) {
    const int left = CloseButton->geometry().right() + 8;
    const int right = PlotButton->x() - 4 - label->width();
    label->move(std::clamp(width() / 2 - label->width() / 2, left, std::max(left, right)), label->y());
  }
  OptionsSummary->setGeometry(192, kOptionsRow + 3, qMax(0, width() - 192 - 8), 18);
  const bool status = progressShown_ || noteShown_;
  const int bottom = status ? height() - kStatusHeight : height();
  const QRect report(0, kStripHeight, width(), qMax(0, bottom - kStripHeight));
  ReportMemo->setGeometry(report);
  LargeReport->setGeometry(report);
  const int panelWidth = std::min(560, std::max(0, report.width() - 40));
  StartPanel->setGeometry(report.x() + (report.width() - panelWidth) / 2, report.y() + 24,
                          panelWidth, StartPanel->heightForWidth(panelWidth) > 0
                                          ? StartPanel->heightForWidth(panelWidth)
                                          : StartPanel->sizeHint().height());
  if (status) {
    const int y = bottom + 2;
    CancelButton->setGeometry(width() - 16 - 75, y, 75, 22);
    Progress->setGeometry(16, y, qMax(0, CancelButton->x() - 8 - 16), 22);
    StatusNote->setGeometry(8, y, width() - 16, 22);
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (enter && plain) {
    event->accept();
    // Close is never clicked by Enter: focus can land on it when Run is
    // disabled during a run, and Enter then meant to run again. Space or
    // Ctrl+Q close.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (focused && focused != CloseButton && focused->isEnabled() && focused->isVisible()) {
      focused->click();
    } else if (RunButton->isEnabled()) {
      RunButton->click();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A run under way ends as if cancelled, at once; its report is not kept.
  if (Running()) CancelClick();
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

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!Running() && !DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty() || Running()) return;
  event->acceptProposedAction();
  RunFile(path);
}

void MainWindow::RunClick() {
  if (Running()) return;
  Guarded([this] { DoRun(); });
}

void MainWindow::DoRun() {
  OpenDialog->setDirectory(StartFolder());
  const int answer = OpenDialog->exec();
  HideCompleterPopups(OpenDialog);
  if (answer != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog->selectedFiles();
  if (chosen.isEmpty()) return;
  RunFile(chosen.first());
}

void MainWindow::RunFile(const QString& path) {
  if (Running()) return;
  bool started = false;
  Guarded([&] { started = session_.StartRun(ToPath(path)); });
  if (!started) return;
  BeginBackground(false);
}

void MainWindow::BeginBackground(bool save) {
  const int run = ++runs_;
  // Disabling Run passes its focus on to the next button; it comes back
  // when the run ends (FinishRun).
  runHadFocus_ = focusWidget() == RunButton;
  RunButton->setEnabled(false);
  SaveButton->setEnabled(false);
  // The diagram's Save Table is refused as Save… is.
  if (diagram_) diagram_->SetBackground(true);
  Progress->setValue(0);
  Progress->setFormat(save ? QStringLiteral("Saving") : QStringLiteral("Starting"));
  CancelButton->setToolTip(save ? QStringLiteral("Stop saving (Esc); the file stays as it was")
                                : QStringLiteral("Stop the run (Esc); the previous report stays"));
  ShowStatusNote();
  poll_.start();
  QTimer::singleShot(progressDelayMs_, this, [this, run] {
    if (run != runs_ || !Running()) return;
    progressShown_ = true;
    ShowStatusNote();
    Progress->show();
    CancelButton->show();
    LayOut();
    if (diagramSave_ && diagram_) diagram_->ShowSaveProgress(Progress->format(), Progress->value());
  });
}

void MainWindow::Poll() {
  if (std::optional<RunEnd> end = session_.Poll()) {
    FinishRun(*end);
    return;
  }
  if (!Running()) return;
  const RunProgress progress = session_.Progress();
  if (progress.inputSize > 0) Progress->setValue(ProgressPermille(progress));
  Progress->setFormat((session_.Saving() ? QStringLiteral("Saving: ") : QString()) +
                      QString::fromStdString(ProgressText(progress)));
  if (diagramSave_ && progressShown_ && diagram_) {
    diagram_->ShowSaveProgress(Progress->format(), Progress->value());
  }
}

void MainWindow::CancelClick() {
  session_.Cancel();
  // A cancelled run ends here; one that is keeping its report ends at a poll.
  Poll();
}

void MainWindow::FinishRun(const RunEnd& end) {
  poll_.stop();
  progressShown_ = false;
  Progress->hide();
  CancelButton->hide();
  RunButton->setEnabled(true);
  SaveButton->setEnabled(session_.HasResults());
  if (runHadFocus_ || focusWidget() == CloseButton) RunButton->setFocus();
  runHadFocus_ = false;
  ShowStatusNote();
  LayOut();
  if (diagram_) {
    diagram_->SetBackground(false);
    if (diagramSave_) diagram_->SaveEnded(FromPath(session_.SaveNote()));
  }
  diagramSave_ = false;

  if (end.save) {
    // The report and the diagram stay as they were; the note says what
    // became of the file.
    if (end.kind == RunEnd::Kind::kFailed) ShowErrorDialog(ErrorMessage(end.error));
    emit SaveEnded();
    return;
  }

  switch (end.kind) {
    case RunEnd::Kind::kCancelled:
      emit RunEnded();
      return;
    case RunEnd::Kind::kFailed:
      // The report up to the error, when the input stopped at one.
      if (end.partial) {
        // Plot stays as it was when no analysis came before the error.
        const bool plot = PlotButton->isEnabled();
        Guarded([this] { ShowReport(); });
        PlotButton->setEnabled(plot || !session_.Results().summaries->empty());
      }
      emit RunEnded();
      ShowErrorDialog(ErrorMessage(end.error));
      return;
    case RunEnd::Kind::kWell:
      break;
  }
  Guarded([this] { ShowReport(); });
  emit RunEnded();
  if (!end.notices.Empty()) ShowNotices(end.notices);
}

void MainWindow::ShowReport() {
  if (session_.LargeReport()) {
    // Far too many lines for the memo: the report straight from its file.
    ReportMemo->clear();
    LargeReport->SetReport(session_.LargeReport());
    LargeReport->show();
    ReportMemo->hide();
  } else {
    LargeReport->SetReport(nullptr);
    LargeReport->hide();
    ReportMemo->show();
    const DecodedText decoded = DecodeText(session_.ReportBytes());
    ReportMemo->setPlainText(decoded.text);  // in one call: far faster than line by line
    memoEncoding_ = decoded.encoding;
  }
  StartPanel->hide();
  ShowStatusNote();
  LayOut();
  setWindowTitle(FromPath(session_.Caption()));
  PlotButton->setEnabled(true);
  SaveButton->setEnabled(true);
  if (diagram_) diagram_->SetResults(session_.Results());
}

void MainWindow::ShowStatusNote() {
  const QString note = QString::fromStdString(session_.StatusNote());
  StatusNote->setText(note);
  noteShown_ = !note.isEmpty();
  StatusNote->setVisible(noteShown_ && !progressShown_);
  LayOut();
}

void MainWindow::ShowNotices(const NoticeList& notices) {
  // Not modal: the report is already shown, and the notices only explain it.
  // The list scrolls rather than grow beyond the screen, so that OK stays in
  // reach.
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("NoticeDialog"));
  dialog->setWindowTitle(QStringLiteral("Pelorix"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(false);

  auto* icon = new QLabel;
  const int iconSize = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
  icon->setPixmap(dialog->style()->standardIcon(QStyle::SP_MessageBoxInformation)
                      .pixmap(iconSize, iconSize));
  icon->setAlignment(Qt::AlignTop);
  auto* heading = new QLabel(FromPath(NoticeHeading(session_.LastInput())));
  heading->setObjectName(QStringLiteral("NoticeHeading"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  auto* text = new QPlainTextEdit(QString::fromLocal8Bit(NoticeText(notices).c_str()));
  text->setObjectName(QStringLiteral("NoticeText"));
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  // Every notice in the same scrolling box, and all of them to the clipboard.
  const QString all = QString::fromLocal8Bit(AllNoticeText(notices).c_str());
  if (notices.more > 0) {
    auto* showAll = buttons->addButton(QStringLiteral("Show all %1").arg(
                                           qlonglong(notices.lines.size()) + notices.more),
                                       QDialogButtonBox::ActionRole);
    showAll->setObjectName(QStringLiteral("ShowAllNotices"));
    connect(showAll, &QPushButton::clicked, text, [text, showAll, all] {
      text->setPlainText(all);
      showAll->setEnabled(false);
    });
  }
  auto* copy = buttons->addButton(QStringLiteral("Copy all"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("CopyNotices"));
  connect(copy, &QPushButton::clicked, dialog, [all] { QGuiApplication::clipboard()->setText(all); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(heading, 1);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(top);
  layout->addWidget(text, 1);
  layout->addWidget(buttons);

  // As tall as the lines need once wrapped, within the screen with room for
  // a frame.
  const QRect available = screen()->availableGeometry();
  const int width = std::min(720, available.width() - 40);
  const int textWidth = width - 60;  // less the margins, the frame and a scroll bar
  const QFontMetrics metrics(text->font());
  int rows = 1;
  for (const QString& line : text->toPlainText().split(QLatin1Char('\n'))) {
    rows += std::max(1, (metrics.horizontalAdvance(line) + textWidth - 1) / textWidth);
  }
  const int textHeight = rows * metrics.lineSpacing() + 2 * text->frameWidth() + 8;
  text->setMinimumHeight(std::min(textHeight, available.height() / 4));
  const int around = dialog->sizeHint().height() -
                     std::max(text->sizeHint().height(), text->minimumHeight());
  const int height = std::min(around + textHeight, available.height() - 80);
  dialog->setMaximumSize(available.width() - 40, available.height() - 80);
  dialog->resize(width, height);
  // Over the window where there is room, inside the screen with its frame
  // (a title bar and borders as a window manager draws them) in any case;
  // move() places the frame.
  const QMargins frame(8, 40, 8, 8);
  QRect place(QPoint(0, 0), dialog->size().grownBy(frame));
  place.moveCenter(frameGeometry().center());
  place.moveLeft(std::clamp(place.left(), available.left(),
                            std::max(available.left(), available.right() + 1 - place.width())));
  place.moveTop(std::clamp(place.top(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - place.height())));
  dialog->move(place.topLeft());
  dialog->show();
}

// The memo's text with its line breaks as line feeds. Unlike toPlainText()
// this keeps no-break spaces, which are ordinary Latin-1 label bytes.
QString MainWindow::MemoText() const {
  QString text = ReportMemo->document()->toRawText();
  for (QChar& c : text) {
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
  }
  return text;
}

void MainWindow::SaveAsClick() {
  Guarded([this] { DoSaveAs(); });
}

void MainWindow::DoSaveAs() {
  // The name proposed, else the window's own start folder: neither the
  // process's working folder nor the folder another window saved in.
  if (!session_.ProposedSaveName().empty()) {
    SaveDialog->selectFile(FromPath(session_.ProposedSaveName()));
  } else {
    SaveDialog->setDirectory(StartFolder());
  }
  const QString chosen = ChooseSaveName(SaveDialog, [this](const QString& path) {
    return FromPath(session_.SaveAsRefusal(ToPath(path)));
  });
  if (chosen.isEmpty()) return;
  const std::string path = ToPath(chosen);
  if (!session_.LargeReport() && ReportMemo->document()->isModified()) {
    // Loading (or clearing) the memo marks its document unmodified; an edit
    // marks it modified until undone.
    session_.SaveAs(path, EncodeText(MemoText(), memoEncoding_));
  } else {
    // The report's own bytes: the memo cannot give back every text as it
    // took it (a line or paragraph separator inside a label comes back as a
    // line feed), and the large view is not editable.
    session_.SaveAs(path, session_.ReportBytes());
  }
  setWindowTitle(FromPath(session_.Caption()));
}

void MainWindow::ExampleClick() {
  Guarded([this] {
    QString source = QStringLiteral(PELORIX_DOCS_INSTALLED "/examples/amphibolite.txt");
    if (!QFileInfo::exists(source)) {
      source = QStringLiteral(PELORIX_SOURCE_DIR "/examples/amphibolite.txt");
    }
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/examples");
    const QString copy = folder + QStringLiteral("/amphibolite.txt");
    if (!QDir().mkpath(folder) || (QFile::exists(copy) && !QFile::remove(copy)) ||
        !QFile::copy(source, copy)) {
      throw MakeIoError(kAccessDenied)
          .SetFile(ToPath(copy))
          .SetDetail("the example cannot be copied there");
    }
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner);
    RunFile(copy);
  });
}

void MainWindow::CloseClick() { close(); }

void MainWindow::PlotClick() {
  Guarded([this] {
    if (!diagram_) {
      diagram_ = new PtDiagram(this);
      // The figure's size, type size, notes and format as last chosen.
      diagram_->FigureOptions->KeepIn(*settings_, diagram_->Figure, diagram_->ImageDialog);
      diagram_->SetResults(session_.Results());
      // The table of the run the diagram shows, the last successful one,
      // saved in the background as Save… saves it: Run and Save… disabled
      // meanwhile, the progress, Cancel and note in both windows.
      diagram_->SetTableWriter([this](const std::string& path, long draws) {
        if (Running() || !session_.StartSave(SavedOutput::kResultsTable, path, draws)) return;
        diagramSave_ = true;
        BeginBackground(true);
      });
      connect(diagram_, &PtDiagram::SaveCancelClicked, this, &MainWindow::CancelClick);
      diagram_->SetBackground(Running());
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

void RunArguments(MainWindow& window, const QStringList& arguments) {
  if (arguments.size() < 2 || arguments[1].isEmpty()) return;
  const QString path = arguments[1];
  QTimer::singleShot(0, &window, [&window, path] { window.RunFile(path); });
}

}  // namespace pelorix
