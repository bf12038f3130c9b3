#include "run/table_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/decimal.h"
#include "report/text.h"
#include "run/cancel.h"
#include "run/io_error.h"
#include "run/iron_rule.h"
#include "run/model_ranges.h"
#include "run/reader.h"
#include "run/spot_text.h"
#include "run/table_limits.h"
#include "run/xlsx.h"

namespace pelorix {

namespace {

enum Phase : int { kAmphibole = 0, kGarnet = 1, kPlagioclase = 2, kNoPhase = -1 };
const char* const kPhaseNames[3] = {"amphibole", "garnet", "plagioclase"};
const char* const kPhaseShort[3] = {"amp", "gt", "pl"};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The mineral a phase cell, a sheet name or a column suffix names.
int PhaseOf(std::string_view word) {
  const int m = MineralOfWord(Trim(word));
  return m == kWordAmphibole || m == kWordGarnet || m == kWordPlagioclase ? m : kNoPhase;
}

// The mineral a sheet is named for. A spreadsheet names the copies of a
// sheet "Hbl (2)", and people "Grt 2" or "Pl_3": the number does not change
// the mineral.
int SheetPhase(std::string_view name) {
  std::string_view n = Trim(name);
  const int phase = PhaseOf(n);
  if (phase != kNoPhase) return phase;
  if (!n.empty() && n.back() == ')') {
    const std::size_t open = n.rfind('(');
    if (open == std::string_view::npos || open + 2 >= n.size()) return kNoPhase;
    for (std::size_t k = open + 1; k + 1 < n.size(); ++k) {
      if (n[k] < '0' || n[k] > '9') return kNoPhase;
    }
    n = n.substr(0, open);
  } else {
    const std::size_t end = n.size();
    while (!n.empty() && n.back() >= '0' && n.back() <= '9') n.remove_suffix(1);
    if (n.size() == end) return kNoPhase;
  }
  while (!n.empty() && (n.back() == ' ' || n.back() == '_' || n.back() == '-')) n.remove_suffix(1);
  return PhaseOf(n);
}

// A header's name without blanks, underscores and hyphens, in lower case.
std::string Squeezed(std::string_view text) {
  std::string out;
  for (char c : Lower(text)) {
    if (c != ' ' && c != '_' && c != '-' && c != '\t') out.push_back(c);
  }
  return out;
}

enum class Role {
  kIgnored, kOxide, kTotalIron, kOxideSd, kTotalIronSd, kSample, kGroup, kPhase, kPosition
};

struct ColumnRole {
  Role role = Role::kIgnored;
  int oxide = 0;           // OxideIndex for kOxide and kOxideSd
  int phase = kNoPhase;    // a wide table's suffix
  int samplePriority = 0;  // lower wins among sample columns
  bool domain = false;     // a group column named Domain: positions when its values are
};

// The priority of the Comment column among the sample columns.
constexpr int kCommentPriority = 3;

// What follows an oxide's formula in a header: units and punctuation only.
bool IsDecoration(std::string_view rest) {
  std::string d;
  for (char c : Lower(rest)) {
    if (c != ' ' && c != '_' && c != '(' && c != ')' && c != '[' && c != ']' && c != '.' &&
        c != '-' && c != '/') {
      d.push_back(c);
    }
  }
  return d.empty() || d == "wt%" || d == "wt" || d == "mass%" || d == "mass" || d == "%" ||
         d == "pct" || d == "wtpct" || d == "weight%" || d == "wt%oxide" || d == "oxide";
}

// An sd's mark after an oxide's name ("_sd", " sd", " 1s", "(1s)"), taken
// off rest with the separators before it; false when rest has none.
bool TakeSdMark(std::string_view& rest) {
  std::string_view t = rest;
  while (!t.empty() && (t.front() == ' ' || t.front() == '_' || t.front() == '(' ||
                        t.front() == '-')) {
    t.remove_prefix(1);
  }
  for (std::string_view mark : {"sd", "1s"}) {
    if (t.substr(0, mark.size()) == mark &&
        (t.size() == mark.size() || !(t[mark.size()] >= 'a' && t[mark.size()] <= 'z'))) {
      t.remove_prefix(mark.size());
      rest = t;
      return true;
    }
  }
  return false;
}

ColumnRole Recognise(std::string_view header, const TableOptions& options) {
  ColumnRole r;
  const std::string_view h = Trim(header);
  const std::string lower = Lower(h);
  if (!options.phaseColumn.empty() && lower == Lower(Trim(options.phaseColumn))) {
    r.role = Role::kPhase;
    return r;
  }
  if (!options.sampleColumn.empty() && lower == Lower(Trim(options.sampleColumn))) {
    r.role = Role::kSample;
    return r;
  }
  // A wide table's suffix: "SiO2_Gt", "Sample_ID_Amp".
  std::string base = lower;
  const std::size_t cut = lower.find_last_of("_ ");
  if (cut != std::string::npos && cut > 0) {
    const int phase = PhaseOf(std::string_view(lower).substr(cut + 1));
    if (phase != kNoPhase) {
      r.phase = phase;
      base = lower.substr(0, cut);
    }
  }
  const std::string key = Squeezed(base);
  static const char* const kSampleNames[] = {"sample", "sampleid", "samplename", "comment",
                                             "name"};
  for (int k = 0; k < 5; ++k) {
    if (key == kSampleNames[k]) {
      r.role = Role::kSample;
      r.samplePriority = k;
      return r;
    }
  }
  if (key == "group" || key == "domain") {
    r.role = Role::kGroup;
    r.domain = key == "domain";
    return r;
  }
  if (r.phase == kNoPhase && (key == "position" || key == "pos" || key == "zone" ||
                              key == "location" || key == "spottype" || key == "texture")) {
    r.role = Role::kPosition;
    return r;
  }
  if (r.phase == kNoPhase && (key == "phase" || key == "mineral" || key == "min")) {
    r.role = Role::kPhase;
    return r;
  }
  // An oxide's sd: "±SiO2", "+/-SiO2" (or "SiO2 sd", "SiO2_sd", "SiO2 1s",
  // below).
  bool sd = false;
  for (std::string_view mark : {std::string_view("\xC2\xB1"), std::string_view("+/-")}) {
    if (base.compare(0, mark.size(), mark) == 0) {
      sd = true;
      base.erase(0, mark.size());
      base.erase(0, std::min(base.size(), base.find_first_not_of(' ')));
    }
  }
  // Fe2O3 before FeO, whose name is not a prefix of it but whose decorations
  // are looser (FeOt, FeO*).
  static const std::pair<const char*, int> kFormulas[] = {
      {"fe2o3", Fe2O3}, {"cr2o3", Cr2O3}, {"al2o3", Al2O3}, {"na2o", Na2O}, {"sio2", SiO2},
      {"tio2", TiO2},   {"mno", MnO},     {"mgo", MgO},     {"cao", CaO},   {"k2o", K2O},
      {"feo", FeO}};
  for (const auto& [formula, index] : kFormulas) {
    const std::string_view f = formula;
    if (base.compare(0, f.size(), f) != 0) continue;
    std::string_view rest = std::string_view(base).substr(f.size());
    bool total = false;
    bool sdHere = sd;
    if (index == FeO) {
      std::string_view t = rest;
      while (!t.empty() && (t.front() == ' ' || t.front() == '_' || t.front() == '(')) {
        t.remove_prefix(1);
      }
      auto startsWith = [&t](std::string_view p) { return t.substr(0, p.size()) == p; };
      if (startsWith("total")) {
        total = true, t.remove_prefix(5);
      } else if (startsWith("tot")) {
        total = true, t.remove_prefix(3);
      } else if (startsWith("*")) {
        total = true, t.remove_prefix(1);
      } else if (startsWith("t") && (t.size() == 1 || !(t[1] >= 'a' && t[1] <= 'z'))) {
        total = true, t.remove_prefix(1);
      }
      if (total) rest = t;
    }
    if (!sdHere) sdHere = TakeSdMark(rest);
    if (!IsDecoration(rest)) break;
    r.role = total ? (sdHere ? Role::kTotalIronSd : Role::kTotalIron)
                   : (sdHere ? Role::kOxideSd : Role::kOxide);
    r.oxide = index;
    return r;
  }
  r.role = Role::kIgnored;
  r.phase = kNoPhase;
  return r;
}

// The columns of one phase: -1 where the table has none.
struct PhaseColumns {
  int oxide[kOxideCount + 1];
  int totalIron = -1;
  int oxideSd[kOxideCount + 1];  // an oxide's sd (weight per cent), read for amphibole
  int totalIronSd = -1;
  int sample = -1, samplePriority = 99;
  int group = -1;
  IronRule iron = IronRule::kAsGiven;
  PhaseColumns() {
    for (int& c : oxide) c = -1;
    for (int& c : oxideSd) c = -1;
  }
  bool AnySd() const {
    for (int i = 1; i <= kOxideCount; ++i) {
      if (oxideSd[i] >= 0) return true;
    }
    return totalIronSd >= 0;
  }
  bool Any() const {
    for (int i = 1; i <= kOxideCount; ++i) {
      if (oxide[i] >= 0) return true;
    }
    return totalIron >= 0;
  }
};

bool IsNotDetected(std::string_view cell) {
  if (cell.empty() || cell[0] == '<') return true;
  const std::string w = Lower(cell);
  return w == "n.d." || w == "nd" || w == "n.d" || w == "bdl" || w == "b.d.l." ||
         w == "b.d.l" || w == "-" || w == "--" || w == "n/a" || w == "na";
}

// The rows of a garnet or plagioclase composition for the results table:
// "4-6;9". A list longer than kRowRangesLimit characters is written as its
// count and span ("5000 rows from 4 to 19996"), so that the table stays
// proportionate to its input when the spots of the samples interleave.
constexpr std::size_t kRowRangesLimit = 200;

std::string RowRanges(const std::vector<std::int32_t>& rows) {
  std::string out;
  std::size_t k = 0;
  while (k < rows.size()) {
    std::size_t j = k;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    if (!out.empty()) out += ';';
    out += std::to_string(rows[k]);
    if (j > k) {
      out += '-';
      out += std::to_string(rows[j]);
    }
    k = j + 1;
    if (out.size() > kRowRangesLimit) {
      const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
      return std::to_string(rows.size()) + " rows from " + std::to_string(*low) + " to " +
             std::to_string(*high);
    }
  }
  return out;
}

std::string Figure(double x, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, x);
  return text;
}

// A value as it reads back: 12.5, -0.02.
std::string Shortest(double x) {
  char text[40];
  const auto r = ToChars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

// Collects the spots of one table (all its sheets) while the rows arrive.
class Converter : public RowSink {
 public:
  // Looked at every row: a set flag ends the reading (RunCancelled).
  void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  Converter(const std::string& path, const TableOptions& options, const NoticeReceiver& notices,
            TableAnalyses& out)
      : path_(path), options_(options), notices_(notices), out_(out) {
    if (!options.commentPattern.empty()) {
      try {
        pattern_ = std::make_unique<CommentPattern>(options.commentPattern);
      } catch (const std::invalid_argument& e) {
        throw MakeIoError(kInvalidInput)
            .SetFile(path)
            .SetDetail("--comment-pattern " + Quoted(options.commentPattern) + ": " + e.what());
      }
    }
  }

  // A new sheet (or the CSV file): its fixed phase, or kNoPhase.
  void StartSheet(const std::string& sheetName, int fixedPhase, char separator) {
    sheet_ = sheetName;
    fixedPhase_ = fixedPhase;
    separator_ = separator;
    headerSeen_ = false;
  }

  void Separator(char separator) override { separator_ = separator; }

  void Row(long row, std::vector<std::string>& cells) override {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) throw RunCancelled();
    row_ = row;
    if (row > std::numeric_limits<std::int32_t>::max()) {
      throw MakeIoError(kInvalidInput)
          .SetFile(path_)
          .SetTablePlace(row, Place(row, -1))
          .SetDetail("row " + std::to_string(row) + " is past the last row a table can have (" +
                     std::to_string(std::numeric_limits<std::int32_t>::max()) + ")");
    }
    if (!headerSeen_) {
      for (const auto& [column, detail] : missing_) {
        throw MakeIoError(kInvalidInput)
            .SetFile(path_)
            .SetTablePlace(row, Place(row, -1))
            .SetDetail("the header's " + detail);
      }
      Header(row, cells);
      headerSeen_ = true;
      return;
    }
    if (wide_) {
      WideRow(row, cells);
    } else {
      LongRow(row, cells);
    }
    missing_.clear();
  }

  // Past the header's cells nothing is read.
  std::size_t Columns() const override {
    return headerSeen_ ? headers_.size() : static_cast<std::size_t>(-1);
  }

  // A cell without a value is an error when it is read, never a 0.
  bool CellWithoutValue(std::size_t column, const std::string& detail) override {
    missing_.emplace_back(column, detail);
    return true;
  }

  void Finish();

 private:
  std::string Place(long row, int column) const {
    std::string place;
    if (!sheet_.empty()) place = "sheet " + sheet_ + ", ";
    place += "row " + std::to_string(row);
    if (column >= 0) {
      place += ", column ";
      place += std::string(Trim(headers_[column]));
    }
    return place;
  }
  IoError CellError(long row, int column, const std::string& detail) const {
    IoError e = MakeIoError(kInvalidInput);
    e.SetFile(path_).SetTablePlace(row, Place(row, column)).SetDetail(detail);
    if (column >= 0) e.SetTableColumn(column + 1, std::string(Trim(headers_[column])));
    return e;
  }
  void Notify(long line, const std::string& text, bool info = false) {
    if (notices_) {
      Notice n;
      n.line = line;
      // Headers, sheets and samples are the user's text: control
      // characters as \xNN.
      n.text = Printable(sheet_.empty() ? text : "sheet " + sheet_ + ": " + text);
      n.kind = info ? NoticeKind::kInfo : NoticeKind::kWarning;
      notices_(n);
    }
  }

  void Header(long row, const std::vector<std::string>& cells);
  void LongRow(long row, const std::vector<std::string>& cells);
  // A row of a mineral that takes no part, counted for one notice.
  void CountOtherMineral(std::string_view word);
  // A Domain column whose values are all positions ("garnet rim", "matrix")
  // gives the spots' positions, not groups.
  void DomainAsPositions();
  // A comment read by --comment-pattern, or else by its words.
  bool ReadCommentText(std::string_view comment, CommentReading& reading) const {
    return pattern_ ? pattern_->Read(comment, reading) : ReadComment(comment, reading);
  }
  void WideRow(long row, const std::vector<std::string>& cells);
  // Reads a spot of the phase from the columns cs; false when every oxide
  // cell is empty (a wide row without that mineral).
  bool ReadSpot(long row, const std::vector<std::string>& cells, int phase,
                const PhaseColumns& cs, TableAnalyses::Spot& spot, bool optional);
  // The number in a cell (a decimal comma read where the separator allows
  // it); false, with value 0, for an empty or not-detected cell.
  bool ReadCell(long row, const std::vector<std::string>& cells, int col, double& value);
  // An amphibole spot's sds from the sd columns cs has (weight per cent;
  // not-a-number where none is given); false when none is given.
  bool ReadSds(long row, const std::vector<std::string>& cells, const PhaseColumns& cs,
               std::array<double, kOxideCount>& sd);
  // Keeps the sds of the amphibole spot about to be added, when it has any.
  void KeepSds(long row, const std::vector<std::string>& cells, const PhaseColumns& cs) {
    std::array<double, kOxideCount> sd;
    if (cs.AnySd() && ReadSds(row, cells, cs, sd)) {
      out_.amphiboleSds_.emplace_back(static_cast<std::uint32_t>(spots_[kAmphibole].size()), sd);
    }
  }
  void CheckRequired(long row, int phase, const PhaseColumns& cs);
  void Sanity(long row, int phase, const TableAnalyses::Spot& spot);
  std::uint32_t UnitOf(const std::string& sample, const std::string& group);
  // 'sample "GH-12" group "rim"' for a notice.
  std::string UnitName(std::size_t unit) const {
    const TableAnalyses::Unit& u = out_.units_[unit];
    std::string name = "sample " + Quoted(u.sample);
    if (!u.group.empty()) name += " group " + Quoted(u.group);
    return name;
  }
  const std::string& Cell(const std::vector<std::string>& cells, int column) const {
    static const std::string empty;
    if (column < 0) return empty;
    for (const auto& [c, detail] : missing_) {
      if (c == static_cast<std::size_t>(column)) throw CellError(row_, column, detail);
    }
    return static_cast<std::size_t>(column) < cells.size() ? cells[column] : empty;
  }

  const std::string& path_;
  const TableOptions& options_;
  const std::atomic<bool>* cancel_ = nullptr;
  const NoticeReceiver& notices_;
  TableAnalyses& out_;

  std::string sheet_;
  int fixedPhase_ = kNoPhase;
  char separator_ = ',';
  bool headerSeen_ = false;
  bool wide_ = false;
  bool anyWide_ = false;
  std::vector<std::string> headers_;
  PhaseColumns plain_;       // the columns without a phase suffix
  PhaseColumns phases_[3];   // a wide table's columns of each phase
  int phaseColumn_ = -1;
  int positionColumn_ = -1;  // Position, Zone, Location ...
  int commentColumn_ = -1;   // Comment, as one of the sample columns
  bool domain_ = false;      // the group column is named Domain
  bool anyDomain_ = false;   // on any sheet
  enum class CommentMode {
    kNone,
    kMineralAndSample,  // no phase column: the comment gives mineral, sample, position
    kSampleWhereNamed,  // the comment is the sample, unless it names the mineral too
  } comments_ = CommentMode::kNone;
  std::unique_ptr<CommentPattern> pattern_;
  std::vector<std::string> shownComments_;  // the first comments read, for the notice
  std::vector<long> unreadComments_;        // rows whose comment names no mineral
  bool required_[3] = {};    // the required columns were checked for the phase
  std::unordered_map<std::string, std::uint32_t> units_;
  std::string key_;
  std::string number_;       // a cell's text with its decimal comma made a point
  long row_ = 0;             // the row being read
  // The current row's cells that hold no value, and why.
  std::vector<std::pair<std::size_t, std::string>> missing_;

 public:
  // Deques: a large table grows without copying what was read.
  std::deque<TableAnalyses::Spot> spots_[3];
  long notDetected_ = 0;
  long otherMinerals_ = 0;
  std::string otherNames_;
};

void Converter::Header(long row, const std::vector<std::string>& cells) {
  headers_ = cells;
  plain_ = PhaseColumns();
  for (PhaseColumns& p : phases_) p = PhaseColumns();
  phaseColumn_ = -1;
  positionColumn_ = -1;
  commentColumn_ = -1;
  domain_ = false;
  for (bool& r : required_) r = false;
  // Each named column is used or ignored, with a word on why where that is
  // not plain from its name.
  enum : char { kUnnamed, kUsed, kIgnoredColumn };
  std::vector<char> part(cells.size(), kUnnamed);
  std::vector<std::string> why(cells.size());
  std::vector<PhaseColumns*> sampleOf(cells.size(), nullptr);
  const auto name = [&cells](int column) { return std::string(Trim(cells[column])); };
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const int col = static_cast<int>(c);
    if (Trim(cells[c]).empty()) continue;
    ColumnRole r = Recognise(name(col), options_);
    if (fixedPhase_ != kNoPhase && r.phase != kNoPhase) {
      // A sheet of one mineral whose columns carry its suffix ("SiO2_Amp"
      // on a sheet Hbl) is that mineral's plain columns; another mineral's
      // column there is not read.
      if (r.phase != fixedPhase_) {
        part[c] = kIgnoredColumn;
        why[c] = std::string("a ") + kPhaseNames[r.phase] + " column on a sheet of " +
                 kPhaseNames[fixedPhase_];
        continue;
      }
      r.phase = kNoPhase;
    }
    PhaseColumns& cs = r.phase == kNoPhase ? plain_ : phases_[r.phase];
    bool taken = true;
    switch (r.role) {
      case Role::kOxide:
        if (cs.oxide[r.oxide] >= 0) taken = false;
        else cs.oxide[r.oxide] = col;
        break;
      case Role::kTotalIron:
        if (cs.totalIron >= 0) taken = false;
        else cs.totalIron = col;
        break;
      case Role::kOxideSd:
        if (cs.oxideSd[r.oxide] >= 0) taken = false;
        else cs.oxideSd[r.oxide] = col;
        break;
      case Role::kTotalIronSd:
        if (cs.totalIronSd >= 0) taken = false;
        else cs.totalIronSd = col;
        break;
      case Role::kSample:
        sampleOf[c] = &cs;
        if (r.samplePriority < cs.samplePriority) {
          cs.sample = col;
          cs.samplePriority = r.samplePriority;
        }
        break;
      case Role::kGroup:
        if (cs.group >= 0) taken = false;
        else cs.group = col;
        break;
      case Role::kPhase:
        if (phaseColumn_ >= 0) taken = false;
        else phaseColumn_ = col;
        break;
      case Role::kPosition:
        if (positionColumn_ >= 0) taken = false;
        else positionColumn_ = col;
        break;
      case Role::kIgnored: taken = false; break;
    }
    if (r.role == Role::kGroup && taken && r.phase == kNoPhase) {
      domain_ = r.domain;
      anyDomain_ = anyDomain_ || r.domain;
    }
    if (r.role == Role::kSample && r.samplePriority == kCommentPriority && r.phase == kNoPhase) {
      commentColumn_ = col;
    }
    part[c] = taken ? kUsed : kIgnoredColumn;
  }
  // Of several sample columns (Sample and Comment) one is the sample.
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (sampleOf[c] != nullptr && sampleOf[c]->sample != static_cast<int>(c)) {
      part[c] = kIgnoredColumn;
      why[c] = "the sample is read from " + name(sampleOf[c]->sample);
    }
  }
  // Iron: never counted twice (docs/import.md, "Iron").
  for (PhaseColumns* cs : {&plain_, &phases_[0], &phases_[1], &phases_[2]}) {
    cs->iron = ChooseIronRule(cs->oxide[FeO] >= 0, cs->oxide[Fe2O3] >= 0, cs->totalIron >= 0);
    if (cs->iron == IronRule::kTotalIgnored) {
      part[cs->totalIron] = kIgnoredColumn;
      why[cs->totalIron] = cs->oxide[Fe2O3] >= 0
                               ? name(cs->oxide[FeO]) + " and " + name(cs->oxide[Fe2O3]) + " are given"
                               : name(cs->oxide[FeO]) + " is given";
    } else if (cs->iron == IronRule::kTotalLessFerric) {
      why[cs->totalIron] = "FeO = " + name(cs->totalIron) + " - " +
                           Figure(FerricAsFerrous(OxideTable()), 4) + " x " +
                           name(cs->oxide[Fe2O3]);
    }
  }
  wide_ = phases_[0].Any() || phases_[1].Any() || phases_[2].Any();
  anyWide_ = anyWide_ || wide_;
  // A raw export: the mineral (and the sample and position) from the
  // comment when there is no phase column; the sample from the comment when
  // it is the only sample column and names the mineral too.
  comments_ = CommentMode::kNone;
  if (!wide_ && fixedPhase_ == kNoPhase && phaseColumn_ < 0 && commentColumn_ >= 0) {
    comments_ = CommentMode::kMineralAndSample;
    part[commentColumn_] = kUsed;
    why[commentColumn_] = options_.commentPattern.empty()
                              ? "read for the sample, mineral and position"
                              : "read by --comment-pattern";
  } else if (!wide_ && commentColumn_ >= 0 && plain_.sample == commentColumn_) {
    comments_ = CommentMode::kSampleWhereNamed;
  }
  // Sds are read for amphibole spots, from the columns their oxides are read
  // from.
  const auto dropSds = [&](PhaseColumns& cs, const std::string& reason) {
    for (int* col : {&cs.oxideSd[1], &cs.oxideSd[2], &cs.oxideSd[3], &cs.oxideSd[4],
                     &cs.oxideSd[5], &cs.oxideSd[6], &cs.oxideSd[7], &cs.oxideSd[8],
                     &cs.oxideSd[9], &cs.oxideSd[10], &cs.oxideSd[11], &cs.totalIronSd}) {
      if (*col < 0) continue;
      part[*col] = kIgnoredColumn;
      why[*col] = reason;
      *col = -1;
    }
  };
  if (wide_) {
    dropSds(plain_, "a wide table's sds are read with the suffix _Amp");
    dropSds(phases_[kGarnet], "sds are read for amphibole only");
    dropSds(phases_[kPlagioclase], "sds are read for amphibole only");
  } else if (fixedPhase_ == kGarnet || fixedPhase_ == kPlagioclase) {
    dropSds(plain_, "sds are read for amphibole only");
  }
  for (PhaseColumns* cs : {&plain_, &phases_[0]}) {
    const bool fromTotal =
        cs->iron == IronRule::kTotalAsFeO || cs->iron == IronRule::kTotalLessFerric;
    int& unused = fromTotal ? cs->oxideSd[FeO] : cs->totalIronSd;
    if (unused >= 0) {
      part[unused] = kIgnoredColumn;
      why[unused] = fromTotal ? "FeO is read from " + name(cs->totalIron)
                              : "total iron is not read";
      unused = -1;
    }
  }
  std::string used, ignored;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (part[c] == kUnnamed) continue;
    std::string& list = part[c] == kUsed ? used : ignored;
    if (!list.empty()) list += ", ";
    list += name(static_cast<int>(c));
    if (!why[c].empty()) list += " (" + why[c] + ")";
  }
  Notify(0, "columns used: " + (used.empty() ? std::string("none") : used) +
                "; ignored: " + (ignored.empty() ? std::string("none") : ignored),
         true);
  if (wide_) return;
  if (comments_ == CommentMode::kMineralAndSample) return;
  if (fixedPhase_ == kNoPhase && phaseColumn_ < 0) {
    throw MakeIoError(kInvalidInput)
        .SetFile(path_)
        .SetTablePlace(row, Place(row, -1))
        .SetDetail("the header has no phase column (Phase, Mineral or Min; --phase-column names "
                   "another), no Comment column naming the minerals, and no columns such as "
                   "SiO2_Amp, SiO2_Gt, SiO2_Plag");
  }
  if (plain_.sample < 0) {
    throw MakeIoError(kInvalidInput)
        .SetFile(path_)
        .SetTablePlace(row, Place(row, -1))
        .SetDetail("the header has no sample column (Sample, Sample_ID, Sample ID, Comment or "
                   "Name; --sample-column names another)");
  }
}

