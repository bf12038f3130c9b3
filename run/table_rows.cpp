/*
 * Turns the rows of a table into amphibole, garnet and plagioclase spots and hands them to the
 * pairing. Header maps a sheet's columns to their roles and must run before the sheet's rows,
 * since LongRow (one spot a row) and WideRow (up to three minerals a row) read cells through the
 * column numbers it leaves. Both go through ReadSpot for the oxides, UnitOf for the sample and
 * group, and Sanity for the warnings, then add to spots_. A spot holds the index of its unit in
 * out_.units_, so that list and the spots must change together. Finish comes once, after the last
 * row: it reports what was collected on the way, settles the units and the strategy, and calls
 * PairSpots.
 */
#include "run/table_rows.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calc/mineral_fractions.h"
#include "report/decimal.h"
#include "run/cancel.h"
#include "run/iron_rule.h"
#include "run/model_ranges.h"
#include "run/reader.h"
#include "run/table_pairing.h"

namespace pelorix::tables {

namespace {

// The words must match the whole cell, so "-" is not detected while "-0.02" goes on to be parsed
// as a number. Anything that starts with "<" counts, whatever limit follows it. A plain "0" is a
// measured value here, which matters to ReadSpot when it decides whether a mineral is absent from
// a wide row.
bool IsNotDetected(std::string_view cell) {
  if (cell.empty() || cell[0] == '<') return true;
  const std::string w = Lower(cell);
  return w == "n.d." || w == "nd" || w == "n.d" || w == "bdl" || w == "b.d.l." ||
         w == "b.d.l" || w == "-" || w == "--" || w == "n/a" || w == "na";
}

// snprintf cuts the text at the buffer's size, so a huge value gives a shortened figure and never
// writes past the end.
std::string Figure(double x, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, x);
  return text;
}

// A value as it reads back: 12.5, -0.02.
std::string Shortest(double x) {
  // The string is built from the range that ends at r.ptr, so the buffer needs no terminating
  // zero.
  char text[40];
  const auto r = ToChars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

}  // namespace

// May run again for another sheet: the column numbers and the required_ marks start afresh, while
// anyWide_ and anyDomain_ are only ever raised, because Finish decides on them for the whole
// workbook. -1 stands for "no such column" throughout.
void RowConverter::Header(long row, const std::vector<std::string>& cells) {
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
  // The three vectors run parallel to cells. A column with a blank heading stays kUnnamed and is
  // left out of the notice below.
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
      // From here on the column counts as unsuffixed, so it lands in plain_, which is where
      // LongRow looks.
      r.phase = kNoPhase;
    }
    PhaseColumns& cs = r.phase == kNoPhase ? plain_ : phases_[r.phase];
    bool taken = true;
    switch (r.role) {
      case Role::kOxide:
        // The first column of a role wins. With SiO2 in columns 3 and 7, column 3 is read and
        // column 7 is listed as ignored; the other roles below work the same way, except the
        // sample.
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
        // Several sample columns compete by priority, the lower number winning and the leftmost on
        // a tie. The losers can be marked only after the loop, when the winner is known, so each
        // candidate remembers the PhaseColumns it competes in.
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
    // Kept even when another column wins as the sample, because the comment can still supply the
    // mineral or the position.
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
    // The rule depends only on which of the three iron columns exist, so it holds for the whole
    // sheet. ReadSpot, ReadSds and the sd handling below all follow cs->iron and must agree on it.
    cs->iron = ChooseIronRule(cs->oxide[FeO] >= 0, cs->oxide[Fe2O3] >= 0, cs->totalIron >= 0);
    if (cs->iron == IronRule::kTotalIgnored) {
      part[cs->totalIron] = kIgnoredColumn;
      why[cs->totalIron] = cs->oxide[Fe2O3] >= 0
                               ? name(cs->oxide[FeO]) + " and " + name(cs->oxide[Fe2O3]) + " are given"
                               : name(cs->oxide[FeO]) + " is given";
    } else if (cs->iron == IronRule::kTotalLessFerric) {
      // The column stays in use; the text only shows the user how FeO is derived from it.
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
  // Nothing else tells the mineral, so the comment becomes the source. Its mark and reason are
  // overwritten because the sample loop above may have listed it as ignored in favour of another
  // sample column.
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
    // The pointers let the loop write -1 back into cs, so ReadSds later finds no column there; the
    // list in the notice and what is read thus stay in step. Index 0 is left out because the
    // oxides are numbered from 1.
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
  // Garnet and plagioclase columns need no turn here, since their sds are dropped above in a wide
  // table. The sd must belong to the column the iron comes from: with FeO taken from total iron,
  // an sd given for FeO itself is dropped and the one for total iron is kept.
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
  // Sent before the checks below, so the user sees how the columns were understood even when the
  // header is then refused.
  Notify(0, "columns used: " + (used.empty() ? std::string("none") : used) +
                "; ignored: " + (ignored.empty() ? std::string("none") : ignored),
         true);
  // A wide table names its minerals in the headings, and WideRow makes up a sample name where
  // there is none, so neither of the two checks below applies to it. Where the comment gives
  // mineral and sample, LongRow checks them row by row instead.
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

// Runs when the first spot of a mineral is read, not in Header, so a table without garnet rows is
// never refused for lacking garnet's oxides. required_ limits it to one pass for each mineral and
// header.
void RowConverter::CheckRequired(long row, int phase, const PhaseColumns& cs) {
  if (required_[phase]) return;
  required_[phase] = true;
  // Indexed by phase: amphibole, garnet, plagioclase.
  static const std::vector<int> kRequired[3] = {{SiO2, Al2O3, FeO, MgO, CaO, Na2O},
                                                {SiO2, Al2O3, FeO, MgO, CaO},
                                                {CaO, Na2O}};
  for (int i : kRequired[phase]) {
    // Iron may come as FeO or as total iron; an Fe2O3 column alone does not meet the need.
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

// Returns true for a number and false, with value 0, for a cell that is empty or not detected. Any
// other text throws with the cell's place. Callers skip columns of -1 before calling.
bool RowConverter::ReadCell(long row, const std::vector<std::string>& cells, int col,
                         double& value) {
  value = 0;
  const std::string_view cell = Trim(Cell(cells, col));
  if (IsNotDetected(cell)) return false;
  std::string_view text = cell;
  // Outside comma-separated files a comma with no point in the cell is a decimal comma: "12,5"
  // reads as 12.5, and "1,234" as 1.234, not as a thousand. A cell with both signs is passed on
  // unchanged.
  if (separator_ != ',' && cell.find(',') != std::string_view::npos &&
      cell.find('.') == std::string_view::npos) {
    // text becomes a view of number_, so the changed copy sits in a member that outlives this
    // block and whose storage is reused from cell to cell.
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

// Fills spot.oxides and returns false only for an optional mineral with no value in the row. An
// oxide without a column is set to 0 and is not counted as an empty cell.
bool RowConverter::ReadSpot(long row, const std::vector<std::string>& cells, int phase,
                         const PhaseColumns& cs, TableAnalyses::Spot& spot, bool optional) {
  long empty = 0, present = 0;
  const bool fromTotal =
      cs.iron == IronRule::kTotalAsFeO || cs.iron == IronRule::kTotalLessFerric;
  double total = 0;
  // The eleven oxides, then the total iron when the iron comes from it.
  for (int i = 1; i <= kOxideCount + 1; ++i) {
    // Oxides are numbered from 1 in the columns and from 0 in the spot, hence i - 1. The twelfth
    // turn reads total iron into its own variable, and has no column when the rule does not use
    // it.
    const int col = i <= kOxideCount ? cs.oxide[i] : fromTotal ? cs.totalIron : -1;
    double& slot = i <= kOxideCount ? spot.oxides[i - 1] : total;
    slot = 0;
    if (col < 0) continue;
    ++present;
    if (!ReadCell(row, cells, col, slot)) ++empty;
  }
  // Must stand before CheckRequired and the count of empty cells: a wide row that simply has no
  // plagioclase should neither raise an error nor add its blanks to the notice. One cell holding a
  // number, even 0, makes the mineral present.
  if (optional && empty == present) return false;
  CheckRequired(row, phase, cs);
  if (fromTotal) {
    const double fe2o3 = spot.oxides[Fe2O3 - 1];
    // With a factor of about 0.9, a total of 10 and an Fe2O3 of 2 give an FeO of about 8.2. A
    // total of 1 with the same Fe2O3 would give about -0.8, which stops the run with the sum
    // written out.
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

// Returns whether the row gives at least one sd. A blank cell ends as NaN and not as the 0 that
// ReadCell leaves, so a missing sd can be told from a given number.
bool RowConverter::ReadSds(long row, const std::vector<std::string>& cells, const PhaseColumns& cs,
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

// Only warns: the spot is kept whatever is found. The problems of one row are gathered into a
// single notice.
void RowConverter::Sanity(long row, int phase, const TableAnalyses::Spot& spot) {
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
  // Amphibole holds structural water that an oxide analysis does not show, so its total is
  // expected about 2 wt% lower than that of the two dry minerals.
  const double low = phase == kAmphibole ? 94 : 96, high = phase == kAmphibole ? 100 : 102;
  // Written as the negation of "inside" so that a NaN total is reported too; the two tests below
  // do the same.
  if (!(total >= low && total <= high)) {
    problems += (problems.empty() ? "" : "; ") + std::string("oxide total ") + Figure(total, 2) + " wt% outside " + Figure(low, 0) + "-" +
                Figure(high, 0);
  }
  if (phase == kGarnet) {
    const double sum =
        RecalculateGarnet(OxideTable(), wt, GarnetFerric::kNone, GarnetMn::kDilute).cationSum;
    // An ideal garnet has 8 cations on 12 oxygens, so a sum of 7.85 is reported and 7.95 is not.
    if (!(sum >= 7.9 && sum <= 8.1)) {
      problems += (problems.empty() ? "" : "; ") + std::string("cations on 12 oxygens ") +
                  Figure(sum, 3) + " outside 7.9-8.1";
    }
  } else if (phase == kPlagioclase) {
    const double siAl = RecalculatePlagioclase(OxideTable(), wt).siAl;
    // Si and Al fill the 4 tetrahedral sites of a feldspar on 8 oxygens.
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

// Gives the index of the unit for this sample and group, adding it on first sight, so units stand
// in the order the table names them. units_ and out_.units_ have to grow together, as the map's
// value is the position in the list.
std::uint32_t RowConverter::UnitOf(const std::string& sample, const std::string& group) {
  key_ = sample;
  // The separator keeps sample "A" with group "BC" apart from sample "AB" with group "C".
  key_ += '\x1f';
  key_ += group;
  auto [it, added] = units_.try_emplace(key_, static_cast<std::uint32_t>(out_.units_.size()));
  if (added) out_.units_.push_back({sample, group});
  return it->second;
}

// Settles mineral, sample and position first, from the comment or from their own columns, and
// reads the oxides only afterwards. Rows of other minerals therefore return early, and their cells
// are never parsed or checked.
void RowConverter::LongRow(long row, const std::vector<std::string>& cells) {
  int phase = fixedPhase_;
  std::string sample;
  SpotPosition position = SpotPosition::kUnknown;
  if (comments_ == CommentMode::kMineralAndSample) {
    // A raw export: the mineral, the sample and the position from the comment.
    const std::string_view comment = Trim(Cell(cells, commentColumn_));
    CommentReading reading;
    if (!ReadCommentText(comment, reading)) {
      // Collected and not thrown here, so that Finish can name the rows together in one error.
      unreadComments_.push_back(row);
      return;
    }
    // The first three readings serve as examples for the notice in Finish.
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
    // On a sheet of one mineral the phase is already fixed and a phase column is not consulted.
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
  // A position column overrides what the comment said, even where its own cell names no position.
  // The comment is searched as a fallback only when no comment mode has interpreted it already.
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
  // Some position must be named, so "garnet" alone fails here. The loop then wants every word to
  // be a position or a mineral: "garnet rim" passes, while in "Zone rim" a first word that is
  // neither makes it a real group name.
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
    // Only separators were left, as at the end of "rim-".
    if (i == start) break;
    const std::string_view word = text.substr(start, i - start);
    if (PositionOfWord(word) == SpotPosition::kUnknown && MineralOfWord(word) == kWordNoMineral) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Merges the units of a sample when its domains are just positions. One group that is a real name
// leaves the whole workbook as it is. It renumbers the units without updating units_, so UnitOf
// must not be called afterwards.
void RowConverter::DomainAsPositions() {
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
  // Both are indexed by the old unit number. Units (S1, garnet rim), (S1, matrix) and (S2, rim)
  // give newUnit 0, 0, 1.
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
      // A position found in the spot's own row goes before the domain's. The lookup needs the old
      // unit number, so it must come before spot.unit is replaced.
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

void RowConverter::CountOtherMineral(std::string_view word) {
  ++otherMinerals_;
  const std::string w(word);
  // Wrapping the list and the word in separators compares whole names, so "il" is not taken for
  // part of "ilm". Once the list reaches 80 characters no names are added, but the rows are still
  // counted.
  if (otherNames_.size() < 80 &&
      (", " + otherNames_ + ",").find(", " + w + ",") == std::string::npos) {
    otherNames_ += (otherNames_.empty() ? "" : ", ") + w;
  }
}

// Makes up to three spots from one row. They carry the same row number, which shows that they
// belong together.
void RowConverter::WideRow(long row, const std::vector<std::string>& cells) {
  for (int phase = 0; phase < 3; ++phase) {
    const PhaseColumns& cs = phases_[phase];
    if (!cs.Any()) continue;
    TableAnalyses::Spot spot;
    // A mineral whose cells are all blank gives no spot, and the others of the row are still read.
    if (!ReadSpot(row, cells, phase, cs, spot, true)) continue;
    // The sample of the phase's own column, else Sample_ID_Amp, else a plain one.
    int sampleCol = cs.sample >= 0 ? cs.sample : phases_[0].sample >= 0 ? phases_[0].sample : plain_.sample;
    int groupCol = cs.group >= 0 ? cs.group : phases_[0].group >= 0 ? phases_[0].group : plain_.group;
    std::string sample(Trim(Cell(cells, sampleCol)));
    // The made-up name differs from row to row, so rows without a sample are not lumped into one
    // unit.
    if (sample.empty()) sample = "row " + std::to_string(row);
    spot.unit = UnitOf(sample, std::string(Trim(Cell(cells, groupCol))));
    spot.row = static_cast<std::int32_t>(row);
    spot.line = static_cast<std::int32_t>(row);
    Sanity(row, phase, spot);
    if (phase == kAmphibole) KeepSds(row, cells, cs);
    spots_[phase].push_back(spot);
  }
}

// The order matters: example readings are shown before unread comments stop the run, and
// DomainAsPositions has to settle the units before anything is paired by them.
void RowConverter::Finish() {
  sheet_.clear();  // what follows is about the whole workbook
  if (!shownComments_.empty()) {
    std::string shown;
    for (const std::string& c : shownComments_) shown += (shown.empty() ? "" : "; ") + c;
    Notify(0, "comments read as sample, mineral and position: " + shown + " ...", true);
  }
  if (!unreadComments_.empty()) {
    std::string rows;
    // Names at most ten rows: for 13 unread comments it lists ten and adds "and 3 more".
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
  // Comes before the amphibole check so that a table with none of the three minerals gets the more
  // general message.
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
  // One wide sheet is enough to make row pairing the default for the whole workbook.
  if (pairing == Pairing::kDefault) pairing = anyWide_ ? Pairing::kRow : Pairing::kMean;
  if (pairing == Pairing::kRow && !anyWide_) {
    throw MakeIoError(kInvalidInput)
        .SetFile(path_)
        .SetDetail("--pairing row pairs the minerals of one row of a wide table (SiO2_Amp, "
                   "SiO2_Gt, SiO2_Plag ...); this table has one row per spot");
  }
  // The amphiboles are moved out only after the checks above have looked at them. The garnets and
  // plagioclases are passed by reference and must stay in spots_ until PairSpots returns.
  out_.amphiboles_ = std::move(spots_[kAmphibole]);
  PairSpots(pairing, {path_, options_, notices_, spots_[kGarnet], spots_[kPlagioclase]}, out_);
}

}  // namespace pelorix::tables
