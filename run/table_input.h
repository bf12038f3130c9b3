// Microprobe tables as inputs: CSV or TSV files and .xlsx workbooks with one
// row per spot (a phase column, or one sheet per mineral) or one row per
// assemblage (wide, with columns such as SiO2_Amp, SiO2_Gt, SiO2_Plag).
// Garnet and plagioclase analyses are recalculated to mole fractions and
// paired with each amphibole analysis of their sample.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/analysis.h"
#include "calc/mineral_fractions.h"
#include "calc/samples.h"
#include "report/origin.h"
#include "run/notice.h"
#include "run/source.h"
#include "run/textfile.h"

namespace pelorix {

enum class Pairing {
  kDefault,  // row for wide tables, mean for the others
  kMean,     // each amphibole with the mean garnet and mean plagioclase of its sample
  kAll,      // every amphibole x garnet x plagioclase of the sample
  kRow,      // within a row of a wide table
};

// Which garnet and plagioclase spots a mean takes, by their position. kAuto:
// the rims of a sample that has any spot marked rim (matrix hornblende and
// plagioclase are in equilibrium with the rims), all its spots otherwise.
enum class GarnetSpots { kAuto, kAll, kRim, kCore };
enum class PlagioclaseSpots { kAll, kMatrix, kInclusion };

struct TableOptions {
  std::string sheet;         // the sheet of a workbook to read; empty: see ReadTable
  std::string sampleColumn;  // header of the sample column, when not a usual name
  std::string phaseColumn;   // header of the phase column, when not a usual name
  Pairing pairing = Pairing::kDefault;
  GarnetFerric garnetFerric = GarnetFerric::kNone;
  // xMg, xCa and xFe over Fe2+ + Mg + Ca (the default) or with Mn
  // (docs/import.md).
  GarnetMn garnetMn = GarnetMn::kExclude;
  GarnetSpots garnetSpots = GarnetSpots::kAuto;
  PlagioclaseSpots plagioclaseSpots = PlagioclaseSpots::kAll;
  // A regular expression with the named groups sample, phase and position
  // that reads the comments of a raw export (run/spot_text.h); empty: the
  // comments are read by their words.
  std::string commentPattern;
};

// Most combinations --pairing all makes of one table.
constexpr std::size_t kMaxCombinations = 100000;

// A converted table: the spots read (compactly) and the plan of analyses;
// each analysis is made when asked for.
class TableAnalyses {
 public:
  std::size_t size() const { return plan_.size(); }
  // The i-th analysis, its origin and its amphibole's row.
  void Get(std::size_t i, AnalysisInput& analysis, TableOrigin& origin, long& row) const;