void Converter::CheckRequired(long row, int phase, const PhaseColumns& cs) {
  if (required_[phase]) return;
  required_[phase] = true;
  static const std::vector<int> kRequired[3] = {{SiO2, Al2O3, FeO, MgO, CaO, Na2O},
                                                {SiO2, Al2O3, FeO, MgO, CaO},
                                                {CaO, Na2O}};
  for (int i : kRequired[phase]) {
    const bool present = i == FeO ? cs.oxide[FeO] >= 0 || cs.totalIron >= 0 : cs.oxide[i] >= 0;
    if (!present) {
      std::string detail = kPhaseNames[phase];
      detail += " analyses need ";
      detail += i == FeO ? std::string("total iron (FeO, FeOt, FeO*)") : OxideName(i);
      detail += ", and the table has no such column";
      if (wide_) detail += std::string(" (with the suffix _") + (phase == 0 ? "Amp" : phase == 1 ? "Gt" : "Plag") + ")";
      throw MakeIoError(kInvalidInput).SetFile(path_).SetTablePlace(row, Place(row, -1)).SetDetail(detail);
    }
  }
}

bool Converter::ReadCell(long row, const std::vector<std::string>& cells, int col,
                         double& value) {
  value = 0;
  const std::string_view cell = Trim(Cell(cells, col));
  if (IsNotDetected(cell)) return false;
  std::string_view text = cell;
  if (separator_ != ',' && cell.find(',') != std::string_view::npos &&
      cell.find('.') == std::string_view::npos) {
    number_.assign(cell);
    for (char& c : number_) {
      if (c == ',') c = '.';
    }
    text = number_;
  }
  if (!ParseNumber(text, value)) {
    std::string detail = Quoted(cell.substr(0, 40));
    detail += " is not a number";
    if (separator_ == ',' && cell.find(',') != std::string_view::npos) {
      detail += " (a decimal comma, which a comma-separated file cannot hold)";
    }
    throw CellError(row, col, detail);
  }
  return true;
}

