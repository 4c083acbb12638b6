/*
 * Tests how reports are saved as members of a library file and read back through the LibraryFile
 * engine. SetUp leaves an empty library at a fresh path. Each helper opens that library for one
 * query or one raw write and closes it again, so tests can inspect the file between saves. The
 * tests cover these cases: a save under an existing name in another case replaces that member; a
 * failed or lossy save leaves the bytes unchanged; damaged members are refused without disturbing
 * the open report; names and comments outside Windows-1252 are kept; the header details the Open
 * dialog reads come through.
 */
#include "files/member_info.h"
#include "foundation/library_file.h"
#include "reportfile_test_util.h"
#include "tests/support/folder_faults.h"

#include <filesystem>

using namespace rftest;
using rs_test::WithoutTime;

namespace {

class LibraryMemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FreshPath gives every test its own library, so members written by one test are never seen by
    // another.
    path = FreshPath("reports.kml");
    LibFileControlBlock* f = engine.LibFileCreate(path.c_str(), lib_of::ReadWrite, nullptr, kLibKindReport, 64);
    // A fatal failure in SetUp skips the test body, so no test runs against a library that was
    // never created.
    ASSERT_NE(f, nullptr);
    engine.LibFileClose(f);
  }

  // The first n bytes of a member; empty when it is missing or shorter.
  Bytes MemberBytes(const char* name, size_t n) {
    WORD kind = 0;
    LibFileControlBlock* f = engine.LibFileOpen(path.c_str(), lib_of::ShareDenyWrite, lib_of::Read, &kind, 0);
    LibMember* m = f ? engine.LibFindMember(f, name) : nullptr;
    Bytes out(n);
    // A member that is not there yields an empty result rather than n zero bytes, so a size check
    // in the caller tells a missing member from one holding zeros.
    if (m == nullptr) out.clear();
    else {
      // Reading starts at the member's first record, so the returned bytes begin with its header
      // record.
      engine.LibRewind(f, m->firstRecord);
      // A nonzero result from LibRead counts as failure, for example when the member holds fewer
      // than n bytes; the partial buffer is then dropped.
      if (engine.LibRead(f, static_cast<DWORD>(n), out.data()) != 0) out.clear();
    }
    FreeLibMemberList(m);
    engine.LibFileClose(f);
    return out;
  }

  int MemberCount() {
    WORD kind = 0;
    LibFileControlBlock* f = engine.LibFileOpen(path.c_str(), lib_of::ShareDenyWrite, lib_of::Read, &kind, 0);
    LibMember* list = engine.LibListMembers(f);
    int count = 0;
    // Members form a singly linked list through next; the count is the number of entries in the
    // directory.
    for (LibMember* m = list; m; m = m->next) ++count;
    FreeLibMemberList(list);
    engine.LibFileClose(f);
    return count;
  }

  // Raw bytes as a member, the way a damaged or foreign library holds them.
  void PutMember(const char* name, const Bytes& data) {
    WORD kind = 0;
    // Exclusive read-write access is needed because a record is allocated and the directory is
    // changed.
    LibFileControlBlock* f = engine.LibFileOpen(path.c_str(), lib_of::ShareExclusive, lib_of::ReadWrite, &kind, 0);
    ASSERT_NE(f, nullptr);
    // The data goes into a newly allocated record chain, written before the directory entry that
    // points at it is added.
    DWORD first = engine.LibAllocRecord(f);
    engine.LibRewind(f, first);
    ASSERT_EQ(engine.LibWrite(f, static_cast<DWORD>(data.size()), data.data(), FALSE, FALSE), 0);
    LibMember* m = NewLibMember(name, first);
    ASSERT_EQ(engine.LibAddMember(f, m), 0);
    // This helper frees its own entry after LibAddMember has taken it.
    FreeLibMemberList(m);
    engine.LibFileClose(f);
  }

  LibraryFile engine;
  std::string path;
};

