// The program itself, run unattended: what it writes on standard error and the
// exit status a calling script sees.
#include "app/app.h"
#include "app/document_commands.h"
#include "app/document.h"
#include "app/open_report.h"
#include "foundation/library_file.h"
#include "platform/ole/compound_file.h"
#include "platform/win/file_handles.h"
#include "platform/win/fileio.h"
#include "tests/files/library_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ProgramPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (self.parent_path() / "vortelle").string();
}

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the program with the arguments (a shell word list) in a settings
// folder of its own, with no display.
Outcome RunProgram(const std::string& args, const std::string& settings) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VORTELLE_WINDIR='" + settings +
                              "' XDG_RUNTIME_DIR='" + settings + "' timeout 60 '" + ProgramPath() + "' " + args +
                              " 2>&1";
  Outcome out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), p) != nullptr) out.output += buf.data();
  const int raw = ::pclose(p);
  out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(ProgramPath())) GTEST_SKIP() << "the program is not built";
    char tmpl[] = "/tmp/vt_program_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::permissions(dir_, fs::perms::owner_all);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string dir_;
};

// Damaged files the cases below open ($ stands for the test's folder).
void MakeDamagedFiles(const std::string& dir) {
  // A compound file without the report's records.
  vt_ole::Storage root;
  root.PutStream("\005SummaryInformation", std::vector<uint8_t>(64, 0));
  vt_ole::WriteStorageFile(dir + "/norecords.kmw", root);
  // A report whose small streams' chain is cut after its first block.
  root.PutStream("Contents", std::vector<uint8_t>(1000, 0x41));
  vt_ole::WriteStorageFile(dir + "/cutchain.kmw", root);
  libtest::Bytes cut = libtest::ReadAll(dir + "/cutchain.kmw");
  const size_t miniFat = (libtest::Get32(cut, 60) + 1) * 512;
  for (size_t at = miniFat; at + 4 <= miniFat + 512 && at + 4 <= cut.size(); at += 4) libtest::Put32(cut, at, 0xFFFFFFFE);
  libtest::WriteAll(dir + "/cutchain.kmw", cut);
  // A library whose directory counts three members and holds none.
  libtest::Image library(512, kLibKindReport);
  library.WriteChain(1, libtest::DirectoryData({}, 3));
  libtest::WriteAll(dir + "/nolist.qb6", library.Finish());
}

TEST_F(ProgramTest, UnattendedRunsThatCannotPrintEndNonZeroWithTheirMessage) {
  struct Case {
    const char* args;
    const char* message;
    const char* held = nullptr;  // made in the folder and held by another program during the run
    const char* pipe = nullptr;  // made in the folder as a named pipe nobody writes
  } cases[] = {
      {"/G", "The /G switch requires a valid Library file and Report name"},
      {"/G /X", "Invalid or duplicate command line argument"},
      {"/G /G", "Invalid or duplicate command line argument"},
      // The file's own reason, and no generic line after it.
      {"/G /Rnothing-here.kmw", "Cannot open nothing-here.kmw: there is no such file."},
      {"/G nothing-here.kmw", "Cannot open nothing-here.kmw: there is no such file."},
      {"/G nothing-here.kwq", "Cannot open nothing-here.kwq: there is no such file."},
      {"/G $/held.kwq", "$/held.kwq is being used by another program, so it cannot be read.", "held.kwq"},
      {"/G $/pipe.kwq", "Cannot open $/pipe.kwq: it is not a file but a pipe, a device or a folder.", nullptr,
       "pipe.kwq"},
      {"/G $/norecords.kmw", "Cannot open $/norecords.kmw: it is not a report file, or it is damaged."},
      {"/G $/cutchain.kmw", "Failed to open document."},
      {"/G /L$/nolist.qb6", "Cannot read the library $/nolist.qb6: Library error (the file is damaged)."},
  };
  MakeDamagedFiles(dir_);
  fs::copy_file(VT_SOURCE_DIR "/samples/kmwsql.ini", dir_ + "/kmwsql.ini");
  auto expand = [this](std::string text) {
    for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, dir_);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    int holder = -1;
    if (c.held != nullptr) {
      const std::string held = dir_ + "/" + c.held;
      std::FILE* f = std::fopen(held.c_str(), "w");
      std::fclose(f);
      holder = OpenFileHandle(held.c_str(), GENERIC_WRITE, false);
      ASSERT_GE(holder, 0);
    }
    if (c.pipe != nullptr) {
      ASSERT_EQ(::mkfifo((dir_ + "/" + c.pipe).c_str(), 0600), 0);
    }
    const Outcome o = RunProgram(expand(c.args), dir_);
    if (holder >= 0) CloseFileHandle(holder);
    EXPECT_EQ(o.status, 1);
    // That one line, whatever else went wrong before.
    EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
    EXPECT_NE(o.output.find(expand(c.message)), std::string::npos) << o.output;
  }
}