bool Converter::ReadSpot(long row, const std::vector<std::string>& cells, int phase,
                         const PhaseColumns& cs, TableAnalyses::Spot& spot, bool optional) {
  long empty = 0, present = 0;
  const bool fromTotal =
      cs.iron == IronRule::kTotalAsFeO || cs.iron == IronRule::kTotalLessFerric;
  double total = 0;
  // The eleven oxides, then the total iron when the iron comes from it.
  for (int i = 1; i <= kOxideCount + 1; ++i) {
    const int col = i <= kOxideCount ? cs.oxide[i] : fromTotal ? cs.totalIron : -1;
    double& slot = i <= kOxideCount ? spot.oxides[i - 1] : total;
    slot = 0;
    if (col < 0) continue;
    ++present;
    if (!ReadCell(row, cells, col, slot)) ++empty;
  }
  if (optional && empty == present) return false;
  CheckRequired(row, phase, cs);
  if (fromTotal) {
    const double fe2o3 = spot.oxides[Fe2O3 - 1];
    const double feo = FerrousIron(cs.iron, spot.oxides[FeO - 1], fe2o3, total);
    if (feo < 0) {
      throw CellError(row, cs.totalIron,
                      "FeO from total iron is negative (" + Shortest(total) + " - " +
                          Figure(FerricAsFerrous(OxideTable()), 4) + " x " + Shortest(fe2o3) +
                          " Fe2O3 = " + Figure(feo, 3) +
                          "): the Fe2O3 holds more iron than the total");
    }
    spot.oxides[FeO - 1] = feo;
  }
  notDetected_ += empty;
  return true;
}

