// Notices: what a run tells about its input without stopping.
#pragma once

#include <functional>
#include <string>

namespace pelorix {

enum class NoticeKind {
  kWarning,      // something about the input to check: a header naming no oxide,
                 // implausible garnet or plagioclase values, rows outside the
                 // usual ranges, samples skipped
  kInfo,         // information: a table's columns used and ignored
  kSiteWarning,  // an analysis whose amphibole formula raised a site fraction
};

// line: where it was found (the header's first line, an analysis' label line,
// a table's row); 0 for the whole input.
struct Notice {
  long line = 0;
  std::string text;
  NoticeKind kind = NoticeKind::kWarning;
  bool Info() const { return kind == NoticeKind::kInfo; }
};
using NoticeReceiver = std::function<void(const Notice& notice)>;

}  // namespace pelorix
