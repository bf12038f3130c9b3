// The pairing of a table's spots into analyses: each amphibole spot with a
// garnet and a plagioclase composition of its sample, by one of three
// strategies (Pairing): the sample's mean garnet and plagioclase, every
// combination of the sample's spots, or the minerals of one wide row.
#pragma once

#include <deque>
#include <string>

#include "run/notice.h"
#include "run/table_input.h"

namespace pelorix::tables {

// What the pairing works from: the table's garnet and plagioclase spots
// (its amphibole spots and units are already in the TableAnalyses), the
// options, and where its notices and errors go.
struct PairingSpots {
  const std::string& path;  // the table, for errors
  const TableOptions& options;
  const NoticeReceiver& notices;
  const std::deque<TableAnalyses::Spot>& garnets;
  const std::deque<TableAnalyses::Spot>& plagioclases;
};

// Each fills out's garnet and plagioclase compositions, its plan and its
// unit spots (the spots each sample's result takes), and says which
// amphiboles or samples pair nothing and why.
// --pairing row: the amphibole, garnet and plagioclase of each wide row.
void PairRows(const PairingSpots& in, TableAnalyses& out);
// --pairing mean: each amphibole with its sample's mean garnet and mean
// plagioclase of the spots the options take.
void PairMeans(const PairingSpots& in, TableAnalyses& out);
// --pairing all: each amphibole with every garnet and every plagioclase spot
// the options take of its sample (at most kMaxCombinations in all).
void PairAll(const PairingSpots& in, TableAnalyses& out);

// The strategy's function; kDefault is resolved before.
void PairSpots(Pairing pairing, const PairingSpots& in, TableAnalyses& out);

}  // namespace pelorix::tables