bool Converter::ReadSds(long row, const std::vector<std::string>& cells, const PhaseColumns& cs,
                        std::array<double, kOxideCount>& sd) {
  const bool fromTotal =
      cs.iron == IronRule::kTotalAsFeO || cs.iron == IronRule::kTotalLessFerric;
  bool any = false;
  for (int i = 1; i <= kOxideCount; ++i) {
    // FeO's sd is that of the column the FeO is read from.
    const int col = i == FeO && fromTotal ? cs.totalIronSd : cs.oxideSd[i];
    double value = 0;
    sd[i - 1] = std::numeric_limits<double>::quiet_NaN();  // not given: the error model
    if (col < 0 || !ReadCell(row, cells, col, value)) continue;
    const std::string wrong = OxideSdProblem(value);
    if (!wrong.empty()) throw CellError(row, col, wrong);
    sd[i - 1] = value;
    any = true;
  }
  return any;
}

void Converter::Sanity(long row, int phase, const TableAnalyses::Spot& spot) {
  Vector20 wt;
  for (int i = 1; i <= kOxideCount; ++i) wt[i] = spot.oxides[i - 1];
  std::string problems;
  for (int i = 1; i <= kOxideCount; ++i) {
    if (wt[i] < 0) {
      problems += (problems.empty() ? "" : "; ") + OxideName(i) + " " + Shortest(wt[i]) +
                  " wt% is negative";
    }
  }
  const double total = OxideTotal(wt);
  const double low = phase == kAmphibole ? 94 : 96, high = phase == kAmphibole ? 100 : 102;
  if (!(total >= low && total <= high)) {
    problems += (problems.empty() ? "" : "; ") + std::string("oxide total ") + Figure(total, 2) + " wt% outside " + Figure(low, 0) + "-" +
                Figure(high, 0);
  }
  if (phase == kGarnet) {
    const double sum =
        RecalculateGarnet(OxideTable(), wt, GarnetFerric::kNone, GarnetMn::kDilute).cationSum;
    if (!(sum >= 7.9 && sum <= 8.1)) {
      problems += (problems.empty() ? "" : "; ") + std::string("cations on 12 oxygens ") +
                  Figure(sum, 3) + " outside 7.9-8.1";
    }
  } else if (phase == kPlagioclase) {
    const double siAl = RecalculatePlagioclase(OxideTable(), wt).siAl;
    if (!(siAl >= 3.9 && siAl <= 4.1)) {
      problems += (problems.empty() ? "" : "; ") + std::string("Si + Al on 8 oxygens ") +
                  Figure(siAl, 3) + " outside 3.9-4.1";
    }
  }
  if (!problems.empty()) {
    Notify(row, std::string("row ") + std::to_string(row) + " (" + kPhaseNames[phase] +
                    "): " + problems);
  }
}

std::uint32_t Converter::UnitOf(const std::string& sample, const std::string& group) {
  key_ = sample;
  key_ += '\x1f';
  key_ += group;
  auto [it, added] = units_.try_emplace(key_, static_cast<std::uint32_t>(out_.units_.size()));
  if (added) out_.units_.push_back({sample, group});
  return it->second;
}

