// libFuzzer target: arbitrary bytes as a CSV or TSV microprobe table, read,
// converted and paired (run/csv_table.cpp, run/table_rows.cpp,
// run/table_pairing.cpp). The first byte chooses the pairing and the
// garnet's ferric iron; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "table_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& path = pelorix::fuzz::InputPath(".csv");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  pelorix::TableOptions options;
  static const pelorix::Pairing kPairings[] = {pelorix::Pairing::kDefault, pelorix::Pairing::kMean,
                                               pelorix::Pairing::kAll, pelorix::Pairing::kRow};
  options.pairing = kPairings[data[0] & 3];
  options.garnetFerric = (data[0] & 4) != 0 ? pelorix::GarnetFerric::kChargeBalance
                                            : pelorix::GarnetFerric::kNone;
  pelorix::fuzz::ConvertTable(path, options);
  return 0;
}