TEST_F(LibraryMemberTest, SaveAddsThenReplacesAndRoundTripsByteForByte) {
  Report a;
  int written = -1;
  // n is the length of the report's library-mode stream; it bounds the byte comparison at the end.
  // A zero in written means the stream was produced without error.
  const size_t n = a.d.Write(StreamMode::Library, &written).size();
  ASSERT_EQ(written, 0);
  // SaveToLibrary returns 1 on success, unlike the open and report-file calls, which return 0.
  ASSERT_EQ(a.io.SaveToLibrary(engine, path.c_str(), "Monthly"), 1) << a.FirstError();
  // Only the case of the name differs, so the count of one below shows that member names match
  // without regard to case.
  ASSERT_EQ(a.io.SaveToLibrary(engine, path.c_str(), "MONTHLY"), 1);
  EXPECT_EQ(MemberCount(), 1) << "saving under the same name replaces the member";

  Report b(false);
  ASSERT_EQ(b.io.OpenLibraryMember(engine, path.c_str(), "monthly"), 0) << b.FirstError();
  EXPECT_EQ(b.d.M().fieldCount, a.d.M().fieldCount);
  EXPECT_EQ(b.io.m_summary.m_strComments, "Monthly orders");
  EXPECT_EQ(b.io.m_summary.m_strTitle, "Untitled") << "a member carries only the comments";
  EXPECT_EQ(b.io.m_bOlderLibrary, 0u);
  ASSERT_EQ(b.io.SaveToLibrary(engine, path.c_str(), "AGAIN"), 1);
  // The first member and one saved from the reopened report must match apart from the saved time,
  // which shows that the reading loses nothing.
  const Bytes m1 = MemberBytes("Monthly", n), m2 = MemberBytes("AGAIN", n);
  ASSERT_EQ(m1.size(), n);
  EXPECT_EQ(WithoutTime(m1), WithoutTime(m2)) << rs_test::FirstDifference(WithoutTime(m1), WithoutTime(m2));
}

// A save that cannot be finished (a full disk) leaves the library byte for
// byte as it was, with no records appended; a link to it stays a link.
TEST_F(LibraryMemberTest, AFailedSaveLeavesTheLibraryAsItWas) {
  // A folder whose writes can be made to fail once it is armed; the test skips where no such
  // folder can be made.
  FaultyFolder folder(FaultyFolder::kFull, 256 * 1024);
  if (!folder.Unavailable().empty()) GTEST_SKIP() << folder.Unavailable();
  const std::string lib = folder.Path() + "/full.qb6";
  std::filesystem::copy_file(path, lib);
  Report a;
  // The first save happens before arming, so the library holds a member and the later failure has
  // existing content to leave alone.
  ASSERT_EQ(a.io.SaveToLibrary(engine, lib.c_str(), "First"), 1) << a.FirstError();
  const Bytes before = ReadAll(lib);
  ASSERT_TRUE(folder.Arm());
  EXPECT_EQ(a.io.SaveToLibrary(engine, lib.c_str(), "Second"), 0);
  EXPECT_EQ(ReadAll(lib), before);
  // rfind with position 0 checks for a prefix: no file in the folder may begin with ".full.qb6.~"
  // after the failed save.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".full.qb6.~", 0), std::string::npos);

  const std::string link = FreshPath("linked.qb6");
  // The link path is removed first so that create_symlink does not fail on a leftover entry.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(path, link);
  ASSERT_EQ(a.io.SaveToLibrary(engine, link.c_str(), "ThroughLink"), 1) << a.FirstError();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // MemberCount reads the fixture's path, which is the link's target, so a count of one shows the
  // member reached the target file.
  EXPECT_EQ(MemberCount(), 1);
}

TEST_F(LibraryMemberTest, LossyNarrowingKeepsTheOldMember) {
  Report a;
  int written = -1;
  // stored holds the bytes as they were before the change, for comparison after the refused save.
  const Bytes stored = a.d.Write(StreamMode::Library, &written);
  ASSERT_EQ(a.io.SaveToLibrary(engine, path.c_str(), "R"), 1);

  // A position beyond what the narrowed form holds.
  a.d.L().textHead->head.left = 70000;
  // A save that cannot hold the value is refused, and the member written above must keep its
  // bytes.
  EXPECT_EQ(a.io.SaveToLibrary(engine, path.c_str(), "R"), 0);
  EXPECT_FALSE(a.d.hooks.errors.empty()) << "the writer says why";
  EXPECT_EQ(WithoutTime(MemberBytes("R", stored.size())), WithoutTime(stored));
  // A new name is refused as well, so no partial member appears; the count stays at one.
  EXPECT_EQ(a.io.SaveToLibrary(engine, path.c_str(), "NEW"), 0);
  EXPECT_EQ(MemberCount(), 1);
  // The report file holds it.
  EXPECT_EQ(a.io.SaveReportFile(FreshPath("wide.kmw").c_str()), 0);
}