void Converter::LongRow(long row, const std::vector<std::string>& cells) {
  int phase = fixedPhase_;
  std::string sample;
  SpotPosition position = SpotPosition::kUnknown;
  if (comments_ == CommentMode::kMineralAndSample) {
    // A raw export: the mineral, the sample and the position from the comment.
    const std::string_view comment = Trim(Cell(cells, commentColumn_));
    CommentReading reading;
    if (!ReadCommentText(comment, reading)) {
      unreadComments_.push_back(row);
      return;
    }
    if (shownComments_.size() < 3) {
      shownComments_.push_back(Quoted(comment) + " -> " +
                               (reading.sample.empty() ? std::string("(no sample)")
                                                       : Quoted(reading.sample)) +
                               ", " + (reading.mineral < 3 ? kPhaseNames[reading.mineral]
                                                           : "another mineral") +
                               (reading.position != SpotPosition::kUnknown
                                    ? std::string(", ") + PositionName(reading.position)
                                    : std::string()));
    }
    if (reading.mineral == kWordOtherMineral) {
      CountOtherMineral(reading.word);
      return;
    }
    phase = reading.mineral;
    sample = reading.sample;
    position = reading.position;
    if (sample.empty()) {
      throw CellError(row, commentColumn_,
                      "the comment " + Quoted(comment) + " has no sample before its mineral");
    }
  } else {
    if (phase == kNoPhase) {
      const std::string_view word = Trim(Cell(cells, phaseColumn_));
      if (word.empty()) throw CellError(row, phaseColumn_, "the phase is empty");
      phase = PhaseOf(word);
      if (phase == kNoPhase) {
        CountOtherMineral(word);
        return;
      }
    }
    const std::string_view sampleCell = Trim(Cell(cells, plain_.sample));
    sample = std::string(sampleCell);
    if (comments_ == CommentMode::kSampleWhereNamed) {
      // "GH12 grt rim 3" in the comment beside a phase column: the sample is
      // what stands before the mineral; a comment naming none stays whole.
      CommentReading reading;
      if (ReadCommentText(sampleCell, reading) && !reading.sample.empty()) {
        sample = reading.sample;
        position = reading.position;
      }
    }
    if (sample.empty()) throw CellError(row, plain_.sample, "the sample is empty");
  }
  if (positionColumn_ >= 0) {
    position = PositionInText(Trim(Cell(cells, positionColumn_)));
  } else if (position == SpotPosition::kUnknown && commentColumn_ >= 0 &&
             comments_ == CommentMode::kNone) {
    position = PositionInText(Trim(Cell(cells, commentColumn_)));
  }
  const std::string group(Trim(Cell(cells, plain_.group)));
  TableAnalyses::Spot spot;
  ReadSpot(row, cells, phase, plain_, spot, false);
  spot.unit = UnitOf(sample, group);
  spot.row = static_cast<std::int32_t>(row);
  spot.line = static_cast<std::int32_t>(row);
  spot.position = static_cast<std::uint8_t>(position);
  Sanity(row, phase, spot);
  if (phase == kAmphibole) KeepSds(row, cells, plain_);
  spots_[phase].push_back(spot);
}

namespace {

// A Domain cell that names a position and nothing else than minerals and
// positions: "garnet rim", "Matrix", "grt_core".
bool IsPositionText(std::string_view text) {
  if (PositionInText(text) == SpotPosition::kUnknown) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '-' ||
                               text[i] == '_')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '-' &&
           text[i] != '_') {
      ++i;
    }
    if (i == start) break;
    const std::string_view word = text.substr(start, i - start);
    if (PositionOfWord(word) == SpotPosition::kUnknown && MineralOfWord(word) == kWordNoMineral) {
      return false;
    }
  }
  return true;
}

}  // namespace

void Converter::DomainAsPositions() {
  if (!anyDomain_ || anyWide_) return;
  bool any = false;
  for (const TableAnalyses::Unit& u : out_.units_) {
    if (u.group.empty()) continue;
    if (!IsPositionText(u.group)) return;
    any = true;
  }
  if (!any) return;
  // Each sample's spots together; the domain's position stays with each spot.
  std::vector<TableAnalyses::Unit> units;
  std::unordered_map<std::string, std::uint32_t> bySample;
  std::vector<std::uint32_t> newUnit(out_.units_.size());
  std::vector<SpotPosition> position(out_.units_.size());
  for (std::size_t k = 0; k < out_.units_.size(); ++k) {
    const TableAnalyses::Unit& u = out_.units_[k];
    auto [it, added] = bySample.try_emplace(u.sample, static_cast<std::uint32_t>(units.size()));
    if (added) units.push_back({u.sample, std::string()});
    newUnit[k] = it->second;
    position[k] = PositionInText(u.group);
  }
  for (auto& spots : spots_) {
    for (TableAnalyses::Spot& spot : spots) {
      if (spot.position == static_cast<std::uint8_t>(SpotPosition::kUnknown)) {
        spot.position = static_cast<std::uint8_t>(position[spot.unit]);
      }
      spot.unit = newUnit[spot.unit];
    }
  }
  out_.units_ = std::move(units);
  Notify(0, "the Domain column holds positions (such as garnet rim, matrix), not groups: the "
            "spots of a sample are paired across its domains",
         true);
}

void Converter::CountOtherMineral(std::string_view word) {
  ++otherMinerals_;
  const std::string w(word);
  if (otherNames_.size() < 80 &&
      (", " + otherNames_ + ",").find(", " + w + ",") == std::string::npos) {
    otherNames_ += (otherNames_.empty() ? "" : ", ") + w;
  }
}

void Converter::WideRow(long row, const std::vector<std::string>& cells) {
  for (int phase = 0; phase < 3; ++phase) {
    const PhaseColumns& cs = phases_[phase];
    if (!cs.Any()) continue;
    TableAnalyses::Spot spot;
    if (!ReadSpot(row, cells, phase, cs, spot, true)) continue;
    // The sample of the phase's own column, else Sample_ID_Amp, else a plain one.
    int sampleCol = cs.sample >= 0 ? cs.sample : phases_[0].sample >= 0 ? phases_[0].sample : plain_.sample;
    int groupCol = cs.group >= 0 ? cs.group : phases_[0].group >= 0 ? phases_[0].group : plain_.group;
    std::string sample(Trim(Cell(cells, sampleCol)));
    if (sample.empty()) sample = "row " + std::to_string(row);
    spot.unit = UnitOf(sample, std::string(Trim(Cell(cells, groupCol))));
    spot.row = static_cast<std::int32_t>(row);
    spot.line = static_cast<std::int32_t>(row);
    Sanity(row, phase, spot);
    if (phase == kAmphibole) KeepSds(row, cells, cs);
    spots_[phase].push_back(spot);
  }
}

// One garnet or plagioclase composition: the spots' oxides averaged, then
// recalculated.
TableAnalyses::Mineral Compose(int phase, const std::vector<const TableAnalyses::Spot*>& spots,
                               GarnetFerric ferric, GarnetMn mn) {
  Vector20 wt;
  for (const TableAnalyses::Spot* s : spots) {
    for (int i = 1; i <= kOxideCount; ++i) wt[i] += s->oxides[i - 1];
  }
  std::vector<std::int32_t> rows;
  for (const TableAnalyses::Spot* s : spots) rows.push_back(s->row);
  if (spots.size() > 1) {
    for (int i = 1; i <= kOxideCount; ++i) wt[i] /= static_cast<double>(spots.size());
  }
  TableAnalyses::Mineral m;
  if (phase == kGarnet) {
    const GarnetFractions g = RecalculateGarnet(OxideTable(), wt, ferric, mn);
    m.x1 = g.xMg, m.x2 = g.xCa, m.x3 = g.xFe, m.x4 = g.xMn;
    m.alm = g.alm, m.prp = g.prp, m.grs = g.grs, m.sps = g.sps;
    for (int i = 1; i <= kOxideCount; ++i) m.cations[i - 1] = g.cations[i];
  } else {
    const PlagioclaseFractions p = RecalculatePlagioclase(OxideTable(), wt);
    m.x1 = p.xAb, m.x2 = p.xAn, m.x3 = p.xOr;
    for (int i = 1; i <= kOxideCount; ++i) m.cations[i - 1] = p.cations[i];
  }
  m.rows = RowRanges(rows);
  // The positions of the spots, when the table gives them: "gt rim row 14",
  // "gt rim mean of 4", "gt mean of 6 (4 rim, 2 core)".
  int count[6] = {};
  for (const TableAnalyses::Spot* s : spots) ++count[s->position < 6 ? s->position : 0];
  int kinds = 0, only = 0;
  for (int p = 1; p < 6; ++p) {
    if (count[p] > 0) ++kinds, only = p;
  }
  m.what = kPhaseShort[phase];
  if (kinds == 1 && count[0] == 0) {
    m.what += ' ';
    m.what += PositionName(static_cast<SpotPosition>(only));
  }
  if (spots.size() == 1) {
    m.what += " row " + std::to_string(rows[0]);
  } else {
    m.what += " mean of " + std::to_string(spots.size());
    if (kinds > 1) {
      std::string parts;
      for (int p = 1; p < 6; ++p) {
        if (count[p] == 0) continue;
        parts += (parts.empty() ? "" : ", ") + std::to_string(count[p]) + " " +
                 PositionName(static_cast<SpotPosition>(p));
      }
      m.what += " (" + parts + ")";
    }
  }
  return m;
}

// Whether any of a sample's garnet spots is marked rim.
bool AnyRim(const std::deque<TableAnalyses::Spot>& gt, const std::vector<std::uint32_t>& spots) {
  for (std::uint32_t k : spots) {
    if (gt[k].position == static_cast<std::uint8_t>(SpotPosition::kRim)) return true;
  }
  return false;
}