// A report that cannot be opened says why in one line: no generic line about
// the /G switch follows the real reason.
TEST_F(ProgramTest, AFailedOpenUnderGoSaysItsReasonOnce) {
  const std::string damaged = dir_ + "/damaged.kmw";
  { std::FILE* f = std::fopen(damaged.c_str(), "wb"); std::fputs("not a report at all", f); std::fclose(f); }
  const Outcome o = RunProgram("/G '" + damaged + "'", dir_);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("it is not a report file, or it is damaged"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("The /G switch requires"), std::string::npos) << o.output;
}

// The window platform: offscreen only when no display can be reached, and
// never over a platform the environment names.
TEST(WindowPlatform, OffscreenWithoutAReachableDisplay) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"QT_QPA_PLATFORM", "", false}, {"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}};
  for (Saved& s : saved)
    if (const char* v = std::getenv(s.name)) s.value = v, s.set = true;
  auto platform = [] {
    const char* v = std::getenv("QT_QPA_PLATFORM");
    return std::string(v != nullptr ? v : "");
  };
  struct Case {
    const char* display;
    const char* wayland;
    const char* preset;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "offscreen"},
      {":97531", nullptr, nullptr, "offscreen"},        // no such local server
      {"remotehost:0", nullptr, nullptr, ""},             // taken on trust
      {nullptr, "/nonexistent/wayland-9", nullptr, "offscreen"},
      {nullptr, nullptr, "minimal", "minimal"},
  };
  for (const Case& c : cases) {
    unsetenv("QT_QPA_PLATFORM");
    if (c.display) setenv("DISPLAY", c.display, 1); else unsetenv("DISPLAY");
    if (c.wayland) setenv("WAYLAND_DISPLAY", c.wayland, 1); else unsetenv("WAYLAND_DISPLAY");
    if (c.preset) setenv("QT_QPA_PLATFORM", c.preset, 1);
    ChooseWindowPlatform();
    EXPECT_EQ(platform(), c.expected) << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
  }
  for (const Saved& s : saved)
    if (s.set) setenv(s.name, s.value.c_str(), 1); else unsetenv(s.name);
}

}  // namespace

// The File menu reaches the document: commands it owns are handled (doing
// nothing without a report), others are left to the frame.
TEST(FileCommands, HandledHereOrLeftToTheFrame) {
  CKmDoc doc;
  EXPECT_TRUE(DispatchFileCommand(doc, kCmdPrint));  // no report: nothing printed
  EXPECT_FALSE(doc.m_bReportOpen);
  EXPECT_FALSE(DispatchFileCommand(doc, 57664));  // About is the frame's
}

// Without a runtime folder from the session the program's own private one serves.
TEST(WindowPlatform, RuntimeFolderWhenTheSessionHasNone) {
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = before ? before : "";
  unsetenv("XDG_RUNTIME_DIR");
  ChooseWindowPlatform();
  const char* now = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(now, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(now));
  EXPECT_EQ(std::filesystem::status(now).permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);
  if (before) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}
