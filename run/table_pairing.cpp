#include "run/table_pairing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "calc/mineral_fractions.h"
#include "report/text.h"
#include "run/io_error.h"
#include "run/spot_text.h"
#include "run/table_columns.h"

namespace pelorix::tables {

namespace {

using Spot = TableAnalyses::Spot;
using Spots = std::deque<Spot>;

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

void Notify(const NoticeReceiver& notices, long line, const std::string& text,
            bool info = false) {
  if (notices) {
    Notice n;
    n.line = line;
    // Samples are the user's text: control characters as \xNN.
    n.text = Printable(text);
    n.kind = info ? NoticeKind::kInfo : NoticeKind::kWarning;
    notices(n);
  }
}

// 'sample "GH-12" group "rim"' for a notice.
std::string UnitName(const TableAnalyses& out, std::size_t unit) {
  const TableAnalyses::Unit& u = out.units_[unit];
  std::string name = "sample " + Quoted(u.sample);
  if (!u.group.empty()) name += " group " + Quoted(u.group);
  return name;
}

void AddPlan(TableAnalyses& out, std::size_t a, std::size_t g, std::size_t p) {
  out.plan_.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(g),
                       static_cast<std::uint32_t>(p)});
}

// A garnet or plagioclase spot (or both) of a unit's sample result, with its
// oxides summed in the order Compose sums them, so that the sample's mean of
// a unit's spots is the mean that --pairing mean pairs.
void AddUnitSpots(const PairingSpots& in, TableAnalyses& out, std::size_t unit,
                  const TableAnalyses::Mineral* garnet, const Spot* garnetSpot,
                  const TableAnalyses::Mineral* plagioclase, const Spot* plagioclaseSpot) {
  TableAnalyses::UnitSpots& spots = out.unitSpots_[unit];
  spots.garnetFerric = in.options.garnetFerric;
  spots.garnetMn = in.options.garnetMn;
  const auto add = [](MineralOxideSum& sum, const Spot& spot) {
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
}

// The spots of each mineral by sample and group, in the order the samples
// first appear: indices into the amphiboles, garnets, plagioclases.
using SpotsByUnit = std::array<std::vector<std::vector<std::uint32_t>>, 3>;

SpotsByUnit SortByUnit(const PairingSpots& in, const TableAnalyses& out) {
  const std::size_t n = out.units_.size();
  SpotsByUnit byUnit;
  for (auto& v : byUnit) v.resize(n);
  const auto sort = [](std::vector<std::vector<std::uint32_t>>& into, const Spots& spots) {
    for (std::size_t k = 0; k < spots.size(); ++k) {
      into[spots[k].unit].push_back(static_cast<std::uint32_t>(k));
    }
  };
  sort(byUnit[kAmphibole], out.amphiboles_);
  sort(byUnit[kGarnet], in.garnets);
  sort(byUnit[kPlagioclase], in.plagioclases);
  return byUnit;
}

// The garnet and plagioclase spots the options take of each sample with
// amphibole, for --pairing mean and all: a sample that pairs nothing is
// named in a notice, the spots of one that pairs go to its sample result,
// and pairUnit(unit, chosen) pairs its amphiboles. Then, once per table,
// the samples whose other garnet spots --garnet-spots auto left out.
template <class PairUnit>
void ForEachPairedUnit(const PairingSpots& in, TableAnalyses& out, const SpotsByUnit& byUnit,
                       PairUnit pairUnit) {
  const TableOptions& options = in.options;
  const GarnetFerric ferric = options.garnetFerric;
  const GarnetMn mn = options.garnetMn;
  const Spots& amph = out.amphiboles_;
  const Spots& gt = in.garnets;
  const Spots& pl = in.plagioclases;
  const std::size_t n = out.units_.size();
  // The garnet and plagioclase spots the options take, by position.
  const char* const kChoice[3] = {
      "", options.garnetSpots == GarnetSpots::kRim ? "rim" : "core",
      options.plagioclaseSpots == PlagioclaseSpots::kMatrix ? "matrix" : "inclusion"};
  const bool choosing[3] = {false,
                            options.garnetSpots == GarnetSpots::kRim ||
                                options.garnetSpots == GarnetSpots::kCore,
                            options.plagioclaseSpots != PlagioclaseSpots::kAll};
  // The samples whose rims alone --garnet-spots auto took.
  std::vector<std::string> rimsOnly;
  std::size_t rimsOnlyCount = 0;
  // The samples with amphibole by their spelling with case, punctuation and
  // control characters set aside: the notice of spots whose sample has no
  // amphibole names the sample spelt alike, the one most likely meant.
  std::unordered_map<std::string, std::size_t> spelt;
  const auto spelling = [&out](std::size_t u) {
    const TableAnalyses::Unit& unit = out.units_[u];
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
      const std::string hint = near != spelt.end() ? UnitName(out, near->second) + " spelt differently?"
                                                   : "a sample spelt differently?";
      const long row = std::min(g > 0 ? gt[byUnit[1][u][0]].row : std::numeric_limits<std::int32_t>::max(),
                                p > 0 ? pl[byUnit[2][u][0]].row : std::numeric_limits<std::int32_t>::max());
      Notify(in.notices, row, UnitName(out, u) + " has " + spots + " but no amphibole analyses (" + hint + "); skipped");
      continue;
    }
    // Matrix hornblende and plagioclase are in equilibrium with the garnet
    // rims: where a sample marks any rim, auto takes its rims alone.
    GarnetSpots garnet = options.garnetSpots;
    if (garnet == GarnetSpots::kAuto) {
      garnet = AnyRim(gt, byUnit[1][u]) ? GarnetSpots::kRim : GarnetSpots::kAll;
      if (garnet == GarnetSpots::kRim &&
          std::any_of(byUnit[1][u].begin(), byUnit[1][u].end(), [&gt](std::uint32_t k) {
            return gt[k].position != static_cast<std::uint8_t>(SpotPosition::kRim);
          })) {
        if (rimsOnly.size() < 5) rimsOnly.push_back(out.units_[u].sample);
        ++rimsOnlyCount;
      }
    }
    std::vector<const TableAnalyses::Spot*> chosen[3];
    for (std::uint32_t k : byUnit[1][u]) {
      if (Chosen(kGarnet, gt[k], garnet, options)) chosen[kGarnet].push_back(&gt[k]);
    }
    for (std::uint32_t k : byUnit[2][u]) {
      if (Chosen(kPlagioclase, pl[k], garnet, options)) chosen[kPlagioclase].push_back(&pl[k]);
    }
    const int missing = chosen[kGarnet].empty() ? kGarnet : chosen[kPlagioclase].empty() ? kPlagioclase : -1;
    if (missing >= 0) {
      std::string why = UnitName(out, u) + " has amphibole but no " + kPhaseNames[missing];
      if (choosing[missing] && !byUnit[missing][u].empty()) {
        why += std::string(" ") + kChoice[missing] + " spots (the --" + kPhaseNames[missing] +
               "-spots asked for)";
      } else {
        why += " analyses";
      }
      Notify(in.notices, amph[byUnit[0][u][0]].row, why + "; skipped");
      continue;
    }
    for (const TableAnalyses::Spot* k : chosen[kGarnet]) {
      const TableAnalyses::Mineral m = Compose(kGarnet, {k}, ferric, mn);
      AddUnitSpots(in, out, u, &m, k, nullptr, nullptr);
    }
    for (const TableAnalyses::Spot* k : chosen[kPlagioclase]) {
      const TableAnalyses::Mineral m = Compose(kPlagioclase, {k}, ferric, mn);
      AddUnitSpots(in, out, u, nullptr, nullptr, &m, k);
    }
    pairUnit(u, chosen);
  }
  // Once per table: the samples whose other garnet spots auto left out.
  if (rimsOnlyCount > 0) {
    std::string samples;
    for (std::size_t k = 0; k < rimsOnly.size(); ++k) {
      samples += (k == 0 ? "" : ", ") + Quoted(rimsOnly[k]);
    }
    if (rimsOnlyCount > rimsOnly.size()) samples += " ...";
    Notify(in.notices, 0, "garnet rims only for " + Counted(static_cast<long long>(rimsOnlyCount), "sample", "samples") +
                  " (" + samples + "), whose other garnet spots are left out (--garnet-spots auto); "
                  "--garnet-spots all takes every spot",
           true);
  }
}

}  // namespace