// Whether a spot's position is one the options take for its mineral's mean;
// garnet is the sample's choice with kAuto resolved.
bool Chosen(int phase, const TableAnalyses::Spot& spot, GarnetSpots garnet,
            const TableOptions& options) {
  const auto position = static_cast<SpotPosition>(spot.position);
  if (phase == kGarnet) {
    switch (garnet) {
      case GarnetSpots::kAuto:
      case GarnetSpots::kAll: return true;
      case GarnetSpots::kRim: return position == SpotPosition::kRim;
      case GarnetSpots::kCore: return position == SpotPosition::kCore;
    }
  } else if (phase == kPlagioclase) {
    switch (options.plagioclaseSpots) {
      case PlagioclaseSpots::kAll: return true;
      case PlagioclaseSpots::kMatrix: return position == SpotPosition::kMatrix;
      case PlagioclaseSpots::kInclusion: return position == SpotPosition::kInclusion;
    }
  }
  return true;
}

// Whether spots of two positions that a petrologist keeps apart are averaged
// together: garnet rim and core, plagioclase matrix and inclusion.
bool MixesPositions(int phase, const std::vector<const TableAnalyses::Spot*>& spots) {
  bool a = false, b = false;
  const SpotPosition first = phase == kGarnet ? SpotPosition::kRim : SpotPosition::kMatrix;
  const SpotPosition second = phase == kGarnet ? SpotPosition::kCore : SpotPosition::kInclusion;
  for (const TableAnalyses::Spot* s : spots) {
    a = a || s->position == static_cast<std::uint8_t>(first);
    b = b || s->position == static_cast<std::uint8_t>(second);
  }
  return a && b;
}