TEST_F(LibraryMemberTest, MissingOrHostileMembersLeaveTheOpenReport) {
  Report open;
  const uint32_t fields = open.d.M().fieldCount;
  // A library that does not exist makes the save fail and leaves a message id behind for the
  // caller.
  EXPECT_EQ(open.io.SaveToLibrary(engine, FreshPath("absent.kml").c_str(), "R"), 0);
  EXPECT_EQ(open.io.LastMessageId(), 735u);
  // Reading leaves the message to the caller, with the engine's text.
  EXPECT_EQ(open.io.OpenLibraryMember(engine, FreshPath("absent.kml").c_str(), "R"), kRepIoLibraryError);
  EXPECT_EQ(open.io.OpenLibraryMember(engine, path.c_str(), "NOPE"), kRepIoLibraryError);
  EXPECT_STRNE(open.io.LibErrorText(), "");

  // A record that claims more bytes than the member's chain holds, and
  // records that stop before the end record.
  Bytes overChain;
  PutRecord(overChain, 1, Header());
  // Read as a record type and a little-endian length of 0x4000, which is 16384 bytes, followed by
  // only two bytes.
  overChain.insert(overChain.end(), {150, 0, 0x00, 0x40, 'a', 'b'});
  PutMember("OVER", overChain);
  Bytes noEnd;
  PutRecord(noEnd, 1, Header());
  PutRecord(noEnd, 91, "SALES");
  PutMember("NOEND", noEnd);
  for (const char* name : {"OVER", "NOEND"}) {
    EXPECT_EQ(open.io.OpenLibraryMember(engine, path.c_str(), name), kRepIoLibraryError) << name;
    EXPECT_STRNE(open.io.LibErrorText(), "");
  }
  // After each refused open the report already loaded keeps its fields and is not marked as a
  // failed open.
  EXPECT_EQ(open.d.M().fieldCount, fields);
  EXPECT_FALSE(open.io.OpenFailed());
}

// A member name the directory cannot hold whole: the directory keeps its
// Windows-1252 form (what an older program lists) and the member keeps the
// name, which the Open dialog's reading takes back with the comments; the
// name finds the member.
TEST_F(LibraryMemberTest, NamesAndCommentsOutsideWindows1252) {
  const char* name = "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC";  // Łódź 東京
  const std::string comments = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87";          // Zażółć
  Report a;
  a.io.m_summary.m_strComments = comments;
  a.io.m_stream.settings.sources[0].sourceName = "\xD0\x97\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7\xD1\x8B";  // Заказы
  ASSERT_EQ(a.io.SaveToLibrary(engine, path.c_str(), name), 1) << a.FirstError();

  WORD kind = 0;
  LibFileControlBlock* f = engine.LibFileOpen(path.c_str(), lib_of::ShareDenyWrite, lib_of::Read, &kind, 0);
  ASSERT_NE(f, nullptr);
  LibMember* list = engine.LibListMembers(f);
  ASSERT_NE(list, nullptr);
  // In the directory copy of the name, characters that Windows-1252 cannot hold are replaced by
  // '?'.
  EXPECT_STREQ(list->name, "?\xC3\xB3" "d? ??");
  // An older Open dialog reads the header and then the comments, in Windows-1252.
  Bytes head(4);
  engine.LibRewind(f, list->firstRecord);
  ASSERT_EQ(engine.LibRead(f, 4, head.data()), 0);
  // Bytes 2 and 3 of a record header give the payload length in little-endian order; skipping that
  // many bytes reaches the next record.
  Bytes skip(head[2] | (head[3] << 8));
  ASSERT_EQ(engine.LibRead(f, static_cast<DWORD>(skip.size()), skip.data()), 0);
  Bytes next(4 + 7);
  ASSERT_EQ(engine.LibRead(f, static_cast<DWORD>(next.size()), next.data()), 0);
  // A type-98 record of 7 bytes holding the comments in Windows-1252, with '?' for characters
  // outside that code page, followed by a null.
  EXPECT_EQ(next, (Bytes{98, 0, 7, 0, 'Z', 'a', '?', 0xF3, '?', '?', 0}));
  // ReadLibraryReportInfo replaces the list entry's name and comments with the forms kept inside
  // the member.
  ASSERT_EQ(ReadLibraryReportInfo(&engine, f, list), 0);
  EXPECT_STREQ(list->name, name);
  EXPECT_EQ(std::string(list->comments), comments);
  EXPECT_EQ(ReadMemberDataSourceName(engine, f, list->firstRecord), a.io.m_stream.settings.sources[0].sourceName);
  FreeLibMemberList(list);
  engine.LibFileClose(f);

  Report b(false);
  ASSERT_EQ(b.io.OpenLibraryMember(engine, path.c_str(), name), 0) << b.FirstError();
  EXPECT_EQ(b.io.m_summary.m_strComments, comments);
  EXPECT_EQ(b.d.M().fieldCount, a.d.M().fieldCount);
}

