/*
 * Builds a form from the table OptionTable() returns, turns its widgets into an OptionValues map
 * and back, and keeps such a map in QSettings. A name absent from the map stands for the option's
 * default, and loading, storing, Values() and SetValues() all rely on that. The constructor makes
 * one editor per shown option and keeps it in editors_ by name, then SetValues() fills them. On
 * OK, accept() hands Values() to OptionsRefusal() and closes the dialog only when no refusal comes
 * back. The dialog itself stores nothing.
 */
#include "app/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>
#include <vector>

#include "run/option_description.h"

namespace pelorix {

namespace {

const QString kOptionsKey = QStringLiteral("options/");

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// The help's lines as one sentence.
QString HelpLine(const OptionDescription& d) {
  QString help = FromUtf8(d.help);
  help.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return help;
}

// The groups in the order a user meets them.
const std::vector<std::string> kGroups = {"conventions", "error model", "samples",
                                          "reading tables", "outputs"};

}  // namespace

// Asks for the names in the option table instead of listing the stored keys, so a stored name that
// the table lacks, or that WindowOption() turns down, is passed over.
OptionValues LoadOptions(QSettings& settings) {
  OptionValues values;
  for (const OptionDescription& d : OptionTable()) {
    if (!WindowOption(d)) continue;
    const QVariant value = settings.value(kOptionsKey + FromUtf8(d.name));
    // An invalid QVariant means the key is absent. The test is not for empty text, because a flag
    // is set by its presence in the map, whatever its text.
    if (value.isValid()) values[d.name] = ToUtf8(value.toString());
  }
  return values;
}

void StoreOptions(QSettings& settings, const OptionValues& values) {
  // The map leaves out options at their default, so the whole group goes first; otherwise an
  // option set back to its default would keep its old stored value.
  settings.remove(QStringLiteral("options"));
  for (const auto& [name, value] : values) settings.setValue(kOptionsKey + FromUtf8(name), FromUtf8(value));
  settings.sync();
}

QString DocsLink(const std::string& docs) {
  // "docs/science.md#ferric-iron" splits into "docs/science.md" and "ferric-iron". Without a '#',
  // find() gives npos, the path is the whole text and the anchor stays empty.
  const std::string path = docs.substr(0, docs.find('#'));
  const std::string anchor = docs.size() > path.size() ? docs.substr(path.size() + 1) : "";
  QString file = QStringLiteral(PELORIX_DOCS_INSTALLED "/") + FromUtf8(path);
  // The source tree's path is the fallback and is not tested, so a link comes back even when
  // neither file exists.
  if (!QFileInfo::exists(file)) file = QStringLiteral(PELORIX_SOURCE_DIR "/") + FromUtf8(path);
  QUrl url = QUrl::fromLocalFile(file);
  url.setFragment(FromUtf8(anchor));
  return url.toString();
}

OptionsDialog::OptionsDialog(const OptionValues& values, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OptionsDialog"));
  setWindowTitle(QStringLiteral("Options"));

  auto* body = new QWidget;
  auto* groups = new QVBoxLayout(body);
  // An option gets an editor only if its group is in kGroups, so a new group has to be added there
  // too. Within a group the table's order holds.
  for (const std::string& group : kGroups) {
    auto* box = new QGroupBox(FromUtf8(group).left(1).toUpper() + FromUtf8(group).mid(1));
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    for (const OptionDescription& d : OptionTable()) {
      if (!WindowOption(d) || d.group != group) continue;
      Editor editor;
      // The dialog keeps this pointer for Values() and SetValues(), so the table's entries have to
      // outlive it.
      editor.option = &d;
      QWidget* field = nullptr;
      const QString defaultText = FromUtf8(d.defaultValue);
      switch (d.kind) {
        case OptionKind::kFlag:
          field = editor.flag = new QCheckBox;
          break;
        case OptionKind::kChoice: {
          editor.choice = new QComboBox;
          bool defaultIsWord = false;
          for (const OptionChoice& c : d.choices) defaultIsWord |= c.word == d.defaultValue;
          // A default that no word spells ("by extension") is an entry of its own.
          if (!defaultIsWord) editor.choice->addItem(defaultText, QString());
          for (const OptionChoice& c : d.choices) {
            QString label = FromUtf8(c.label.empty() ? c.word : c.label);
            if (c.word == d.defaultValue) label += QStringLiteral(" (default)");
            // The label is for reading; the word goes in as the item's data, by which Values() and
            // SetValues() know the entry.
            editor.choice->addItem(label, FromUtf8(c.word));
          }
          // As wide as the column, so that the help below wraps at its width.
          editor.choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
          field = editor.choice;
          break;
        }
        default:
          editor.text = new QLineEdit;
          editor.text->setPlaceholderText(defaultText.isEmpty() ? QStringLiteral("none")
                                                                : defaultText);
          field = editor.text;
          break;
      }
      field->setObjectName(FromUtf8(d.name));
      field->setAccessibleName(FromUtf8(d.label));
      field->setToolTip(HelpLine(d));
      auto* help = new QLabel(HelpLine(d) + QStringLiteral(" <a href=\"") +
                              DocsLink(d.docs).toHtmlEscaped() + QStringLiteral("\">Docs</a>"));
      help->setTextFormat(Qt::RichText);
      help->setWordWrap(true);
      help->setOpenExternalLinks(true);
      help->setObjectName(FromUtf8(d.name) + QStringLiteral("Help"));
      // The unit beside the name unless the name says it ("Threads", "threads").
      const QString name = FromUtf8(d.label);
      const QString unit = d.unit.empty() || name.contains(FromUtf8(d.unit), Qt::CaseInsensitive)
                               ? QString()
                               : QStringLiteral(" (") + FromUtf8(d.unit) + ')';
      auto* column = new QVBoxLayout;
      column->setSpacing(1);
      column->addWidget(field);
      column->addWidget(help);
      form->addRow(name + unit, column);
      // One of the three widget pointers is set for an option; Values() and SetValues() test the
      // pointers, not the option's kind.
      editors_[d.name] = editor;
    }
    if (form->rowCount() > 0) {
      groups->addWidget(box);
    } else {
      // The box is in no layout yet and has no parent, so nothing else would delete it.
      delete box;
    }
  }
  auto* scroll = new QScrollArea;
  scroll->setWidget(body);
  scroll->setWidgetResizable(true);

  Refusal = new QLabel;
  Refusal->setObjectName(QStringLiteral("OptionsRefusal"));
  Refusal->setWordWrap(true);
  Refusal->setTextFormat(Qt::PlainText);
  Refusal->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                       QDialogButtonBox::RestoreDefaults);
  buttons->button(QDialogButtonBox::RestoreDefaults)->setObjectName(QStringLiteral("RestoreDefaults"));
  connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          &OptionsDialog::RestoreDefaults);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll, 1);
  layout->addWidget(Refusal);
  layout->addWidget(buttons);
  // Has to follow the loops and the making of Refusal: SetValues() walks editors_ and hides that
  // label.
  SetValues(values);

  // Within the screen, with room for a frame.
  if (parent != nullptr && parent->screen() != nullptr) {
    const QRect available = parent->screen()->availableGeometry();
    resize(std::min(760, available.width() - 40), std::min(body->sizeHint().height() + 90,
                                                           available.height() - 80));
  }
}

