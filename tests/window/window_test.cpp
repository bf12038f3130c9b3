// The window driven as a user drives it: clicks and keys through the
// application object, the real file dialogs, the error dialog.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/application.h"
#include "app/main_window.h"
#include "calc/run.h"
#include "calc/state.h"

using pelorix::TForm1;

namespace {

const QByteArray kBanner = "This program calculates Garnet-Hornblende-plagioclase pressures";
const QByteArray kAnalysis =
    "42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n0.14 0.24 0.60 0.74\n";

// An input of the program: the oxide header, one analysis per label, the end line.
QByteArray Input(const QList<QByteArray>& labels) {
  QByteArray text = "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n";
  for (const QByteArray& label : labels) text += label + "\n" + kAnalysis;
  return text + "*end of data\n";
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// Types the path into the dialog's file-name field, which has the focus while
// the dialog is up, and accepts: the dialog's own checks then run.
void Choose(QFileDialog* dialog, const QString& path) {
  auto* name = qobject_cast<QLineEdit*>(dialog->focusWidget());
  if (!name) qFatal("the file dialog's name field has no focus");
  name->setText(path);
  static_cast<QDialog*>(dialog)->accept();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startState();
  void stripAndMemoFollowTheWindowSize();
  void enterRunsRunExceptInTheMemo();
  void runShowsTheReport();
  void cancelChangesNothing();
  void runTwiceRecreatesTheReport();
  void saveAsBeforeRunWritesAnEmptyFile();
  void saveAsCopiesTheReportByteForByte_data();
  void saveAsCopiesTheReportByteForByte();
  void saveAsWritesTheEditedText_data();
  void saveAsWritesTheEditedText();
  void saveAsToAnUncreatableFileRaisesAnError();
  void invalidInputShowsTheErrorAndKeepsTheWindow();
  void reportThatCannotBeCreatedLeavesTheInputClosed();
  void errorDialogCanEndTheProgram();
  void closeEndsTheProgram();
  void reportNameRule_data();
  void reportNameRule();
  void runNamesTheReportBesideTheInput_data();
  void runNamesTheReportBesideTheInput();

 private:
  QString Path(const QString& relative) const { return dir_->filePath(relative); }
  QString WriteInput(const QString& relative, const QList<QByteArray>& labels);

  // Calls `act` with the modal widget of type T (and of that object name,
  // unless empty) as soon as one is shown and active, as for a user; the modal
  // dialog's own event loop runs the poll.
  template <typename T>
  void WhenShown(const QString& name, std::function<void(T*)> act);
  void StopPolling() { pollers_ = std::make_unique<QObject>(); }

  // Clicks Run and picks `input` in the open dialog (cancels it when empty).
  // Returns whether the window's open dialog was the one shown; `startDir`
  // receives the directory it showed first.
  bool RunWith(const QString& input, QString* startDir = nullptr);
  // Clicks Save As and picks `path`; `proposed` receives the name the dialog
  // proposed.
  bool SaveAsWith(const QString& path, QString* proposed = nullptr);
  // Answers the next error dialog with Continue, keeping its title and text.
  void ContinueAtError(QString* title, QString* message);

  std::unique_ptr<QTemporaryDir> dir_;
  QString appLocation_;
  std::unique_ptr<pelorix::CalcState> state_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<QObject> pollers_;

  // Closes a modal dialog that no scenario answers, so that a failure shows
  // as a failure rather than as a hang.
  QTimer watchdog_;
  QPointer<QWidget> lastModal_;
  int modalTicks_ = 0;
  QString stuck_;
};

template <typename T>
void WindowTest::WhenShown(const QString& name, std::function<void(T*)> act) {
  auto* timer = new QTimer(pollers_.get());
  timer->setInterval(5);
  connect(timer, &QTimer::timeout, timer, [timer, name, act] {
    auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!widget || !widget->isVisible() || !widget->isActiveWindow()) return;
    if (!name.isEmpty() && widget->objectName() != name) return;
    timer->stop();
    act(widget);
  });
  timer->start();
}

QString WindowTest::WriteInput(const QString& relative, const QList<QByteArray>& labels) {
  const QString path = Path(relative);
  if (!WriteAll(path, Input(labels))) qFatal("cannot write %s", qPrintable(path));
  return path;
}

bool WindowTest::RunWith(const QString& input, QString* startDir) {
  QFileDialog* shown = nullptr;
  WhenShown<QFileDialog>("OpenDialog1", [&](QFileDialog* dialog) {
    shown = dialog;
    if (startDir) *startDir = dialog->directory().absolutePath() + '/';
    if (input.isEmpty()) {
      dialog->reject();
    } else {
      Choose(dialog, input);
    }
  });
  QTest::mouseClick(form_->Run, Qt::LeftButton);
  StopPolling();
  return shown == form_->OpenDialog1;
}

bool WindowTest::SaveAsWith(const QString& path, QString* proposed) {
  QFileDialog* shown = nullptr;
  WhenShown<QFileDialog>("SaveDialog1", [&](QFileDialog* dialog) {
    shown = dialog;
    if (proposed) *proposed = dialog->selectedFiles().value(0);
    if (path.isEmpty()) {
      dialog->reject();
    } else {
      Choose(dialog, path);
    }
  });
  QTest::mouseClick(form_->SaveAs, Qt::LeftButton);
  StopPolling();
  return shown == form_->SaveDialog1;
}

void WindowTest::ContinueAtError(QString* title, QString* message) {
  WhenShown<QMessageBox>("ErrorDialog", [=](QMessageBox* box) {
    *title = box->windowTitle();
    *message = box->text();
    box->button(QMessageBox::Ok)->click();
  });
}

void WindowTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  appLocation_ = Path("bin") + '/';
  QVERIFY(QDir().mkpath(appLocation_));
  pollers_ = std::make_unique<QObject>();
  stuck_.clear();
  modalTicks_ = 0;
  watchdog_.disconnect();
  connect(&watchdog_, &QTimer::timeout, this, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    modalTicks_ = modal && modal == lastModal_ ? modalTicks_ + 1 : 0;
    lastModal_ = modal;
    if (modalTicks_ < 20) return;
    auto* box = qobject_cast<QMessageBox*>(modal);
    stuck_ += QString("unanswered %1 %2 \"%3\"; ")
                  .arg(modal->metaObject()->className(), modal->objectName(),
                       box ? box->text() : QString());
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  watchdog_.start(250);
  state_ = std::make_unique<pelorix::CalcState>();
  form_ = std::make_unique<TForm1>(*state_, appLocation_);
  form_->show();
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void WindowTest::cleanup() {
  watchdog_.stop();
  QVERIFY2(stuck_.isEmpty(), qPrintable(stuck_));
  pollers_.reset();
  form_.reset();
  state_.reset();
  dir_.reset();
}

void WindowTest::startState() {
  TForm1& f = *form_;
  QCOMPARE(f.windowTitle(), QString("Garnet-Hornblende-Plagioclase"));
  QCOMPARE(f.pos(), QPoint(263, 211));
  QCOMPARE(f.size(), QSize(615, 413));

  const struct {
    QWidget* widget;
    const char* name;
    QRect geometry;
  } parts[] = {
      {f.Bevel1, "Bevel1", {0, 0, 615, 49}},   {f.Label1, "Label1", {256, 3, 88, 30}},
      {f.Label2, "Label2", {200, 32, 248, 14}}, {f.Run, "Run", {16, 16, 75, 22}},
      {f.Exit, "Exit", {104, 16, 75, 22}},      {f.Memo1, "Memo1", {0, 49, 615, 364}},
      {f.SaveAs, "SaveAs", {512, 16, 75, 22}},
  };
  for (const auto& part : parts) {
    QCOMPARE(part.widget->objectName(), QString(part.name));
    QCOMPARE(part.widget->geometry(), part.geometry);
    QVERIFY(part.widget->isVisible());
  }
  QCOMPARE(f.OpenDialog1->objectName(), QString("OpenDialog1"));
  QCOMPARE(f.SaveDialog1->objectName(), QString("SaveDialog1"));
  QVERIFY(f.Bevel1->frameShape() != QFrame::NoFrame);

  QCOMPARE(f.Label1->text(), QString("Gt-Hb-Pl"));
  QCOMPARE(f.Label2->text(), QString("Garnet-Hornblende-Plagioclase PT calculation"));
  QCOMPARE(f.Run->text(), QString("Run"));
  QCOMPARE(f.Exit->text(), QString("Close"));
  QCOMPARE(f.SaveAs->text(), QString("Save As"));

  QCOMPARE(f.Label1->minimumSize(), f.Label1->maximumSize());
  QCOMPARE(f.Label2->minimumSize(), f.Label2->maximumSize());
  QCOMPARE(f.Label1->font().pixelSize(), 21);
  QCOMPARE(QFontInfo(f.Label1->font()).family(), QString("FreeSans"));
  QCOMPARE(f.Label1->palette().color(QPalette::WindowText), QColor(128, 0, 0));
  QCOMPARE(f.Label2->font().pixelSize(), 12);
  const QString label2Family = QFontInfo(f.Label2->font()).family();
  QVERIFY2(label2Family == "Trebuchet MS" || label2Family == "FreeSans", qPrintable(label2Family));
  QCOMPARE(f.Memo1->font().pixelSize(), 13);
  QCOMPARE(QFontInfo(f.Memo1->font()).family(), QString("FreeMono"));
  QVERIFY(QFontInfo(f.Memo1->font()).fixedPitch());

  QVERIFY(f.Memo1->toPlainText().isEmpty());
  QVERIFY(!f.Memo1->isReadOnly());
  QCOMPARE(f.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  QCOMPARE(f.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QVERIFY(f.Memo1->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);

  // Tab goes Run, Close, memo, Save As and round again; Run has the focus first.
  QCOMPARE(QApplication::focusWidget(), f.Run);
  for (QWidget* next : {(QWidget*)f.Exit, (QWidget*)f.Memo1, (QWidget*)f.SaveAs, (QWidget*)f.Run}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
  QVERIFY(f.Memo1->toPlainText().isEmpty());

  for (QFileDialog* dialog : {f.OpenDialog1, f.SaveDialog1}) {
    QCOMPARE(dialog->parent(), &f);
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(dialog->nameFilters(), QStringList({"Text Files (*.txt)", "All Files (*)"}));
    QCOMPARE(dialog->selectedNameFilter(), QString("Text Files (*.txt)"));
    QCOMPARE(dialog->viewMode(), QFileDialog::Detail);
    QVERIFY(dialog->isSizeGripEnabled());
  }
  QCOMPARE(f.OpenDialog1->acceptMode(), QFileDialog::AcceptOpen);
  QCOMPARE(f.OpenDialog1->fileMode(), QFileDialog::ExistingFile);
  QCOMPARE(f.SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
}

void WindowTest::stripAndMemoFollowTheWindowSize() {
  form_->resize(800, 600);
  QCOMPARE(form_->Bevel1->geometry(), QRect(0, 0, 800, 49));
  QCOMPARE(form_->Memo1->geometry(), QRect(0, 49, 800, 551));
  QCOMPARE(form_->SaveAs->geometry(), QRect(512, 16, 75, 22));
  QCOMPARE(form_->Label1->geometry(), QRect(256, 3, 88, 30));
}

void WindowTest::enterRunsRunExceptInTheMemo() {
  // Enter on any button, on the keypad too, opens the open dialog.
  const struct {
    QWidget* focus;
    Qt::Key key;
  } presses[] = {{form_->Run, Qt::Key_Return},
                 {form_->Exit, Qt::Key_Return},
                 {form_->SaveAs, Qt::Key_Enter}};
  for (const auto& press : presses) {
    press.focus->setFocus();
    QFileDialog* shown = nullptr;
    WhenShown<QFileDialog>(QString(), [&](QFileDialog* dialog) {
      shown = dialog;
      dialog->reject();
    });
    QTest::keyClick(press.focus, press.key,
                    press.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    StopPolling();
    QCOMPARE(shown, form_->OpenDialog1);
    QVERIFY(form_->isVisible());
  }

  // In the memo Enter makes a new line and opens nothing.
  form_->Memo1->setFocus();
  bool dialogShown = false;
  WhenShown<QDialog>(QString(), [&](QDialog* dialog) {
    dialogShown = true;
    dialog->reject();
  });
  QTest::keyClicks(form_->Memo1, "ab");
  QTest::keyClick(form_->Memo1, Qt::Key_Return);
  QTest::keyClicks(form_->Memo1, "c");
  QTest::qWait(50);
  StopPolling();
  QVERIFY(!dialogShown);
  QCOMPARE(form_->Memo1->toPlainText(), QString("ab\nc"));
}

void WindowTest::runShowsTheReport() {
  const QString input = WriteInput("rocks/rock.txt", {"amphibole rim 3", "hbl core 4"});
  const QString report = Path("rocks/rock_o.txt");
  QString startDir;
  QVERIFY(RunWith(input, &startDir));
  QCOMPARE(startDir, appLocation_);

  const QByteArray bytes = ReadAll(report);
  QVERIFY2(bytes.startsWith(kBanner + "\n"), bytes.left(200).constData());
  QVERIFY(bytes.contains("amphibole rim 3"));
  QVERIFY(bytes.contains("hbl core 4"));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - rock_o.txt"));
  QCOMPARE(form_->Memo1->toPlainText(), QString::fromUtf8(bytes));
  QCOMPARE(state_->InputFileName, input.toStdString());
  QCOMPARE(state_->ReportFileName, report.toStdString());
  QVERIFY(!state_->InputFile.IsOpen());
  QVERIFY(!state_->ReportFile.IsOpen());

  QString proposed;
  QVERIFY(SaveAsWith(QString(), &proposed));
  QCOMPARE(proposed, report);
}

void WindowTest::cancelChangesNothing() {
  // At the first Run.
  QVERIFY(RunWith(QString()));
  QCOMPARE(form_->windowTitle(), QString("Garnet-Hornblende-Plagioclase"));
  QVERIFY(form_->Memo1->toPlainText().isEmpty());
  QVERIFY(state_->InputFileName.empty());
  QVERIFY(state_->ReportFileName.empty());

  // After a Run: neither a cancelled Run nor a cancelled Save As changes anything.
  const QString input = WriteInput("rock.txt", {"amphibole rim 3"});
  QVERIFY(RunWith(input));
  const QString title = form_->windowTitle();
  const QString memo = form_->Memo1->toPlainText();
  QVERIFY(!memo.isEmpty());
  const QStringList filesBefore = QDir(dir_->path()).entryList(QDir::Files);

  QVERIFY(RunWith(QString()));
  QVERIFY(SaveAsWith(QString()));
  QCOMPARE(form_->windowTitle(), title);
  QCOMPARE(form_->Memo1->toPlainText(), memo);
  QCOMPARE(state_->InputFileName, input.toStdString());
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), filesBefore);
  QString proposed;
  QVERIFY(SaveAsWith(QString(), &proposed));
  QCOMPARE(proposed, Path("rock_o.txt"));
}

void WindowTest::runTwiceRecreatesTheReport() {
  const QString input = WriteInput("rocks/rock.txt", {"amphibole rim 3", "hbl core 4"});
  const QString report = Path("rocks/rock_o.txt");
  QVERIFY(RunWith(input));
  const QByteArray first = ReadAll(report);
  const QString title = form_->windowTitle();
  QVERIFY(WriteAll(report, "stale report that the next Run replaces\n"));

  QString startDir;
  QVERIFY(RunWith(input, &startDir));
  QCOMPARE(startDir, appLocation_);  // every Run starts at the program's directory
  QCOMPARE(form_->windowTitle(), title);
  QCOMPARE(ReadAll(report), first);
  QCOMPARE(form_->Memo1->toPlainText(), QString::fromUtf8(first));
}

void WindowTest::saveAsBeforeRunWritesAnEmptyFile() {
  const QString target = Path("empty.txt");
  QVERIFY(SaveAsWith(target));
  QVERIFY(QFile::exists(target));
  QCOMPARE(ReadAll(target), QByteArray());
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb - empty.txt"));
}

void WindowTest::saveAsCopiesTheReportByteForByte_data() {
  QTest::addColumn<QList<QByteArray>>("labels");
  QTest::addColumn<QString>("shown");  // a label as the memo shows it
  QTest::newRow("ascii") << QList<QByteArray>{"amphibole rim 3"} << QString("amphibole rim 3");
  QTest::newRow("latin-1") << QList<QByteArray>{"granat \xE9 rim", "no-break\xA0space", "Fe\xB2"}
                           << QString("granat \u00E9 rim");
  QTest::newRow("utf-8") << QList<QByteArray>{"gran\xC3\xA1t \xC3\xA9 rim", "no-break\xC2\xA0space",
                                              "line\xE2\x80\xA8separator",
                                              "paragraph\xE2\x80\xA9separator"}
                         << QString("gran\u00E1t \u00E9 rim");
}

void WindowTest::saveAsCopiesTheReportByteForByte() {
  QFETCH(QList<QByteArray>, labels);
  QFETCH(QString, shown);
  const QString input = WriteInput("rock.txt", labels);
  const QString report = Path("rock_o.txt");
  QVERIFY(RunWith(input));
  const QByteArray bytes = ReadAll(report);
  for (const QByteArray& label : labels) QVERIFY2(bytes.contains(label), label.constData());
  QVERIFY(form_->Memo1->toPlainText().contains(shown));

  const QString copy = Path("copy.txt");
  QString proposed;
  QVERIFY(SaveAsWith(copy, &proposed));
  QCOMPARE(proposed, report);
  QCOMPARE(ReadAll(copy), bytes);
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb - copy.txt"));

  // The next Save As proposes the name chosen last.
  QVERIFY(SaveAsWith(Path("again.txt"), &proposed));
  QCOMPARE(proposed, copy);
  QCOMPARE(ReadAll(Path("again.txt")), bytes);
}

void WindowTest::saveAsWritesTheEditedText_data() {
  QTest::addColumn<QByteArray>("label");
  QTest::newRow("latin-1") << QByteArray("granat \xE9 no-break\xA0space");
  QTest::newRow("utf-8") << QByteArray("granat \xC3\xA9 no-break\xC2\xA0space");
}

void WindowTest::saveAsWritesTheEditedText() {
  QFETCH(QByteArray, label);
  const QString input = WriteInput("rock.txt", {label});
  const QString report = Path("rock_o.txt");
  QVERIFY(RunWith(input));
  const QByteArray bytes = ReadAll(report);
  QVERIFY(bytes.contains(label));

  form_->Memo1->setFocus();
  form_->Memo1->moveCursor(QTextCursor::Start);
  QTest::keyClicks(form_->Memo1, "Edited");
  QTest::keyClick(form_->Memo1, Qt::Key_Return);
  form_->Memo1->moveCursor(QTextCursor::End);
  QTest::keyClicks(form_->Memo1, "tail");

  const QString copy = Path("edited.txt");
  QVERIFY(SaveAsWith(copy));
  // The edits as typed, the rest in the report's own encoding.
  QCOMPARE(ReadAll(copy), "Edited\n" + bytes + "tail");
  QCOMPARE(ReadAll(report), bytes);
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb - edited.txt"));
}

void WindowTest::saveAsToAnUncreatableFileRaisesAnError() {
  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3"})));
  const QString memo = form_->Memo1->toPlainText();
  QString title, message;
  ContinueAtError(&title, &message);
  QVERIFY(SaveAsWith(Path("missing/out.txt")));
  QCOMPARE(title, QString("Pelorix"));
  QCOMPARE(message, QString("File not found"));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - rock_o.txt"));
  QCOMPARE(form_->Memo1->toPlainText(), memo);
  QVERIFY(!QFile::exists(Path("missing/out.txt")));
}

void WindowTest::invalidInputShowsTheErrorAndKeepsTheWindow() {
  const QString good = WriteInput("rock.txt", {"amphibole rim 3"});
  QVERIFY(RunWith(good));
  const QString memo = form_->Memo1->toPlainText();

  QByteArray text = Input({"hbl core 1", "hbl core 2"});
  text.replace(text.lastIndexOf("16.4"), 4, "abc");
  QVERIFY(WriteAll(Path("bad.txt"), text));

  QString title, message;
  ContinueAtError(&title, &message);
  QVERIFY(RunWith(Path("bad.txt")));
  QCOMPARE(title, QString("Pelorix"));
  QCOMPARE(message, QString("Invalid input"));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - rock_o.txt"));
  QCOMPARE(form_->Memo1->toPlainText(), memo);
  QVERIFY(ReadAll(Path("bad_o.txt")).startsWith(kBanner + "\n"));
  QVERIFY(!state_->InputFile.IsOpen());
  QVERIFY(!state_->ReportFile.IsOpen());
  QVERIFY(!form_->Run->isDown());
  QString proposed;
  QVERIFY(SaveAsWith(QString(), &proposed));
  QCOMPARE(proposed, Path("rock_o.txt"));

  // The window goes on working.
  QVERIFY(RunWith(WriteInput("next.txt", {"hbl rim 9"})));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - next_o.txt"));
  QVERIFY(form_->Memo1->toPlainText().contains("hbl rim 9"));
}

void WindowTest::reportThatCannotBeCreatedLeavesTheInputClosed() {
  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3"})));
  const QString memo = form_->Memo1->toPlainText();
  const QString input = WriteInput("blocked.txt", {"amphibole rim 3"});
  QVERIFY(QDir().mkpath(Path("blocked_o.txt")));  // a directory where the report would go

  QString title, message;
  ContinueAtError(&title, &message);
  QVERIFY(RunWith(input));
  QCOMPARE(message, QString("Access denied"));
  QVERIFY(!state_->InputFile.IsOpen());
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - rock_o.txt"));
  QCOMPARE(form_->Memo1->toPlainText(), memo);
}

void WindowTest::errorDialogCanEndTheProgram() {
  QByteArray text = Input({"hbl core 1"});
  text.replace(text.indexOf("9.8"), 3, "abc");
  QVERIFY(WriteAll(Path("bad.txt"), text));

  QString message;
  WhenShown<QFileDialog>("OpenDialog1", [&](QFileDialog* dialog) {
    Choose(dialog, Path("bad.txt"));
  });
  WhenShown<QMessageBox>("ErrorDialog", [&](QMessageBox* box) {
    message = box->text();
    box->button(QMessageBox::Abort)->click();
  });
  QTimer::singleShot(0, form_.get(), [this] { QTest::mouseClick(form_->Run, Qt::LeftButton); });
  QTimer::singleShot(20000, pollers_.get(), [] { QCoreApplication::exit(99); });
  QCOMPARE(QCoreApplication::exec(), 1);
  StopPolling();
  QCOMPARE(message, QString("Invalid input"));
}

void WindowTest::closeEndsTheProgram() {
  QTimer::singleShot(0, form_.get(), [this] { QTest::mouseClick(form_->Exit, Qt::LeftButton); });
  QTimer::singleShot(20000, pollers_.get(), [] { QCoreApplication::exit(99); });
  QCOMPARE(QCoreApplication::exec(), 0);
  StopPolling();
  QVERIFY(!form_->isVisible());
}

void WindowTest::reportNameRule_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("report");
  QTest::newRow("extension") << "/data/rock.txt" << "/data/rock_o.txt";
  QTest::newRow("dot in directory") << "/data/set.2/rock.txt" << "/data/set.2/rock_o.txt";
  QTest::newRow("no extension") << "/data/rock" << "/data/rock_o.txt";
  QTest::newRow("two dots") << "/data/a.b.txt" << "/data/a.b_o.txt";
}

void WindowTest::reportNameRule() {
  QFETCH(QString, input);
  QFETCH(QString, report);
  QCOMPARE(QString::fromStdString(pelorix::DeriveReportFileName(input.toStdString())), report);
}

void WindowTest::runNamesTheReportBesideTheInput_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("report");
  QTest::newRow("dot in directory") << "set.2/rock.txt" << "set.2/rock_o.txt";
  QTest::newRow("no extension") << "rock" << "rock_o.txt";
  QTest::newRow("two dots") << "a.b.txt" << "a.b_o.txt";
}

void WindowTest::runNamesTheReportBesideTheInput() {
  QFETCH(QString, input);
  QFETCH(QString, report);
  QVERIFY(RunWith(WriteInput(input, {"amphibole rim 3"})));
  QVERIFY(ReadAll(Path(report)).startsWith(kBanner));
  QCOMPARE(form_->windowTitle(), "Gt-Hb-Pl - " + QFileInfo(report).fileName());
  QCOMPARE(state_->ReportFileName, Path(report).toStdString());
}

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);  // the file dialogs' settings stay out of $HOME
  pelorix::PelorixApplication app(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