TEST_F(LibraryMemberTest, FailedReadMayNotBeSavedOverItsMember) {
  Bytes v9;
  // A header of revision 9, followed by a type-2 record with no payload.
  PutRecord(v9, 1, Header(9));
  PutRecord(v9, 2, "");
  PutMember("R", v9);
  Report b(false);
  EXPECT_EQ(b.io.OpenLibraryMember(engine, path.c_str(), "R"), kRepIoBadRevision);
  // Once a read has failed, saving over the member it came from is refused, even when the name
  // given differs only in case.
  EXPECT_EQ(b.io.SaveToLibrary(engine, path.c_str(), "r"), 0);
  EXPECT_EQ(b.io.LastMessageId(), 61304u);
  EXPECT_NE(b.io.SaveReportFile(path.c_str()), 0) << "nor a report file over the library";
  // An exact comparison, with no time removed, because the refused saves must not have touched the
  // member.
  EXPECT_EQ(MemberBytes("R", v9.size()), v9);
  EXPECT_EQ(b.io.SaveToLibrary(engine, path.c_str(), "OTHER"), 1);
}

TEST_F(LibraryMemberTest, ReportInfoForTheOpenDialog) {
  // Header record: type 1, 17 bytes: version, 1, year, month, day, h, m, s, "Windows".
  Bytes withInfo = {1, 0, 17, 0, 8, 1, 0xEA, 0x07, 12, 6, 23, 59, 58, 'W', 'i', 'n', 'd', 'o', 'w', 's', 0,
                    98, 0, 6, 0, 'N', 'o', 't', 'e', 's', 0, 2, 0, 0, 0};
  PutMember("SALES", withInfo);
  // A first record of type 7 instead of the header.
  PutMember("ODD", {7, 0, 2, 0, 1, 2, 2, 0, 0, 0});
  // A header that claims 0xFFFF bytes but carries none.
  PutMember("HUGE", {1, 0, 0xFF, 0xFF});
  LibraryFile& eng = engine;
  WORD kind = 0;
  LibFileControlBlock* f = eng.LibFileOpen(path.c_str(), lib_of::ShareDenyWrite, lib_of::Read, &kind, 0);
  ASSERT_NE(f, nullptr);
  LibMember* list = eng.LibListMembers(f);
  ASSERT_NE(list, nullptr);
  // The test relies on SALES, added first, coming first in the list.
  ASSERT_EQ(ReadLibraryReportInfo(&eng, f, list), 0);
  const uint8_t* info = list->reportInfo;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info[0] | (info[1] << 8) | (info[2] << 16) | (info[3] << 24), 2026);
  EXPECT_EQ(info[4], 12);
  EXPECT_EQ(info[5], 6);
  EXPECT_EQ(info[7], 23);
  EXPECT_EQ(info[9], 58);
  EXPECT_STREQ(reinterpret_cast<const char*>(info + 10), "Windows");
  EXPECT_STREQ(list->comments, "Notes");
  for (LibMember* m = list->next; m; m = m->next) {
    ASSERT_NE(m->reportInfo, nullptr);
    // The bitwise AND equals 0xFF only if all four bytes are 0xFF; this is what members without a
    // readable header get in place of a year.
    EXPECT_EQ(m->reportInfo[0] & m->reportInfo[1] & m->reportInfo[2] & m->reportInfo[3], 0xFF);
    EXPECT_EQ(m->comments, nullptr);
  }
  FreeLibMemberList(list);
  eng.LibFileClose(f);
}

}  // namespace