void PairRows(const PairingSpots& in, TableAnalyses& out) {
  const GarnetFerric ferric = in.options.garnetFerric;
  const GarnetMn mn = in.options.garnetMn;
  const Spots& amph = out.amphiboles_;
  const Spots& gt = in.garnets;
  const Spots& pl = in.plagioclases;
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
      Notify(in.notices, row, "row " + std::to_string(row) + ": amphibole without " +
                      (!haveG ? "garnet" : "plagioclase") + " in its row; skipped");
      continue;
    }
    // A row whose minerals name different samples pairs nothing.
    if (gt[g].unit != amph[a].unit || pl[p].unit != amph[a].unit) {
      const bool garnet = gt[g].unit != amph[a].unit;
      Notify(in.notices, row, "row " + std::to_string(row) + ": the amphibole is of " +
                      UnitName(out, amph[a].unit) + ", the " + (garnet ? "garnet" : "plagioclase") +
                      " of " + UnitName(out, garnet ? gt[g].unit : pl[p].unit) + "; skipped");
      continue;
    }
    out.garnets_.push_back(Compose(kGarnet, {&gt[g]}, ferric, mn));
    out.plagioclases_.push_back(Compose(kPlagioclase, {&pl[p]}, ferric, mn));
    AddPlan(out, a, out.garnets_.size() - 1, out.plagioclases_.size() - 1);
    AddUnitSpots(in, out, amph[a].unit, &out.garnets_.back(), &gt[g], &out.plagioclases_.back(), &pl[p]);
  }
}

