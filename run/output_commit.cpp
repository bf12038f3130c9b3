/*
 * Carries a run's outputs from temporaries to their final names. Start or Hold registers each
 * output, the caller writes and closes it, and Commit then renames in registration order or
 * AbandonAll drops the lot. The list holds plain pointers, to outputs owned here and elsewhere
 * alike.
 */
#include "run/output_commit.h"

#include <algorithm>

#include "run/io_error.h"

namespace pelorix {

TextOutput& OutputCommit::Start(const std::string& path) {
  TextOutput& out = owned_.emplace_back();
  try {
    out.Replace(path);
  } catch (...) {
    // The failed output was not yet held, so no pointer to it is left in outputs_. Earlier
    // references stay valid too, since a deque does not move its other elements when its end
    // changes.
    owned_.pop_back();
    throw;
  }
  Hold(out);
  return out;
}

void OutputCommit::Hold(TextOutput& output) {
  output.HoldForCommit();
  outputs_.push_back(&output);
}

bool OutputCommit::AnyFailed() const {
  return std::any_of(outputs_.begin(), outputs_.end(),
                     [](const TextOutput* out) { return out->Failed() || out->IsOpen(); });
}

OutputCommit::Outcome OutputCommit::Commit(const std::vector<const TextOutput*>* only) {
  Outcome outcome;
  std::vector<const TextOutput*> left;  // ready but not renamed
  for (TextOutput* out : outputs_) {
    const bool wanted =
        only == nullptr || std::find(only->begin(), only->end(), out) != only->end();
    if (!wanted || !outcome.error.empty()) {
      // Asked before Abandon, which gives up the state this depends on.
      if (out->ReadyToCommit()) left.push_back(out);
      out->Abandon();
      continue;
    }
    if (!out->ReadyToCommit()) continue;
    try {
      out->Commit();
      outcome.replaced.push_back(FileNamePart(out->Path()));
    } catch (const IoError& e) {
      outcome.error = LocatedMessage(e, out->Path());
      left.push_back(out);
    }
  }
  outcome.kept = left;
  return outcome;
}

void OutputCommit::AbandonAll() noexcept {
  for (TextOutput* out : outputs_) out->Abandon();
}

std::string KeptList(const std::vector<const TextOutput*>& outputs) {
  std::vector<std::string> kept, absent;
  for (const TextOutput* out : outputs) {
    if (out->InPlace()) continue;
    (out->ExistedBefore() ? kept : absent).push_back(FileNamePart(out->Path()));
  }
  const auto names = [](const std::vector<std::string>& list) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // With three names, i = 1 adds ", " and i = 2 adds " and ": "a.csv, b.csv and c.csv".
      if (i > 0) text += i + 1 == list.size() ? " and " : ", ";
      text += list[i];
    }
    return text;
  };
  std::string text;
  if (!kept.empty()) {
    text = names(kept) + (kept.size() == 1 ? " keeps its" : " keep their") + " previous contents";
  }
  if (!absent.empty()) {
    if (!text.empty()) text += "; ";
    text += names(absent) + (absent.size() == 1 ? " was" : " were") + " not written";
  }
  return text;
}

}  // namespace pelorix
