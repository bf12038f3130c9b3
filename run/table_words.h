// The words that choose a table's options, as the batch command, the Python
// module and the browser page take them (--pairing mean, garnet_spots="rim"
// ...): one list per option, so that every front end reads the same words.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "run/table_input.h"

namespace pelorix {

template <typename E>
struct OptionWord {
  std::string_view word;
  E value;
};

inline constexpr std::array<OptionWord<Pairing>, 3> kPairingWords{
    {{"mean", Pairing::kMean}, {"all", Pairing::kAll}, {"row", Pairing::kRow}}};
inline constexpr std::array<OptionWord<GarnetFerric>, 2> kGarnetFerricWords{
    {{"none", GarnetFerric::kNone}, {"charge-balance", GarnetFerric::kChargeBalance}}};
inline constexpr std::array<OptionWord<GarnetMn>, 2> kGarnetMnWords{
    {{"exclude", GarnetMn::kExclude}, {"dilute", GarnetMn::kDilute}}};
inline constexpr std::array<OptionWord<GarnetSpots>, 4> kGarnetSpotsWords{
    {{"auto", GarnetSpots::kAuto},
     {"all", GarnetSpots::kAll},
     {"rim", GarnetSpots::kRim},
     {"core", GarnetSpots::kCore}}};
inline constexpr std::array<OptionWord<PlagioclaseSpots>, 3> kPlagioclaseSpotsWords{
    {{"all", PlagioclaseSpots::kAll},
     {"matrix", PlagioclaseSpots::kMatrix},
     {"inclusion", PlagioclaseSpots::kInclusion}}};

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

}  // namespace pelorix