OptionValues OptionsDialog::Values() const {
  OptionValues values;
  for (const auto& [name, editor] : editors_) {
    if (editor.flag != nullptr && editor.flag->isChecked()) values[name] = "";
    if (editor.choice != nullptr) {
      const QString word = editor.choice->currentData().toString();
      // Choosing the default's own word counts as not set. Text typed into a line edit is kept
      // even when it equals the default.
      if (!word.isEmpty() && ToUtf8(word) != editor.option->defaultValue) values[name] = ToUtf8(word);
    }
    if (editor.text != nullptr && !editor.text->text().isEmpty()) {
      values[name] = ToUtf8(editor.text->text());
    }
  }
  return values;
}

// Writes to every editor, so an option missing from values returns to its default; this is how
// RestoreDefaults() works with an empty map. Names without an editor are ignored.
void OptionsDialog::SetValues(const OptionValues& values) {
  for (auto& [name, editor] : editors_) {
    const auto at = values.find(name);
    const bool given = at != values.end();
    if (editor.flag != nullptr) editor.flag->setChecked(given);
    if (editor.choice != nullptr) {
      const int index = editor.choice->findData(
          FromUtf8(given ? at->second : editor.option->defaultValue));
      // findData() gives -1 for a word the box lacks, and the first entry is taken. A default that
      // no word spells also ends there, since its own entry was added first.
      editor.choice->setCurrentIndex(std::max(0, index));
    }
    if (editor.text != nullptr) editor.text->setText(given ? FromUtf8(at->second) : QString());
  }
  Refusal->hide();
}

void OptionsDialog::accept() {
  const std::string refusal = OptionsRefusal(Values());
  if (!refusal.empty()) {
    Refusal->setText(FromUtf8(refusal));
    Refusal->show();
    return;
  }
  QDialog::accept();
}

}  // namespace pelorix
