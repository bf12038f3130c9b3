// scripts/web_deps.sh fills one cache of WebAssembly libraries that builds in
// several clones share. A second build started while the first filled it
// once broke inside the half-filled folder; it now waits on the cache's lock
// and then uses what the first built, or builds it itself when the first
// stopped short. The builds themselves are stood in for by commands that
// only say they were called, so that nothing is installed or compiled.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace pelorix {
namespace {

using test::ReadFile;
using test::TempDir;

const char* const kLibraries[] = {"libz.a", "libzip.a", "libexpat.a", "libre2.a", "libnettle.a"};

// A running web_deps.sh on dir/deps, its standard error in dir/err.txt,
// with the commands that would fetch or build anything replaced by stubs
// that log their call to dir/called.txt and fail.
class DepsScript {
 public:
  explicit DepsScript(const TempDir& dir) : dir_(dir) {
    const std::string stubs = dir.File("stubs");
    std::filesystem::create_directories(stubs);
    for (const char* name : {"apt-get", "sudo", "tee", "emcc", "em++", "emar", "emcmake", "cmake"}) {
      const std::string path = stubs + "/" + name;
      dir.Write("stubs/" + std::string(name),
                "#!/bin/sh\necho \"$0\" >>'" + dir.File("called.txt") + "'\nexit 97\n");
      chmod(path.c_str(), 0755);
    }
    std::vector<std::string> args = {"/bin/bash", PELORIX_EXAMPLES "/../scripts/web_deps.sh",
                                     dir.File("deps")};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* inherited = getenv("PATH");
    const std::string path = "PATH=" + stubs + ":" + (inherited ? inherited : "/usr/bin:/bin");
    const std::string err = dir.File("err.txt");
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
      putenv(const_cast<char*>(path.c_str()));
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~DepsScript() {
    if (pid_ > 0 && status_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Its exit status, once it ends within about a minute; kRunning when it
  // does not (it is then killed).
  static constexpr int kRunning = -1;
  int Wait() {
    for (int i = 0; i < 3000 && status_ == kRunning; ++i) {
      if (!Poll()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }
  // Whether it has said that it waits for the lock, once it says so within
  // about a minute (false when it ends or does not say so).
  bool SaysItWaits() {
    for (int i = 0; i < 3000; ++i) {
      if (ReadFile(dir_.File("err.txt")).find("waiting for another build") != std::string::npos) {
        return true;
      }
      if (Poll()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  bool Poll() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return true;
  }
  const TempDir& dir_;
  pid_t pid_ = -1;
  int status_ = kRunning;
};

void WriteLibraries(const TempDir& dir) {
  std::filesystem::create_directories(dir.File("deps/prefix/lib"));
  for (const char* lib : kLibraries) dir.Write("deps/prefix/lib/" + std::string(lib), "");
}

struct CacheCase {
  const char* what;
  bool completeBefore;  // the cache is complete when the script starts
  bool filled;          // the other build completes it before it lets go
  int status;
  bool builds;          // the script goes on to build (the stubs' exit 97)
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.what; }

class SecondBuild : public testing::TestWithParam<CacheCase> {};

TEST_P(SecondBuild, WaitsForTheCacheAndThenUsesIt) {
  const CacheCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir.File("deps"));
  if (c.completeBefore) WriteLibraries(dir);
  // The other build, filling the cache (its descriptor not inherited by the
  // script, which would then hold the lock itself).
  const int lock = open(dir.File("deps/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  DepsScript script(dir);
  if (!c.completeBefore) {
    ASSERT_TRUE(script.SaysItWaits()) << ReadFile(dir.File("err.txt"));
    if (c.filled) WriteLibraries(dir);
  }
  close(lock);
  EXPECT_EQ(script.Wait(), c.status) << ReadFile(dir.File("err.txt"));
  EXPECT_EQ(std::filesystem::exists(dir.File("called.txt")), c.builds)
      << ReadFile(dir.File("called.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    WebDeps, SecondBuild,
    testing::Values(
        CacheCase{"a complete cache is used at once, locked or not", true, true, 0, false},
        CacheCase{"a cache being filled: wait, then use it", false, true, 0, false},
        CacheCase{"the other build stopped short: build it here", false, false, 97, true}),
    [](const auto& info) { return test::CaseName(info.param.what); });

}  // namespace
}  // namespace pelorix