void PairMeans(const PairingSpots& in, TableAnalyses& out) {
  const GarnetFerric ferric = in.options.garnetFerric;
  const GarnetMn mn = in.options.garnetMn;
  std::vector<std::string> mixed[3];
  const SpotsByUnit byUnit = SortByUnit(in, out);
  ForEachPairedUnit(in, out, byUnit, [&](std::size_t u, const std::vector<const Spot*>* chosen) {
    for (int phase : {kGarnet, kPlagioclase}) {
      if (MixesPositions(phase, chosen[phase]) && mixed[phase].size() < 1000) {
        mixed[phase].push_back(out.units_[u].sample);
      }
    }
    out.garnets_.push_back(Compose(kGarnet, chosen[kGarnet], ferric, mn));
    out.plagioclases_.push_back(Compose(kPlagioclase, chosen[kPlagioclase], ferric, mn));
    for (std::uint32_t a : byUnit[0][u]) AddPlan(out, a, out.garnets_.size() - 1, out.plagioclases_.size() - 1);
  });
  // Once per table: means that mix positions a petrologist keeps apart.
  for (int phase : {kGarnet, kPlagioclase}) {
    if (mixed[phase].empty()) continue;
    std::string samples;
    for (std::size_t k = 0; k < mixed[phase].size() && k < 5; ++k) {
      samples += (k == 0 ? "" : ", ") + Quoted(mixed[phase][k]);
    }
    if (mixed[phase].size() > 5) samples += " ...";
    const bool garnet = phase == kGarnet;
    Notify(in.notices, 0, std::string("the mean ") + kPhaseNames[phase] + " of " +
                  std::to_string(mixed[phase].size()) +
                  (mixed[phase].size() == 1 ? " sample" : " samples") + " (" + samples +
                  ") mixes " + (garnet ? "rim and core" : "matrix and inclusion") +
                  " spots; --" + kPhaseNames[phase] + "-spots " +
                  (garnet ? "rim or core" : "matrix or inclusion") + " takes one kind");
  }
}

void PairAll(const PairingSpots& in, TableAnalyses& out) {
  const GarnetFerric ferric = in.options.garnetFerric;
  const GarnetMn mn = in.options.garnetMn;
  const SpotsByUnit byUnit = SortByUnit(in, out);
  {
    const std::size_t n = out.units_.size();
    std::size_t total = 0;
    for (std::size_t u = 0; u < n; ++u) {
      total += byUnit[kAmphibole][u].size() * byUnit[kGarnet][u].size() * byUnit[kPlagioclase][u].size();
    }
    if (total > kMaxCombinations) {
      throw MakeIoError(kInvalidInput)
          .SetFile(in.path)
          .SetDetail("--pairing all would make " + std::to_string(total) +
                     " combinations of amphibole, garnet and plagioclase, more than " +
                     std::to_string(kMaxCombinations) + "; use --pairing mean");
    }
  }
  ForEachPairedUnit(in, out, byUnit, [&](std::size_t u, const std::vector<const Spot*>* chosen) {
    const std::size_t g0 = out.garnets_.size(), p0 = out.plagioclases_.size();
    for (const TableAnalyses::Spot* k : chosen[kGarnet]) out.garnets_.push_back(Compose(kGarnet, {k}, ferric, mn));
    for (const TableAnalyses::Spot* k : chosen[kPlagioclase]) out.plagioclases_.push_back(Compose(kPlagioclase, {k}, ferric, mn));
    for (std::uint32_t a : byUnit[0][u]) {
      for (std::size_t g = g0; g < out.garnets_.size(); ++g) {
        for (std::size_t p = p0; p < out.plagioclases_.size(); ++p) AddPlan(out, a, g, p);
      }
    }
  });
}

void PairSpots(Pairing pairing, const PairingSpots& in, TableAnalyses& out) {
  // The spots of each unit's sample result, each recalculated alone.
  out.unitSpots_.assign(out.units_.size(), {});
  switch (pairing) {
    case Pairing::kRow: PairRows(in, out); return;
    case Pairing::kAll: PairAll(in, out); return;
    case Pairing::kDefault:
    case Pairing::kMean: PairMeans(in, out); return;
  }
}

}  // namespace pelorix::tables