void Converter::Finish() {
  sheet_.clear();  // what follows is about the whole workbook
  if (!shownComments_.empty()) {
    std::string shown;
    for (const std::string& c : shownComments_) shown += (shown.empty() ? "" : "; ") + c;
    Notify(0, "comments read as sample, mineral and position: " + shown + " ...", true);
  }
  if (!unreadComments_.empty()) {
    std::string rows;
    const std::size_t shown = std::min<std::size_t>(unreadComments_.size(), 10);
    for (std::size_t k = 0; k < shown; ++k) {
      rows += (k == 0 ? "" : ", ") + std::to_string(unreadComments_[k]);
    }
    if (unreadComments_.size() > shown) {
      rows += " and " + std::to_string(unreadComments_.size() - shown) + " more";
    }
    throw MakeIoError(kInvalidInput)
        .SetFile(path_)
        .SetTablePlace(unreadComments_[0], "row " + std::to_string(unreadComments_[0]))
        .SetDetail("the comments of rows " + rows +
                   " name no mineral as a word of their own (grt, hbl, pl, ilm ...); "
                   "--comment-pattern reads other schemes");
  }
  DomainAsPositions();
  if (notDetected_ > 0) {
    Notify(0, std::to_string(notDetected_) +
                  (notDetected_ == 1 ? " oxide cell" : " oxide cells") +
                  " empty or not detected (n.d., bdl, <dl, -) read as 0");
  }
  if (otherMinerals_ > 0) {
    Notify(0, Counted(otherMinerals_, "row", "rows") + " of other minerals ignored (" + otherNames_ + ")");
  }
  if (spots_[0].empty() && spots_[1].empty() && spots_[2].empty()) {
    throw MakeIoError(kInvalidInput)
        .SetFile(path_)
        .SetDetail("the table has no amphibole, garnet or plagioclase rows");
  }
  if (spots_[kAmphibole].empty()) {
    // Every analysis starts from an amphibole: say what the table holds
    // instead, so that a sheet or phase word read wrongly can be found.
    std::string found = std::to_string(spots_[kGarnet].size()) + " garnet, " +
                        std::to_string(spots_[kPlagioclase].size()) + " plagioclase";
    if (otherMinerals_ > 0) found += ", " + std::to_string(otherMinerals_) + " of other minerals";
    throw MakeIoError(kInvalidInput)
        .SetFile(path_)
        .SetDetail("the table has no amphibole rows (" + found + ")");
  }
  Pairing pairing = options_.pairing;
  if (pairing == Pairing::kDefault) pairing = anyWide_ ? Pairing::kRow : Pairing::kMean;
  if (pairing == Pairing::kRow && !anyWide_) {
    throw MakeIoError(kInvalidInput)
        .SetFile(path_)
        .SetDetail("--pairing row pairs the minerals of one row of a wide table (SiO2_Amp, "
                   "SiO2_Gt, SiO2_Plag ...); this table has one row per spot");
  }
  const GarnetFerric ferric = options_.garnetFerric;
  const GarnetMn mn = options_.garnetMn;
  out_.amphiboles_ = std::move(spots_[kAmphibole]);
  const auto& amph = out_.amphiboles_;
  const auto& gt = spots_[kGarnet];
  const auto& pl = spots_[kPlagioclase];
  auto addPlan = [this](std::size_t a, std::size_t g, std::size_t p) {
    out_.plan_.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(g),
                          static_cast<std::uint32_t>(p)});
  };
  // The spots of each unit's sample result, each recalculated alone.
  out_.unitSpots_.assign(out_.units_.size(), {});
  // With their oxides summed in the order Compose sums them, so that the
  // sample's mean of a unit's spots is the mean that --pairing mean pairs.
  auto addSpots = [&](std::size_t unit, const TableAnalyses::Mineral* garnet,
                      const TableAnalyses::Spot* garnetSpot,
                      const TableAnalyses::Mineral* plagioclase,
                      const TableAnalyses::Spot* plagioclaseSpot) {
    TableAnalyses::UnitSpots& spots = out_.unitSpots_[unit];
    spots.garnetFerric = ferric;
    spots.garnetMn = mn;
    const auto add = [](MineralOxideSum& sum, const TableAnalyses::Spot& spot) {
      for (int k = 0; k < kOxideCount; ++k) sum.sum[k] += spot.oxides[k];
      ++sum.count;
    };
    if (garnet != nullptr) {
      spots.garnets.push_back({garnet->x1, garnet->x2, garnet->x3});
      add(spots.garnetOxides, *garnetSpot);
    }
    if (plagioclase != nullptr) {
      spots.plagioclases.push_back(plagioclase->x1);
      add(spots.plagioclaseOxides, *plagioclaseSpot);
    }
  };

  if (pairing == Pairing::kRow) {
    // Spots of one wide row follow each other in the order amphibole, garnet,
    // plagioclase within their vectors, each sorted by row. A wide table is
    // one sheet: on a sheet named for a mineral the suffixed columns are
    // that mineral's own, so no row is paired across sheets.
    std::size_t g = 0, p = 0;
    for (std::size_t a = 0; a < amph.size(); ++a) {
      const std::int32_t line = amph[a].line;
      while (g < gt.size() && gt[g].line < line) ++g;
      while (p < pl.size() && pl[p].line < line) ++p;
      const bool haveG = g < gt.size() && gt[g].line == line;
      const bool haveP = p < pl.size() && pl[p].line == line;
      const long row = amph[a].row;
      if (!haveG || !haveP) {
        Notify(row, "row " + std::to_string(row) + ": amphibole without " +
                        (!haveG ? "garnet" : "plagioclase") + " in its row; skipped");
        continue;
      }
      // A row whose minerals name different samples pairs nothing.
      if (gt[g].unit != amph[a].unit || pl[p].unit != amph[a].unit) {
        const bool garnet = gt[g].unit != amph[a].unit;
        Notify(row, "row " + std::to_string(row) + ": the amphibole is of " +
                        UnitName(amph[a].unit) + ", the " + (garnet ? "garnet" : "plagioclase") +
                        " of " + UnitName(garnet ? gt[g].unit : pl[p].unit) + "; skipped");
        continue;
      }
      out_.garnets_.push_back(Compose(kGarnet, {&gt[g]}, ferric, mn));
      out_.plagioclases_.push_back(Compose(kPlagioclase, {&pl[p]}, ferric, mn));
      addPlan(a, out_.garnets_.size() - 1, out_.plagioclases_.size() - 1);
      addSpots(amph[a].unit, &out_.garnets_.back(), &gt[g], &out_.plagioclases_.back(), &pl[p]);
    }
    return;
  }

  // Spots by sample and group, in the order the samples first appear.
  const std::size_t n = out_.units_.size();
  std::vector<std::vector<std::uint32_t>> byUnit[3];
  for (auto& v : byUnit) v.resize(n);
  for (std::size_t k = 0; k < amph.size(); ++k) byUnit[0][amph[k].unit].push_back(static_cast<std::uint32_t>(k));
  for (std::size_t k = 0; k < gt.size(); ++k) byUnit[1][gt[k].unit].push_back(static_cast<std::uint32_t>(k));
  for (std::size_t k = 0; k < pl.size(); ++k) byUnit[2][pl[k].unit].push_back(static_cast<std::uint32_t>(k));

  if (pairing == Pairing::kAll) {
    std::size_t total = 0;
    for (std::size_t u = 0; u < n; ++u) {
      total += byUnit[0][u].size() * byUnit[1][u].size() * byUnit[2][u].size();
    }
    if (total > kMaxCombinations) {
      throw MakeIoError(kInvalidInput)
          .SetFile(path_)
          .SetDetail("--pairing all would make " + std::to_string(total) +
                     " combinations of amphibole, garnet and plagioclase, more than " +
                     std::to_string(kMaxCombinations) + "; use --pairing mean");
    }
  }
  // The garnet and plagioclase spots the options take, by position.
  const char* const kChoice[3] = {
      "", options_.garnetSpots == GarnetSpots::kRim ? "rim" : "core",
      options_.plagioclaseSpots == PlagioclaseSpots::kMatrix ? "matrix" : "inclusion"};
  const bool choosing[3] = {false,
                            options_.garnetSpots == GarnetSpots::kRim ||
                                options_.garnetSpots == GarnetSpots::kCore,
                            options_.plagioclaseSpots != PlagioclaseSpots::kAll};
  std::vector<std::string> mixed[3];
  // The samples whose rims alone --garnet-spots auto took.
  std::vector<std::string> rimsOnly;
  std::size_t rimsOnlyCount = 0;
  // The samples with amphibole by their spelling with case, punctuation and
  // control characters set aside: the notice of spots whose sample has no
  // amphibole names the sample spelt alike, the one most likely meant.
  std::unordered_map<std::string, std::size_t> spelt;
  const auto spelling = [this](std::size_t u) {
    const TableAnalyses::Unit& unit = out_.units_[u];
    std::string key;
    for (const std::string* part : {&unit.sample, &unit.group}) {
      for (char c : *part) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) key += c;
        if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
      }
      key += '\n';
    }
    return key;
  };
  for (std::size_t u = 0; u < n; ++u) {
    if (!byUnit[0][u].empty()) spelt.try_emplace(spelling(u), u);
  }
  for (std::size_t u = 0; u < n; ++u) {
    if (byUnit[0][u].empty()) {
      // Garnet or plagioclase of a sample no amphibole has: a typo in a
      // sample name would otherwise drop them without a word.
      const std::size_t g = byUnit[1][u].size(), p = byUnit[2][u].size();
      if (g + p == 0) continue;
      std::string spots;
      if (g > 0) spots = Counted(static_cast<long long>(g), "garnet spot", "garnet spots");
      if (g > 0 && p > 0) spots += " and ";
      if (p > 0) spots += Counted(static_cast<long long>(p), "plagioclase spot", "plagioclase spots");
      const auto near = spelt.find(spelling(u));
      const std::string hint = near != spelt.end() ? UnitName(near->second) + " spelt differently?"
                                                   : "a sample spelt differently?";
      const long row = std::min(g > 0 ? gt[byUnit[1][u][0]].row : std::numeric_limits<std::int32_t>::max(),
                                p > 0 ? pl[byUnit[2][u][0]].row : std::numeric_limits<std::int32_t>::max());
      Notify(row, UnitName(u) + " has " + spots + " but no amphibole analyses (" + hint + "); skipped");
      continue;
    }
    // Matrix hornblende and plagioclase are in equilibrium with the garnet
    // rims: where a sample marks any rim, auto takes its rims alone.
    GarnetSpots garnet = options_.garnetSpots;
    if (garnet == GarnetSpots::kAuto) {
      garnet = AnyRim(gt, byUnit[1][u]) ? GarnetSpots::kRim : GarnetSpots::kAll;
      if (garnet == GarnetSpots::kRim &&
          std::any_of(byUnit[1][u].begin(), byUnit[1][u].end(), [&gt](std::uint32_t k) {
            return gt[k].position != static_cast<std::uint8_t>(SpotPosition::kRim);
          })) {
        if (rimsOnly.size() < 5) rimsOnly.push_back(out_.units_[u].sample);
        ++rimsOnlyCount;
      }
    }
    std::vector<const TableAnalyses::Spot*> chosen[3];
    for (std::uint32_t k : byUnit[1][u]) {
      if (Chosen(kGarnet, gt[k], garnet, options_)) chosen[kGarnet].push_back(&gt[k]);
    }
    for (std::uint32_t k : byUnit[2][u]) {
      if (Chosen(kPlagioclase, pl[k], garnet, options_)) chosen[kPlagioclase].push_back(&pl[k]);
    }
    const int missing = chosen[kGarnet].empty() ? kGarnet : chosen[kPlagioclase].empty() ? kPlagioclase : -1;
    if (missing >= 0) {
      std::string why = UnitName(u) + " has amphibole but no " + kPhaseNames[missing];
      if (choosing[missing] && !byUnit[missing][u].empty()) {
        why += std::string(" ") + kChoice[missing] + " spots (the --" + kPhaseNames[missing] +
               "-spots asked for)";
      } else {
        why += " analyses";
      }
      Notify(amph[byUnit[0][u][0]].row, why + "; skipped");
      continue;
    }
    for (const TableAnalyses::Spot* k : chosen[kGarnet]) {
      const TableAnalyses::Mineral m = Compose(kGarnet, {k}, ferric, mn);
      addSpots(u, &m, k, nullptr, nullptr);
    }
    for (const TableAnalyses::Spot* k : chosen[kPlagioclase]) {
      const TableAnalyses::Mineral m = Compose(kPlagioclase, {k}, ferric, mn);
      addSpots(u, nullptr, nullptr, &m, k);
    }
    if (pairing == Pairing::kMean) {
      for (int phase : {kGarnet, kPlagioclase}) {
        if (MixesPositions(phase, chosen[phase]) && mixed[phase].size() < 1000) {
          mixed[phase].push_back(out_.units_[u].sample);
        }
      }
      out_.garnets_.push_back(Compose(kGarnet, chosen[kGarnet], ferric, mn));
      out_.plagioclases_.push_back(Compose(kPlagioclase, chosen[kPlagioclase], ferric, mn));
      for (std::uint32_t a : byUnit[0][u]) addPlan(a, out_.garnets_.size() - 1, out_.plagioclases_.size() - 1);
    } else {
      const std::size_t g0 = out_.garnets_.size(), p0 = out_.plagioclases_.size();
      for (const TableAnalyses::Spot* k : chosen[kGarnet]) out_.garnets_.push_back(Compose(kGarnet, {k}, ferric, mn));
      for (const TableAnalyses::Spot* k : chosen[kPlagioclase]) out_.plagioclases_.push_back(Compose(kPlagioclase, {k}, ferric, mn));
      for (std::uint32_t a : byUnit[0][u]) {
        for (std::size_t g = g0; g < out_.garnets_.size(); ++g) {
          for (std::size_t p = p0; p < out_.plagioclases_.size(); ++p) addPlan(a, g, p);
        }
      }
    }
  }
  // Once per table: the samples whose other garnet spots auto left out.
  if (rimsOnlyCount > 0) {
    std::string samples;
    for (std::size_t k = 0; k < rimsOnly.size(); ++k) {
      samples += (k == 0 ? "" : ", ") + Quoted(rimsOnly[k]);
    }
    if (rimsOnlyCount > rimsOnly.size()) samples += " ...";
    Notify(0, "garnet rims only for " + Counted(static_cast<long long>(rimsOnlyCount), "sample", "samples") +
                  " (" + samples + "), whose other garnet spots are left out (--garnet-spots auto); "
                  "--garnet-spots all takes every spot",
           true);
  }
  // Once per table: means that mix positions a petrologist keeps apart.
  for (int phase : {kGarnet, kPlagioclase}) {
    if (mixed[phase].empty()) continue;
    std::string samples;
    for (std::size_t k = 0; k < mixed[phase].size() && k < 5; ++k) {
      samples += (k == 0 ? "" : ", ") + Quoted(mixed[phase][k]);
    }
    if (mixed[phase].size() > 5) samples += " ...";
    const bool garnet = phase == kGarnet;
    Notify(0, std::string("the mean ") + kPhaseNames[phase] + " of " +
                  std::to_string(mixed[phase].size()) +
                  (mixed[phase].size() == 1 ? " sample" : " samples") + " (" + samples +
                  ") mixes " + (garnet ? "rim and core" : "matrix and inclusion") +
                  " spots; --" + kPhaseNames[phase] + "-spots " +
                  (garnet ? "rim or core" : "matrix or inclusion") + " takes one kind");
  }
}

// Text for a label: control characters become blanks.
std::string LabelText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  return out;
}

// Cuts UTF-8 text to at most n bytes without splitting a character.
void CutUtf8(std::string& text, std::size_t n) {
  if (text.size() <= n) return;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

constexpr std::size_t kLabelLimit = 70;

void AppendShortest(std::string& out, double x) {
  char text[40];
  const auto r = ToChars(text, text + sizeof text, x);
  out.append(text, r.ptr);
}

}  // namespace

