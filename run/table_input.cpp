#include "run/table_input.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "report/decimal.h"
#include "run/table_columns.h"

// The analyses of a converted table, each made when asked for, their origin
// and the text input that holds them; the reading is in run/table_source.cpp
// (formats), run/table_rows.cpp (rows into spots) and run/table_pairing.cpp
// (spots into analyses), the column vocabulary in run/table_columns.cpp.

namespace pelorix {

namespace {

// Text for a label: control characters become blanks.
std::string LabelText(std::string_view text) {
  // Replaces byte for byte. Bytes from 128 up stay, which keeps UTF-8 characters whole, and a line
  // break in a sample name cannot split the label that WriteTextInput puts on one line.
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  return out;
}

// Cuts UTF-8 text to at most n bytes without splitting a character.
void CutUtf8(std::string& text, std::size_t n) {
  // text[n] is the first byte to go. While it continues a character (bits 10xxxxxx), the cut moves
  // left to that character's start: "aé" takes 3 bytes, and cut to 2 it becomes "a".
  if (text.size() <= n) return;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

// Counted in bytes, for the whole label including the rows at its end.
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
  const tables::ColumnRole r = tables::Recognise(header, TableOptions{});
  HeaderMeaning m;
  switch (r.role) {
    case tables::Role::kIgnored: m.kind = HeaderMeaning::kOther; break;
    case tables::Role::kOxide: m.kind = HeaderMeaning::kOxide; break;
    case tables::Role::kTotalIron: m.kind = HeaderMeaning::kTotalIron; break;
    case tables::Role::kSample: m.kind = HeaderMeaning::kSample; break;
    case tables::Role::kGroup: m.kind = HeaderMeaning::kGroup; break;
    case tables::Role::kPhase: m.kind = HeaderMeaning::kPhase; break;
    case tables::Role::kPosition: m.kind = HeaderMeaning::kPosition; break;
    case tables::Role::kOxideSd: m.kind = HeaderMeaning::kOxideSd; break;
    case tables::Role::kTotalIronSd: m.kind = HeaderMeaning::kTotalIronSd; break;
  }
  m.oxide = r.role == tables::Role::kTotalIron || r.role == tables::Role::kTotalIronSd ? FeO : r.oxide;
  m.phase = r.phase;
  return m;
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

}  // namespace pelorix
