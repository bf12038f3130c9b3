// The outputs of one run committed together: each written aside (a
// temporary beside it), and only when every one has been written, flushed and
// closed are they renamed into place, one after the other. Whatever fails
// before that, every temporary is removed and every previous file stays byte
// for byte. Devices and pipes (/dev/stdout, /dev/null) are written in place
// and take no part in the commit.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "run/textfile.h"

namespace pelorix {

class OutputCommit {
 public:
  OutputCommit() = default;
  OutputCommit(const OutputCommit&) = delete;
  OutputCommit& operator=(const OutputCommit&) = delete;
  ~OutputCommit() { AbandonAll(); }

  // A new output of the run at path, owned here: a replacement held for the
  // commit. Raises as TextOutput::Replace does.
  TextOutput& Start(const std::string& path);
  // An output owned elsewhere (a table's file), already started with
  // Replace(): held for the commit from now on. It must outlive the commit.
  void Hold(TextOutput& output);

  // The outputs of the run in the order they were started or held.
  const std::vector<TextOutput*>& Outputs() const { return outputs_; }
  // An output failed itself (a write, a flush, a close) or was left open.
  bool AnyFailed() const;

  // What Commit() did: the files renamed into place and, after a failed
  // rename, the error and the files that kept their previous contents.
  struct Outcome {
    std::vector<std::string> replaced;
    std::vector<const TextOutput*> kept;  // not renamed: their previous files stay
    std::string error;              // empty when every rename went through
  };
  // Renames every output closed aside into place, in order; `only`, when
  // given, limits it to those outputs (the others are abandoned). A failed
  // rename stops it: that output and the ones after it are abandoned.
  Outcome Commit(const std::vector<const TextOutput*>* only = nullptr);
  // Removes every temporary: the previous files stay as they were.
  void AbandonAll() noexcept;

 private:
  std::deque<TextOutput> owned_;
  std::vector<TextOutput*> outputs_;
};

// "a.csv keeps its previous contents", "a.csv and b.csv keep their previous
// contents; c.csv was not written": what becomes of each output when it is
// abandoned, named by its file-name part.
std::string KeptList(const std::vector<const TextOutput*>& outputs);

}  // namespace pelorix