void TableAnalyses::Get(std::size_t i, AnalysisInput& a, TableOrigin& origin, long& row) const {
  const Planned& p = plan_[i];
  const Spot& s = amphiboles_[p.amphibole];
  const Mineral& g = garnets_[p.garnet];
  const Mineral& l = plagioclases_[p.plagioclase];
  const Unit& u = units_[s.unit];
  std::string suffix = ": amp row " + std::to_string(s.row) + ", " + g.what + ", " + l.what;
  std::string head = LabelText(u.sample);
  if (!u.group.empty()) {
    head += ' ';
    head += LabelText(u.group);
  }
  // The text reader drops leading blanks and ends the input at a "*".
  std::size_t blanks = 0;
  while (blanks < head.size() && head[blanks] == ' ') ++blanks;
  head.erase(0, blanks);
  if (!head.empty() && head[0] == '*') head.insert(0, "sample ");
  // The sample keeps at least a few characters when the spots' positions
  // lengthen the rest; the label is cut at its end then.
  constexpr std::size_t kSampleKept = 12;
  CutUtf8(head, suffix.size() + kSampleKept < kLabelLimit ? kLabelLimit - suffix.size()
                                                          : kSampleKept);
  a.label = head + suffix;
  CutUtf8(a.label, kLabelLimit);
  a.oxides = Vector20{};
  for (int k = 1; k <= kOxideCount; ++k) a.oxides[k] = s.oxides[k - 1];
  a.minerals = Vector20{};
  a.minerals[1] = g.x1;
  a.minerals[2] = g.x2;
  a.minerals[3] = g.x3;
  a.minerals[4] = l.x1;
  origin.sample = u.sample;
  origin.group = u.group;
  origin.amphiboleRow = std::to_string(s.row);
  origin.garnetRows = g.rows;
  origin.plagioclaseRows = l.rows;
  origin.xMnGt = g.x4;
  origin.xAn = l.x2;
  origin.xOr = l.x3;
  origin.garnetCations = g.cations;
  origin.plagioclaseCations = l.cations;
  origin.alm = g.alm;
  origin.prp = g.prp;
  origin.grs = g.grs;
  origin.sps = g.sps;
  a.measuredSd = OxideSds{};
  const auto sd = std::lower_bound(
      amphiboleSds_.begin(), amphiboleSds_.end(), p.amphibole,
      [](const auto& entry, std::uint32_t index) { return entry.first < index; });
  if (sd != amphiboleSds_.end() && sd->first == p.amphibole) {
    for (int k = 1; k <= kOxideCount; ++k) {
      const double v = sd->second[k - 1];
      a.measuredSd.given[k] = !std::isnan(v);
      a.measuredSd.sd[k] = a.measuredSd.given[k] ? v : 0;
    }
  }
  row = s.row;
}

HeaderMeaning RecogniseHeader(std::string_view header) {
  const ColumnRole r = Recognise(header, TableOptions{});
  HeaderMeaning m;
  switch (r.role) {
    case Role::kIgnored: m.kind = HeaderMeaning::kOther; break;
    case Role::kOxide: m.kind = HeaderMeaning::kOxide; break;
    case Role::kTotalIron: m.kind = HeaderMeaning::kTotalIron; break;
    case Role::kSample: m.kind = HeaderMeaning::kSample; break;
    case Role::kGroup: m.kind = HeaderMeaning::kGroup; break;
    case Role::kPhase: m.kind = HeaderMeaning::kPhase; break;
    case Role::kPosition: m.kind = HeaderMeaning::kPosition; break;
    case Role::kOxideSd: m.kind = HeaderMeaning::kOxideSd; break;
    case Role::kTotalIronSd: m.kind = HeaderMeaning::kTotalIronSd; break;
  }
  m.oxide = r.role == Role::kTotalIron || r.role == Role::kTotalIronSd ? FeO : r.oxide;
  m.phase = r.phase;
  return m;
}

std::vector<std::string> TableExtensions() { return {"csv", "tsv", "xlsx"}; }

bool IsTablePath(const std::string& path) {
  const std::string name = Lower(FileNamePart(path));
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot + 1);
  for (const std::string& table : TableExtensions()) {
    if (ext == table) return true;
  }
  return false;
}

void ReadTable(const std::string& path, const TableOptions& options, TableAnalyses& out,
               const NoticeReceiver& notices, const std::atomic<bool>* cancel) {
  out = TableAnalyses();
  Converter converter(path, options, notices, out);
  converter.SetCancel(cancel);
  const std::string name = Lower(FileNamePart(path));
  const bool xlsx = name.size() >= 5 && name.compare(name.size() - 5, 5, ".xlsx") == 0;
  if (xlsx) {
    XlsxWorkbook book(path);
    const std::vector<XlsxSheet>& sheets = book.Sheets();
    // The sheets read, and why each other one is not.
    std::vector<std::string> chosen;
    std::string notRead;
    const auto skip = [&notRead](const XlsxSheet& s, const std::string& why) {
      notRead += (notRead.empty() ? "" : ", ") + s.name + " (" + why + ")";
    };
    if (!options.sheet.empty()) {
      chosen.push_back(options.sheet);
      bool known = false;
      for (const XlsxSheet& s : sheets) known = known || s.name == options.sheet;
      for (const XlsxSheet& s : sheets) {
        if (known && s.name != options.sheet) skip(s, "--sheet chose " + options.sheet);
      }
    } else {
      for (const XlsxSheet& s : sheets) {
        if (SheetPhase(s.name) != kNoPhase) chosen.push_back(s.name);
      }
      if (!chosen.empty()) {
        for (const XlsxSheet& s : sheets) {
          if (SheetPhase(s.name) == kNoPhase) skip(s, "not named for amphibole, garnet or plagioclase");
        }
      } else {
        // The first sheet a user sees: a hidden one only when all are.
        const XlsxSheet* first = nullptr;
        for (const XlsxSheet& s : sheets) {
          if (first == nullptr && !s.hidden) first = &s;
        }
        if (first == nullptr && !sheets.empty()) first = &sheets[0];
        if (first != nullptr) chosen.push_back(first->name);
        for (const XlsxSheet& s : sheets) {
          if (&s == first) continue;
          skip(s, s.hidden && !first->hidden
                      ? "hidden"
                      : "no sheet is named for a mineral, so the first is read; --sheet chooses "
                        "another");
        }
      }
    }
    if (chosen.empty()) {
      throw MakeIoError(kInvalidInput).SetFile(path).SetDetail("the workbook has no sheets");
    }
    if (!notRead.empty() && notices) {
      Notice n;
      n.text = Printable("sheets not read: " + notRead);
      n.kind = NoticeKind::kInfo;
      notices(n);
    }
    for (const std::string& s : chosen) {
      const int phase = SheetPhase(s);
      converter.StartSheet(phase != kNoPhase || chosen.size() > 1 ? s : std::string(), phase, '\0');
      book.ReadSheet(s, converter);
    }
  } else {
    TextInput in;
    in.Open(path);
    in.SetCancel(cancel);  // a table through a pipe may wait for its writer
    // Decimal commas are read where the header line is not comma separated.
    converter.StartSheet(std::string(), kNoPhase, ',');
    ReadCsv(in, converter);
    in.Close();
  }
  converter.Finish();
}

std::string TextInputHeader() { return OxideHeaderLine() + '\n'; }

void AppendTextInputAnalysis(std::string& text, const AnalysisInput& a) {
  text += a.label;
  text += '\n';
  for (int k = 1; k <= kOxideCount; ++k) {
    if (k > 1) text += ' ';
    AppendShortest(text, a.oxides[k]);
  }
  text += '\n';
  for (int k = 1; k <= 4; ++k) {
    if (k > 1) text += ' ';
    AppendShortest(text, a.minerals[k]);
  }
  text += '\n';
}

void WriteTextInput(const TableAnalyses& table, TextOutput& out) {
  std::string text = TextInputHeader();
  AnalysisInput a;
  TableOrigin origin;
  long row = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    table.Get(i, a, origin, row);
    AppendTextInputAnalysis(text, a);
    out.Write(text);
    text.clear();
  }
  out.Write(text);
  out.Write(kTextInputEnd);
}

TableSource::TableSource(const std::string& path, const TableOptions& options,
                         const NoticeReceiver& notices, const std::atomic<bool>* cancel)
    : name_(path) {
  ReadTable(path, options, table_, notices, cancel);
}

bool TableSource::Next(SourceAnalysis& next) {
  if (next_ >= table_.size()) return false;
  table_.Get(next_++, next.input, next.origin, next.line);
  next.fromTable = true;
  return true;
}

}  // namespace pelorix
