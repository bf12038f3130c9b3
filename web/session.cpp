#include "web/session.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <new>

#include "run/io_error.h"
#include "run/output_check.h"
#include "run/results_table.h"
#include "run/run.h"
#include "run/state.h"
#include "run/textfile.h"

namespace pelorix::web {

namespace {

// The words of pelorix-batch's Console and of the window's notice list.
RunMessage NoticeMessage(const std::string& input, const Notice& n) {
  RunMessage m;
  m.line = n.line;
  const std::string where = n.line > 0 ? input + ":" + std::to_string(n.line) : input;
  switch (n.kind) {
    case NoticeKind::kInfo:
      m.kind = RunMessage::Kind::kInfo;
      m.batch = where + ": " + n.text;
      break;
    case NoticeKind::kSiteWarning:
      m.kind = RunMessage::Kind::kSiteWarning;
      m.batch = where + ": warning: " + n.text;
      break;
    case NoticeKind::kWarning:
      m.kind = RunMessage::Kind::kWarning;
      m.batch = where + ": warning: " + n.text;
      break;
  }
  m.window = (n.line > 0 ? "Line " + std::to_string(n.line) + ": " : std::string()) + n.text;
  return m;
}

RunMessage ErrorMessage(const IoError& e, const std::string& file) {
  RunMessage m;
  m.kind = RunMessage::Kind::kError;
  m.line = e.line();
  m.batch = LocatedMessage(e, file);
  const std::string& named = e.file().empty() ? file : e.file();
  m.window = (named.empty() ? std::string() : FileNamePart(named) + ": ") + e.Describe();
  return m;
}

RunMessage OutOfMemory() {
  RunMessage m;
  m.kind = RunMessage::Kind::kError;
  m.batch = "out of memory; the outputs not yet closed keep their previous contents";
  m.window = "Out of memory: the browser gave the page no more memory for this run.";
  return m;
}

std::uint8_t FlagBitsOf(const plot::Flags& f) {
  return static_cast<std::uint8_t>((f.warned ? Session::kWarned : 0) |
                                   (f.extrapolated ? Session::kExtrapolated : 0) |
                                   (f.poorFit ? Session::kPoorFit : 0));
}

}  // namespace

Session::Session() {
  // Emscripten's file system starts with the file-creation mask 0777, which
  // makes every report created unreadable (TextOutput gives a new file
  // 0666 less the mask); a shell's usual mask instead.
  ::umask(022);
}

RunOutcome Session::Run(const RunRequest& request, const ProgressReceiver& progress) {
  kept_.clear();
  measuredSds_.clear();
  calibration_ = request.calibration;
  points_.clear();
  flags_.clear();
  samples_.clear();
  crossCov_.clear();
  kept_.shrink_to_fit();
  measuredSds_.shrink_to_fit();

  RunOutcome outcome;
  const std::string& input = request.input;
  const NoticeReceiver notices = [&](const Notice& n) {
    outcome.messages.push_back(NoticeMessage(input, n));
  };
  // The table first, as pelorix-batch opens it before any input.
  ResultsTableWriter table;
  try {
    if (!request.table.empty()) table.Open(request.table);
  } catch (const IoError& e) {
    outcome.messages.push_back(ErrorMessage(e, request.table));
    outcome.ok = false;
    return outcome;
  }
  const auto closeTable = [&] {
    if (!table.IsOpen()) return;
    try {
      table.Close();
    } catch (const IoError& e) {
      outcome.messages.push_back(ErrorMessage(e, table.Path()));
      outcome.ok = false;
    }
  };
  if (IsPelorixReport(input)) {
    RunMessage m;
    m.batch = input + ": warning: skipped: it is a Pelorix report, not a file of analyses";
    m.window = FileNamePart(input) + " is a Pelorix report, not a file of analyses.";
    outcome.messages.push_back(m);
    outcome.skipped = true;
    closeTable();
    return outcome;
  }

  RunControl control;
  RunOptions run;
  run.calibration = &calibration_;
  run.control = &control;
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastProgress = Clock::now();
  const RecordReceiver records = [&](const AnalysisRecord& record) {
    const AnalysisInput& in = record.Input();
    KeptInput k;
    k.label = in.label;
    for (int i = 1; i <= kOxideCount; ++i) k.oxides[i - 1] = in.oxides[i];
    for (int j = 1; j <= kMineralCount; ++j) k.minerals[j - 1] = in.minerals[j];
    KeptSds sds{};
    for (int i = 1; i <= kOxideCount; ++i) {
      if (!in.measuredSd.given[i]) continue;
      sds.sd[i - 1] = in.measuredSd.sd[i];
      sds.given = static_cast<std::uint16_t>(sds.given | (1u << (i - 1)));
    }
    if (sds.given != 0) {
      k.sdRow = static_cast<std::int32_t>(measuredSds_.size());
      measuredSds_.push_back(sds);
    }
    kept_.push_back(std::move(k));
    const AnalysisSummary summary = Summarize(record.result);
    points_.push_back({summary.crossT, summary.crossP});
    flags_.push_back(FlagBitsOf(plot::AnalysisFlags(summary)));
    const IntersectionUncertainty& u = summary.cross;
    crossCov_.push_back({u.crossSdT * u.crossSdT, u.crossCovTP, u.crossSdP * u.crossSdP});
    samples_.push_back(record.Origin() != nullptr ? record.Origin()->sample : std::string());

    if (table.IsOpen() && table.Failure() == nullptr && !table.Add(record)) {
      outcome.messages.push_back(ErrorMessage(*table.Failure(), table.Path()));
      outcome.ok = false;
    }
    // The counts of the control are those of the analyses before this one.
    if (progress && (kept_.size() & 63) == 0) {
      const Clock::time_point now = Clock::now();
      if (now - lastProgress >= std::chrono::milliseconds(100)) {
        lastProgress = now;
        progress(static_cast<long>(kept_.size()), control.bytesRead.load(),
                 control.inputSize.load());
      }
    }
  };

  try {
    RunInput(input, request.report, request.options, run, records, notices);
  } catch (const IoError& e) {
    outcome.messages.push_back(ErrorMessage(e, input));
    outcome.ok = false;
  } catch (const std::bad_alloc&) {
    outcome.messages.push_back(OutOfMemory());
    outcome.ok = false;
  }
  closeTable();
  if (table.Failure() != nullptr) outcome.ok = false;
  outcome.analyses = static_cast<long>(kept_.size());
  if (progress) progress(outcome.analyses, control.bytesRead.load(), control.inputSize.load());
  return outcome;
}

AnalysisSummary Session::Summary(long index) const {
  const KeptInput& k = kept_.at(static_cast<std::size_t>(index));
  AnalysisInput in;
  in.label = k.label;
  for (int i = 1; i <= kOxideCount; ++i) in.oxides[i] = k.oxides[i - 1];
  for (int j = 1; j <= kMineralCount; ++j) in.minerals[j] = k.minerals[j - 1];
  if (k.sdRow >= 0) {
    const KeptSds& sds = measuredSds_[static_cast<std::size_t>(k.sdRow)];
    for (int i = 1; i <= kOxideCount; ++i) {
      if ((sds.given >> (i - 1)) & 1u) {
        in.measuredSd.given[i] = true;
        in.measuredSd.sd[i] = sds.sd[i - 1];
      }
    }
  }
  return Summarize(EvaluateAnalysis(in, calibration_));
}

plot::Polyline Session::Ellipse(long index) const {
  const auto i = static_cast<std::size_t>(index);
  const std::array<double, 3>& c = crossCov_.at(i);
  return plot::CovarianceEllipse(points_.at(i), c[0], c[1], c[2],
                                 plot::EllipseScale(plot::kEllipseCoverage));
}

}  // namespace pelorix::web
