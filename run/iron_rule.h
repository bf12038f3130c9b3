// Iron in a microprobe table: which of FeO, Fe2O3 and total iron (FeOt, all
// iron as FeO) an analysis takes its ferrous and ferric iron from, so that
// no iron is counted twice. A spreadsheet that recalculates the iron may
// carry all three. docs/import.md ("Iron") states the rule; the table reader
// and the Python module both follow it from here.
#pragma once

#include "calc/oxides.h"

namespace pelorix {

enum class IronRule {
  kAsGiven,          // no total iron: FeO and Fe2O3 as given
  kTotalIgnored,     // FeO given beside total iron: FeO and Fe2O3 as given, FeOt ignored
  kTotalAsFeO,       // total iron alone: FeO = FeOt
  kTotalLessFerric,  // total iron and Fe2O3 without FeO: FeO = FeOt - k Fe2O3
};

// The rule for the iron columns a table (or one mineral's columns of a wide
// table) has.
IronRule ChooseIronRule(bool hasFeO, bool hasFe2O3, bool hasTotal);

// k = 2 M(FeO) / M(Fe2O3): the weight per cent of FeO that holds the iron of
// one weight per cent of Fe2O3 (0.89981 with the oxide table's weights).
double FerricAsFerrous(const OxideTableType& table);

// FeO (wt%) of one analysis by the rule, from its FeO, Fe2O3 and total-iron
// values (wt%; 0 where the table has no such column); Fe2O3 is taken as
// given. Negative when Fe2O3 holds more iron than the total, which the
// caller reports as an error.
double FerrousIron(IronRule rule, double feo, double fe2o3, double total);

}  // namespace pelorix