  // For ReadTable.
  struct Spot {
    double oxides[11];   // weight per cent in oxide-table order
    std::uint32_t unit;  // index into units_ (sample and group)
    std::int32_t row;    // row in its table or sheet
    std::int32_t line;   // a wide table's row of origin, for --pairing row
    std::uint8_t position = 0;  // a SpotPosition (run/spot_text.h)
  };
  struct Mineral {       // one garnet or plagioclase composition as paired
    double x1 = 0, x2 = 0, x3 = 0, x4 = 0;  // garnet xMg xCa xFe xMn; plagioclase xAb xAn xOr
    double alm = 0, prp = 0, grs = 0, sps = 0;  // garnet end-members
    std::array<double, kOxideCount> cations{};  // on 12 (garnet) or 8 (plagioclase) oxygens
    std::string rows;    // "14", "14-16;20"
    std::string what;    // for the label: "gt row 14", "gt mean of 3"
  };
  struct Unit {
    std::string sample, group;
  };
  struct Planned {
    std::uint32_t amphibole;  // index into amphiboles_
    std::uint32_t garnet;     // index into garnets_
    std::uint32_t plagioclase;
  };
  std::deque<Spot> amphiboles_;
  // The sds (weight per cent, not-a-number where none is given) of the
  // amphibole spots that have any, by their index in amphiboles_, ascending.
  std::vector<std::pair<std::uint32_t, std::array<double, kOxideCount>>> amphiboleSds_;
  bool HasMeasuredSds() const { return !amphiboleSds_.empty(); }
  std::vector<Mineral> garnets_, plagioclases_;
  std::vector<Unit> units_;
  // The garnet spots (xMg, xCa, xFe) and plagioclase spots (xAb) that the
  // pairing takes for each unit, each recalculated alone: the spots of the
  // unit's sample result, whatever the pairing (run/sample_table.h). With
  // them the sum of their oxides (weight per cent) and how many were summed,
  // and the garnet's recalculation, so that the sample's mean garnet and
  // plagioclase are the mean oxides recalculated once, as --pairing mean
  // forms them. By unit; empty for one that pairs nothing.
  struct UnitSpots {
    std::vector<std::array<double, 3>> garnets;
    std::vector<double> plagioclases;
    MineralOxideSum garnetOxides, plagioclaseOxides;
    GarnetFerric garnetFerric = GarnetFerric::kNone;
    GarnetMn garnetMn = GarnetMn::kExclude;
  };
  std::vector<UnitSpots> unitSpots_;
  std::vector<Planned> plan_;
};

// What a column's header names, as the table import reads it: an oxide (in
// weight per cent, "SiO2", "SiO2 wt%", "SiO2(Mass%)"), total iron as FeO
// ("FeOt", "FeO*", "FeO total"), the sample, group, phase or position column,
// an oxide's or the total iron's sd ("SiO2_sd", "SiO2 1s", "±SiO2",
// "FeOt sd"), or nothing it reads; and the mineral of a wide table's suffix
// ("SiO2_Gt").
struct HeaderMeaning {
  enum Kind {
    kOther, kOxide, kTotalIron, kSample, kGroup, kPhase, kPosition, kOxideSd, kTotalIronSd
  } kind = kOther;
  int oxide = 0;    // OxideIndex, for kOxide, kTotalIron (FeO) and their sds
  int phase = -1;   // the suffix's mineral: 0 amphibole, 1 garnet, 2 plagioclase; -1 none
};
HeaderMeaning RecogniseHeader(std::string_view header);

// The extensions of the tables ReadTable reads, without their dot and in
// lower case, in the order of the list of table formats (run/table_source.h).
std::vector<std::string> TableExtensions();
// A table by its extension (TableExtensions), in any case.
bool IsTablePath(const std::string& path);

// Reads and converts the table at path with the reader of its extension's
// format (run/table_source.h), the CSV reader for any other extension. CSV:
// comma, semicolon or tab separated as the header line shows, quoted fields,
// a decimal comma where the separator is not a comma. .xlsx: the sheets named for minerals when
// there are such, otherwise options.sheet or the first sheet. Notices: the
// columns used and ignored (info), counts of cells read as 0, rows outside
// the usual sanity ranges, samples skipped. Errors name the file, the row and
// the column; no analysis is made from a table with an error. A cancel flag,
// when given, is looked at every row: set, it ends the reading with
// RunCancelled.
void ReadTable(const std::string& path, const TableOptions& options, TableAnalyses& out,
               const NoticeReceiver& notices = {}, const std::atomic<bool>* cancel = nullptr);

// The analyses in Pelorix's text format: the header line, per analysis the
// label, the eleven oxides and the four mineral values (each number written
// so that it reads back to the same double), and an end line.
void WriteTextInput(const TableAnalyses& table, TextOutput& out);
// The pieces of that text input: its header line, one analysis (its label,
// its eleven oxides and four mineral fractions in their shortest exact
// form) and its end line.
std::string TextInputHeader();
void AppendTextInputAnalysis(std::string& text, const AnalysisInput& analysis);
inline constexpr const char* kTextInputEnd = "*end of data\n";

// A converted table as a source: its analyses one at a time, each with its
// origin and its amphibole's row.
class TableSource : public AnalysisSource {
 public:
  // Reads and converts the table at path whole (ReadTable): its notices come
  // here, and an error in the table raises before anything is run.
  TableSource(const std::string& path, const TableOptions& options,
              const NoticeReceiver& notices = {}, const std::atomic<bool>* cancel = nullptr);

  const std::string& Name() const override { return name_; }
  bool Next(SourceAnalysis& next) override;

  const TableAnalyses& Analyses() const { return table_; }

 private:
  std::string name_;
  TableAnalyses table_;
  std::size_t next_ = 0;
};

// --- the readers underneath: a table as rows of cells ----------------------

// Receives each row of a sheet or CSV file, the header first; row numbers
// from 1 as a spreadsheet shows them.
struct RowSink {
  virtual ~RowSink() = default;
  // A CSV file's separator, before its first row.
  virtual void Separator(char) {}
  virtual void Row(long row, std::vector<std::string>& cells) = 0;
  // How many cells of a row, from the first, the receiver reads: a
  // workbook's cells past them are left out.
  virtual std::size_t Columns() const { return static_cast<std::size_t>(-1); }
  // A workbook cell of the row about to be received that holds no value (a
  // formula saved without its result, a shared string the workbook lacks),
  // its cell left empty; detail names the sheet and cell and says why. True
  // when the receiver raises the error if it reads that cell; false (the
  // default) has the reader raise it at once.
  virtual bool CellWithoutValue(std::size_t /*column*/, const std::string& /*detail*/) {
    return false;
  }
};

// The separator of a CSV header line: the one of comma, semicolon and tab
// that occurs most often outside quotes.
char CsvSeparator(const std::string& headerLine);
// A CSV file from its start (a UTF-8 byte-order mark skipped) as rows, read as
// a stream; returns the separator.
char ReadCsv(TextInput& in, RowSink& sink);

// The sheet names of a workbook, in order.
std::vector<std::string> XlsxSheetNames(const std::string& path);
// One sheet's rows (empty cells as empty strings; numbers as written).
void ReadXlsxSheet(const std::string& path, const std::string& sheet, RowSink& sink);

}  // namespace pelorix
