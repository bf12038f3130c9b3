// The Options dialog: every option of a window's run (WindowOption), made
// from the options' description and grouped as it groups them, each with
// its help line and a link to the section of the docs that explains it.
// The options are remembered between sessions (QSettings).
#pragma once

#include <QDialog>
#include <QString>
#include <map>
#include <string>

#include "app/session.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSettings;
class QWidget;

namespace pelorix {

struct OptionDescription;

// The options kept in settings, under "options/" and the option's name; one
// not kept keeps its default.
OptionValues LoadOptions(QSettings& settings);
void StoreOptions(QSettings& settings, const OptionValues& values);

// Where a docs section ("docs/science.md#ferric-iron") is: under the
// package's /usr/share/doc/pelorix, else in the source tree the program was
// built from.
QString DocsLink(const std::string& docs);

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  OptionsDialog(const OptionValues& values, QWidget* parent = nullptr);

  // The options as the dialog shows them.
  OptionValues Values() const;
  void SetValues(const OptionValues& values);
  // Every option back at its default.
  void RestoreDefaults() { SetValues({}); }

  void accept() override;

  QLabel* Refusal;  // what is wrong with the options, when OK refused them

 private:
  struct Editor {
    const OptionDescription* option = nullptr;
    QCheckBox* flag = nullptr;
    QComboBox* choice = nullptr;
    QLineEdit* text = nullptr;
  };
  std::map<std::string, Editor> editors_;
};

}  // namespace pelorix
