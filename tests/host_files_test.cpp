// Output files that appear whole or not at all, and input files read only
// when they are regular and of a size the reader takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/io/files.h"
#include "host/io/process.h"
#include "tests/show_fixture.h"

namespace vorkel::host {
namespace {

namespace fs = std::filesystem;
using vorkel::testing::readFile;

// Exercises an output file that gathers its bytes in a temporary file beside the target, and a
// reader that turns down unsuitable inputs with a message. Each test works in a folder of its own,
// emptied before it and removed after it, and several compare the names left there with those
// expected. Where a process must fail or die, a forked child does it; checks made in a child would
// not count in the parent, so the outcome comes back through a pipe or the exit status.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("vorkel-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Every name in the folder, so a temporary file left behind shows.
  std::string names() {
    // The set sorts the names, as a directory is listed in no fixed order. An empty folder gives
    // an empty string.
    std::set<std::string> all;
    for (const auto& e : fs::directory_iterator(dir_)) all.insert(e.path().filename().string());
    std::string s;
    for (const std::string& n : all) s += n + " ";
    return s;
  }
  fs::path dir_;
};

TEST_F(FilesTest, TheTargetChangesOnlyAtCommitAndAbortLeavesItAsItWas) {
  const fs::path target = dir_ / "out.bin";
  put(target, "old");
  OutputFile f;
  ASSERT_EQ(f.open(target), "");
  // A rename can replace the target in one step only within one file system, hence the same
  // folder.
  EXPECT_EQ(f.temporary().parent_path(), dir_);
  f.write(std::string_view("new bytes"));
  const std::uint8_t head[] = {'N'};
  // Overwrites a byte already written: N takes the place of the first letter and the length stays
  // 9.
  EXPECT_TRUE(f.writeAt(0, head));
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(f.commit(), "");
  EXPECT_EQ(readFile(target), "New bytes");
  EXPECT_EQ(names(), "out.bin ");

  OutputFile g;
  ASSERT_EQ(g.open(target), "");
  g.write(std::string_view("half"));
  g.abort();
  EXPECT_EQ(readFile(target), "New bytes");
  EXPECT_EQ(names(), "out.bin ");
  {
    OutputFile dropped;  // never committed: gone with its owner
    ASSERT_EQ(dropped.open(dir_ / "other.bin"), "");
  }
  EXPECT_EQ(names(), "out.bin ");
}

TEST_F(FilesTest, WhatIsNotARegularFileIsNeverWrittenNorReplaced) {
  put(dir_ / "outside", "secret");
  fs::create_symlink(dir_ / "outside", dir_ / "link");
  fs::create_directories(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path target;
    const char* kind;
  };
  const Case cases[] = {{dir_ / "link", "a symbolic link"},
                        {dir_ / "folder", "a directory"},
                        {dir_ / "fifo", "a FIFO"},
                        {"/dev/full", "a character device"}};
  for (const Case& c : cases) {
    OutputFile f;
    const std::string error = f.open(c.target);
    EXPECT_NE(error.find(std::string("it is ") + c.kind + ", not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(f.isOpen());
  }
  // A link can go wrong in two ways, by being written through or by being replaced with a file, so
  // both its destination and the link itself are looked at.
  EXPECT_EQ(readFile(dir_ / "outside"), "secret");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A full disk, made with a file-size limit in a child process: the error
// names the cause, and the earlier file stays.
TEST_F(FilesTest, AFailedWriteIsReportedWithItsCauseAndLeavesNoFile) {
  const fs::path target = dir_ / "big.bin";
  put(target, "old");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    prepareProcess();  // SIGXFSZ ignored: the write fails instead
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    OutputFile f;
    std::string error = f.open(target);
    if (error.empty()) {
      const std::vector<std::uint8_t> bytes(100000, 7);
      f.write(bytes);
      // The write's result is not looked at, so its error has to surface at the commit. The child
      // then leaves through _exit, which runs no destructors, so the temporary file must be gone
      // by the time commit returns.
      error = f.commit();
    }
    (void)!::write(fds[1], error.data(), error.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string error;
  char buffer[512];
  // Reads until end of file, which comes only once both copies of the write end are closed: the
  // parent's just above, the child's when it ends.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(error, "cannot write " + target.string() + ": File too large");
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(names(), "big.bin ");
}

// A crash while a file is being written leaves no temporary file (nor
// folder).
TEST_F(FilesTest, AFatalSignalRemovesTheTemporaryFiles) {
  for (int sig : {SIGSEGV, SIGABRT, SIGTERM, SIGUSR1, SIGALRM, SIGRTMIN}) {
    const pid_t child = ::fork();
    if (child == 0) {
      prepareProcess();
      OutputFile f;
      if (!f.open(dir_ / "a.bin").empty()) ::_exit(3);
      f.write(std::string_view("partial"));
      // A folder of files that was to appear whole goes with its files.
      TemporaryFolder folder;
      if (!folder.open(dir_ / "frames").empty()) ::_exit(3);
      std::ofstream(folder.path() / "000000.png") << "frame";
      std::raise(sig);
      ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(names(), "") << sig;
  }
}

// A folder of files appears whole in place of the earlier one, or not at
// all: the earlier one goes only once the new one stands in its place.
TEST_F(FilesTest, AFolderAppearsWholeInPlaceOfTheEarlierOne) {
  struct Case {
    const char* name;
    bool earlier;  // a folder at the target before
    bool commit;
    std::string names;  // in dir_ afterwards
  };
  const Case cases[] = {
      {"made where there was none", false, true, "frames frames/new "},
      {"made in place of an earlier one", true, true, "frames frames/new "},
      {"given up", true, false, "frames frames/old "},
      {"given up where there was none", false, false, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "frames");
    if (c.earlier) {
      fs::create_directories(dir_ / "frames");
      put(dir_ / "frames" / "old", "earlier");
    }
    {
      TemporaryFolder folder;
      ASSERT_EQ(folder.open(dir_ / "frames"), "") << c.name;
      EXPECT_EQ(folder.path().parent_path(), dir_);
      EXPECT_EQ(folder.path().filename().string().rfind(".frames.", 0), 0u) << folder.path();
      put(folder.path() / "new", "new");
      if (c.commit) {
        EXPECT_EQ(folder.commit(), "") << c.name;
      }
    }  // not committed: given up as it goes
    std::set<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) all.insert(fs::relative(e.path(), dir_).string());
    std::string got;
    for (const std::string& n : all) got += n + " ";
    EXPECT_EQ(got, c.names) << c.name;
  }
  // What is not a folder is not replaced.
  fs::remove_all(dir_ / "frames");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "frames");
  TemporaryFolder folder;
  ASSERT_EQ(folder.open(dir_ / "frames"), "");
  EXPECT_EQ(folder.commit(),
            "will not replace " + (dir_ / "frames").string() + ": it is a symbolic link, not a folder");
  EXPECT_TRUE(fs::is_symlink(dir_ / "frames"));
  EXPECT_EQ(names(), "frames ");
}

// A program we run ends with us, whichever way we end: by exit, by a
// signal our handlers see (a crash, a second stop signal), and by SIGKILL,
// which none sees.
TEST(Children, EndWithTheProcessWhicheverWayItEnds) {
  struct Case {
    const char* name;
    void (*ending)();
  };
  const Case cases[] = {
      {"exit", [] { std::exit(0); }},
      {"a crash", [] { std::raise(SIGSEGV); }},
      {"SIGUSR1", [] { std::raise(SIGUSR1); }},
      {"a second stop signal",
       [] {
         armStopSignals();
         std::raise(SIGTERM);
         std::raise(SIGTERM);
       }},
      {"SIGKILL", [] { std::raise(SIGKILL); }},
  };
  for (const Case& c : cases) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t us = ::fork();
    if (us == 0) {
      prepareProcess();
      pid_t sleeper = -1;
      if (!startChild(sleeper, "/bin/sleep", {"600"}).empty()) ::_exit(3);
      if (::write(report[1], &sleeper, sizeof sleeper) != sizeof sleeper) ::_exit(4);
      c.ending();
      ::_exit(5);
    }
    ::close(report[1]);
    pid_t sleeper = -1;
    ASSERT_EQ(::read(report[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper)) << c.name;
    ::close(report[0]);
    ::waitpid(us, nullptr, 0);
    // Ended (gone, or a zombie nobody has reaped yet) within a few seconds.
    auto alive = [&] {
      const std::string stat = readFile("/proc/" + std::to_string(sleeper) + "/stat");
      const std::size_t state = stat.rfind(") ");
      return state != std::string::npos && stat.compare(state + 2, 1, "Z") != 0;
    };
    for (int i = 0; i < 250 && alive(); ++i) ::usleep(20000);
    EXPECT_FALSE(alive()) << c.name << ": " << sleeper << " outlived its parent";
    if (alive()) ::kill(sleeper, SIGKILL);
  }
}

TEST(Children, AProgramThatCannotRunIsSaidAndLeavesNothingRunning) {
  pid_t pid = 1;
  EXPECT_EQ(startChild(pid, "/nonexistent/ffmpeg", {"-version"}),
            "cannot run /nonexistent/ffmpeg: No such file or directory");
  EXPECT_EQ(pid, -1);
  ASSERT_EQ(startChild(pid, "/bin/sh", {"-c", "exit 7"}), "");
  EXPECT_GT(pid, 0);
  const int status = waitChild(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

TEST_F(FilesTest, InputsMustBeRegularFilesOfASaneSize) {
  put(dir_ / "small", "12345");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // opening must not wait for a writer
  fs::resize_file(dir_ / "small", 5);
  {
    std::ofstream(dir_ / "sparse").close();
    fs::resize_file(dir_ / "sparse", (4ull << 30) + 100);  // 4 GB and 100 bytes, no blocks on the disk
  }
  struct Case {
    fs::path path;
    std::string error, reason;  // the reason: the error without the file's name
    std::uint64_t size;
  };
  const Case cases[] = {
      {dir_ / "small", "", "", 5},
      {dir_, "cannot read " + dir_.string() + ": it is a directory, not a regular file",
       "it is a directory, not a regular file", 0},
      {dir_ / "fifo", "cannot read " + (dir_ / "fifo").string() + ": it is a FIFO, not a regular file",
       "it is a FIFO, not a regular file", 0},
      {dir_ / "missing", "cannot read " + (dir_ / "missing").string() + ": No such file or directory",
       "cannot be read: No such file or directory", 0},
      {dir_ / "sparse", (dir_ / "sparse").string() + " is too large: 4294967396 bytes, at most 1000000 can be taken",
       "is too large: 4294967396 bytes, at most 1000000 can be taken", 4294967396},
  };
  for (const Case& c : cases) {
    const InputFile in = readInputFile(c.path, 1000000);
    EXPECT_EQ(in.error, c.error);
    EXPECT_EQ(in.reason, c.reason);
    EXPECT_EQ(in.size, c.size) << c.path;
    EXPECT_EQ(in.bytes.size(), c.error.empty() ? 5u : 0u) << c.path;
  }
}

}  // namespace
}  // namespace vorkel::host
