// The words of the options that choose among a few values, as the batch
// command, the Python module and the browser page take them (--pairing mean,
// garnet_spots="rim" ...), each with the label a form shows it by: one list
// per option, from which the options' description (run/option_description.h)
// and every front end read the same words.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "calc/calibration.h"
#include "calc/samples.h"
#include "run/input.h"
#include "run/table_input.h"

namespace pelorix {

template <typename E>
struct OptionWord {
  std::string_view word;
  E value;
  std::string_view label;  // how a form shows the word
};

inline constexpr std::array<OptionWord<Pairing>, 3> kPairingWords{
    {{"mean", Pairing::kMean, "mean"}, {"all", Pairing::kAll, "all"},
     {"row", Pairing::kRow, "row"}}};
inline constexpr std::array<OptionWord<GarnetFerric>, 2> kGarnetFerricWords{
    {{"none", GarnetFerric::kNone, "none"},
     {"charge-balance", GarnetFerric::kChargeBalance, "charge balance"}}};
inline constexpr std::array<OptionWord<GarnetMn>, 2> kGarnetMnWords{
    {{"exclude", GarnetMn::kExclude, "excluded (over Fe + Mg + Ca)"},
     {"dilute", GarnetMn::kDilute, "dilutes (over Fe + Mg + Ca + Mn)"}}};
inline constexpr std::array<OptionWord<GarnetSpots>, 4> kGarnetSpotsWords{
    {{"auto", GarnetSpots::kAuto, "rims where marked, else all"},
     {"all", GarnetSpots::kAll, "all"},
     {"rim", GarnetSpots::kRim, "rims"},
     {"core", GarnetSpots::kCore, "cores"}}};
inline constexpr std::array<OptionWord<PlagioclaseSpots>, 3> kPlagioclaseSpotsWords{
    {{"all", PlagioclaseSpots::kAll, "all"},
     {"matrix", PlagioclaseSpots::kMatrix, "matrix"},
     {"inclusion", PlagioclaseSpots::kInclusion, "inclusions"}}};
inline constexpr std::array<OptionWord<InputFormat>, 2> kInputFormatWords{
    {{"text", InputFormat::kText, "text input"}, {"table", InputFormat::kTable, "table"}}};
inline constexpr std::array<OptionWord<AmphiboleFerric>, 4> kAmphiboleFerricWords{
    {{"midpoint", AmphiboleFerric::kMidpoint, "midpoint of its limits"},
     {"min", AmphiboleFerric::kMin, "least"},
     {"max", AmphiboleFerric::kMax, "most"},
     {"none", AmphiboleFerric::kNone, "none"}}};
inline constexpr std::array<OptionWord<SampleMethod>, 2> kSampleMethodWords{
    {{"mean", SampleMethod::kMean, "mean assemblage"},
     {"spots", SampleMethod::kSpots, "weighted mean of the spots"}}};

// Sets value to what word stands for; false (value unchanged) for a word not
// in the list.
template <typename E, std::size_t N>
bool FromWord(const std::array<OptionWord<E>, N>& words, std::string_view word, E& value) {
  for (const OptionWord<E>& w : words) {
    if (w.word == word) {
      value = w.value;
      return true;
    }
  }
  return false;
}

// The word of value; "" for a value no word stands for (Pairing::kDefault).
template <typename E, std::size_t N>
std::string_view ToWord(const std::array<OptionWord<E>, N>& words, E value) {
  for (const OptionWord<E>& w : words) {
    if (w.value == value) return w.word;
  }
  return {};
}

}  // namespace pelorix
