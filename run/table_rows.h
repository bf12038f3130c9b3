// The row converter of the table import: a table's header and rows, sheet
// by sheet, into amphibole, garnet and plagioclase spots of samples, with
// the notices on the columns used and the cells read; at the end the checks
// on the whole table, then the pairing (run/table_pairing.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/text.h"
#include "run/cancel.h"
#include "run/io_error.h"
#include "run/notice.h"
#include "run/spot_text.h"
#include "run/table_columns.h"
#include "run/table_input.h"

namespace pelorix::tables {

// Collects the spots of one table (all its sheets) while the rows arrive.
class RowConverter : public RowSink {
 public:
  // Looked at every row: a set flag ends the reading (RunCancelled).
  void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  RowConverter(const std::string& path, const TableOptions& options,
               const NoticeReceiver& notices, TableAnalyses& out)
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

  // The whole table read: its checks and notices, then the pairing.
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

}  // namespace pelorix::tables
