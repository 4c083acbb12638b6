/*
 * Tests the user-function library file: saving functions, reloading them into a fresh compiler
 * session, and how the loader handles members written straight through LibraryFile. Session wraps
 * a CKmComposite set up with the compiler and the function hooks and pointed at one library path.
 * Its Save follows the editor's order: open for writing, define, commit, save, close. MemberWriter
 * and AddRawMember build members byte by byte and append them to a library that a normal save has
 * already created. Evaluate compiles and runs an expression and reads the first eight result bytes
 * as a double.
 */
#include "expr/udf_library.h"
#include "expr/value_eval.h"

#include "expr/compiler.h"
#include "expr/compiler_state.h"
#include "expr/udf.h"
#include "foundation/library_file.h"
#include "foundation/heap_strings.h"
#include "core/composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The directory is made on the first call and kept in the static, so every test in the process
// shares it. If mkdtemp fails, /tmp is used instead.
std::string ScratchDir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/vt_udf_XXXXXX";
    char* made = mkdtemp(tmpl);
    dir = made != nullptr ? made : "/tmp";
  }
  return dir;
}

// Any file left by an earlier test or round is removed, so the session starts with no library. A
// failed remove, such as for a missing file, is ignored.
std::string FreshLibrary(const char* name) {
  std::string p = ScratchDir() + "/" + name;
  std::remove(p.c_str());
  return p;
}

// The extra parentheses make this a variable definition and not a function declaration. An
// unreadable or missing file gives an empty vector.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Moves the file's last-write time, as a write by another program would.
void Touch(const std::string& path, int secondsAhead) {
  // times[0] is the access time and times[1] the modification time. Both are set to now plus
  // secondsAhead, so the last-write time differs from the one seen at the session's last load even
  // when both writes fall in the same second.
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += secondsAhead;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Each session has its own model and its own loaded list, so two sessions on one path behave like
// two programs sharing the file. The destructor closes the library in case a test left it open.
struct Session {
  CKmComposite m{nullptr};
  explicit Session(const std::string& path) {
    InitCompiler(&m, 50000, 8000);
    InstallUdfHooks(&m);
    // Only the path is recorded here; the file is first touched by a load or an OpenUdfLibrary
    // call.
    SetUdfLibraryPath(&m, path.c_str());
  }
  ~Session() { CloseUdfLibrary(&m); }
  // Defines a function and writes it to the library, as the editor does.
  int Save(const char* heading, const char* body, const char* oldName = nullptr) {
    // Return codes are kept apart by range: 100 plus the open code when opening for writing fails,
    // 200 when the definition does not check, and otherwise SaveUdf's own code, where 0 means
    // success.
    int rc = OpenUdfLibrary(&m, true);
    if (rc != 0) return 100 + rc;
    // With oldName the existing node is redefined in place; without it DefineUdf gets null and a
    // new node is made.
    UdfNode* existing = oldName ? FindUdfByName(&m, oldName, std::strlen(oldName), false) : nullptr;
    int32_t pos = 0;
    if (DefineUdf(&m, existing, heading, body, &pos) != 0) {
      // The library is closed on this failure path as well, so the next Save can open it again.
      CloseUdfLibrary(&m);
      return 200;
    }
    UdfNode* node = CommitUdfDefinition(&m);
    // oldName lets SaveUdf replace the member stored under that name, or rename it when the
    // heading's name differs.
    rc = SaveUdf(&m, node, oldName);
    CloseUdfLibrary(&m);
    return rc;
  }
  // Names come in list order, which after a load is the order in which the loader added them; the
  // tests compare against that order.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (UdfNode* n = m.udfList; n; n = n->next) out.push_back(n->name);
    return out;
  }
  UdfNode* Find(const char* name) { return FindUdfByName(&m, name, std::strlen(name), false); }
};

// A member written record by record, for files another program (or a
// hostile one) made.
struct MemberWriter {
  Bytes bytes;
  // Each record is one type byte, a 16-bit little-endian length, then the data. For example,
  // Record(6, "X") appends 06 01 00 'X'.
  MemberWriter& Record(uint8_t type, const Bytes& data) {
    bytes.push_back(type);
    bytes.push_back(static_cast<uint8_t>(data.size()));
    bytes.push_back(static_cast<uint8_t>(data.size() >> 8));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  MemberWriter& Text(uint8_t type, const std::string& s) { return Record(type, Bytes(s.begin(), s.end())); }
  // The header is record type 1 with nine data bytes. The first is 1, and the last is the code
  // page passed in: 1 for the ANSI page and 0 for the OEM page, as the tests use them.
  MemberWriter& Header(uint8_t codePage) { return Record(1, {1, 0xEA, 0x07, 12, 6, 10, 30, 0, codePage}); }
  // Record type 4 holds the flags as a 16-bit little-endian value. End is record type 2 with no
  // data.
  MemberWriter& Flags(uint16_t f) { return Record(4, {static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8)}); }
  MemberWriter& End() { return Record(2, {}); }
};

void AddRawMember(const std::string& path, const char* name, const Bytes& data) {
  LibraryFile eng;
  WORD kind = 0;
  // The existing library is opened for reading and writing with 32-byte records. The kind it
  // reports is not checked.
  LibFileControlBlock* f = eng.LibFileOpen(path.c_str(), lib_of::ShareDenyWrite, lib_of::ReadWrite, &kind, 32);
  ASSERT_NE(f, nullptr);
  // A fresh first record is allocated, and the data is written from it onward; the new directory
  // entry then points at that record.
  DWORD first = eng.LibAllocRecord(f);
  eng.LibRewind(f, first);
  ASSERT_EQ(eng.LibWrite(f, static_cast<DWORD>(data.size()), data.data(), FALSE, FALSE), 0);
  LibMember* m = NewLibMember(name, first);
  ASSERT_EQ(eng.LibAddMember(f, m), 0);
  FreeLibMemberList(m);
  eng.LibFileClose(f);
}

// n counts from zero. A null result means the list has n or fewer nodes.
UdfNode* UdfByPosition(Session& s, int n) {
  UdfNode* node = s.m.udfList;
  for (int i = 0; i < n && node != nullptr; ++i) node = node->next;
  return node;
}

double Evaluate(CKmComposite* m, const char* text) {
  uint32_t pos = 0;
  CompileOutput out;
  // A failed compile gives -1e300, a value no test expects, so a broken call shows up as a
  // mismatch.
  if (CompileExpression(m, text, &pos, &out, nullptr, nullptr, 1) != 0) return -1e300;
  uint8_t result[TextResultBytes(kStringWorkSize) + 16] = {};
  uint32_t flags = 0;
  int32_t prev = 0;
  // The evaluation return code is ignored. The first eight result bytes are read as a double
  // whatever the result type is.
  EvaluateCompiledExpression(m, out.code.data(), result, 0, &flags, &prev);
  double v;
  std::memcpy(&v, result, 8);
  return v;
}

}  // namespace

TEST(UdfLibrary, MissingFileThenFirstSaveCreatesIt) {
  std::string path = FreshLibrary("kmw.udf");
  Session s(path);
  // Loading a missing library is not an error: it returns 0 and leaves the list empty.
  EXPECT_EQ(LoadUserFunctionLibrary(&s.m), 0);
  EXPECT_EQ(s.m.udfList, nullptr);
  ASSERT_EQ(s.Save("DOUBLE(N_X)", "X * 2"), 0);
  Bytes b = ReadAll(path);
  // The first save creates the file. The header bytes checked here are the 32-byte record size and
  // a kind of 0.
  ASSERT_GE(b.size(), 512u);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(b[19] | (b[20] << 8), 32);  // 32-byte records
  EXPECT_EQ(b[21] | (b[22] << 8), 0);   // the user-function kind

  // The member holds header, id, flags, heading, body and end, in that order.
  LibraryFile eng;
  LibFileControlBlock* f = eng.LibFileOpen(path.c_str(), lib_of::ShareDenyWrite, lib_of::Read, nullptr, 0);
  ASSERT_NE(f, nullptr);
  LibMember* m = eng.LibFindMember(f, "double");
  ASSERT_NE(m, nullptr);
  eng.LibRewind(f, m->firstRecord);
  uint8_t rec[64];
  std::vector<int> types;
  // Exactly six records are read. Each is read as a 3-byte prefix, then its length in data bytes.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(eng.LibRead(f, 3, rec), 0);
    types.push_back(rec[0]);
    uint16_t len = static_cast<uint16_t>(rec[1] | (rec[2] << 8));
    // The length must fit the 64-byte buffer after the prefix before the data is read into it.
    ASSERT_LE(len, sizeof rec - 3);
    if (len) {
      ASSERT_EQ(eng.LibRead(f, len, rec + 3), 0);
    }
    if (rec[0] == 1) {
      EXPECT_EQ(len, 9);
      EXPECT_EQ(rec[3], 1);
      EXPECT_EQ(rec[11], 1);  // texts in the ANSI code page
    }
    std::string text(reinterpret_cast<char*>(rec + 3), len);
    if (rec[0] == 5) {
      EXPECT_EQ(text, "DOUBLE(N_X)");
    } else if (rec[0] == 6) {
      EXPECT_EQ(text, "X * 2");
    } else if (rec[0] == 4) {
      // The flags record stored for this numeric function holds the value 4.
      EXPECT_EQ(rec[3] | (rec[4] << 8), 4);
    }
  }
  EXPECT_EQ(types, (std::vector<int>{1, 3, 4, 5, 6, 2}));
  FreeLibMemberList(m);
  eng.LibFileClose(f);
}

// Saves four times, but the last save rewrites BASE under its own name, so the reload finds three
// functions and not four.
TEST(UdfLibrary, FunctionsSurviveSaveAndReload) {
  std::string path = FreshLibrary("reload.udf");
  {
    Session s(path);
    ASSERT_EQ(LoadUserFunctionLibrary(&s.m), 0);
    ASSERT_EQ(s.Save("BASE(N_X)", "X + 1"), 0);
    ASSERT_EQ(s.Save("ABOVE(N_X)", "BASE(X) * 2"), 0);
    ASSERT_EQ(s.Save("GREET(C_WHO)", "'Hi ' + WHO"), 0);
    // Rewriting BASE under its own name replaces the member's data.
    ASSERT_EQ(s.Save("BASE(N_X)", "X + 10", "BASE"), 0);
  }
  Session t(path);
  ASSERT_EQ(LoadUserFunctionLibrary(&t.m), 0);
  EXPECT_EQ(t.Names().size(), 3u);
  ASSERT_NE(t.Find("ABOVE"), nullptr);
  EXPECT_NE(t.Find("ABOVE")->code, nullptr);
  // ABOVE(1) is BASE(1) * 2 = (1 + 10) * 2 = 22, which shows that the rewritten BASE body was
  // stored.
  EXPECT_DOUBLE_EQ(Evaluate(&t.m, "ABOVE(1)"), 22.0);
  EXPECT_EQ(t.Find("GREET")->resultType, 4);

  // A second load with the file unchanged keeps the nodes as they are.
  UdfNode* before = t.Find("BASE");
  // The node pointer stays the same, so a load of an unchanged file does not rebuild the list.
  EXPECT_EQ(LoadUserFunctionLibrary(&t.m), 0);
  EXPECT_EQ(t.Find("BASE"), before);
}

// After the rename and the rewrite, the directory holds OUTER, then LATER. OUTER calls LATER, so
// it cannot compile in the first pass; LATER loads first and OUTER in a later pass. OUTER(2) = 2 *
// 3 + 1 = 7.
TEST(UdfLibrary, CallerStoredBeforeCalleeLoadsInALaterPass) {
  std::string path = FreshLibrary("passes.udf");
  {
    Session s(path);
    ASSERT_EQ(s.Save("INNER(N_X)", "X * 3"), 0);
    ASSERT_EQ(s.Save("OUTER(N_X)", "INNER(X) + 1"), 0);
    // Rename INNER: the new member goes to the directory's end, after OUTER.
    ASSERT_EQ(s.Save("LATER(N_X)", "X * 3", "INNER"), 0);
    ASSERT_EQ(s.Save("OUTER(N_X)", "LATER(X) + 1", "OUTER"), 0);
  }
  Session t(path);
  ASSERT_EQ(LoadUserFunctionLibrary(&t.m), 0);
  EXPECT_EQ(t.Names(), (std::vector<std::string>{"LATER", "OUTER"}));
  EXPECT_EQ(t.Find("INNER"), nullptr);
  EXPECT_DOUBLE_EQ(Evaluate(&t.m, "OUTER(2)"), 7.0);
}

TEST(UdfLibrary, RenameAndDeleteLeaveTheRestIntact) {
  std::string path = FreshLibrary("edit.udf");
  Session s(path);
  ASSERT_EQ(s.Save("ONE(N_X)", "X + 1"), 0);
  ASSERT_EQ(s.Save("TWO(N_X)", "X + 2"), 0);
  ASSERT_EQ(s.Save("THREE(N_X)", "X + 3"), 0);
  ASSERT_EQ(s.Save("DEUX(N_X)", "X + 2", "TWO"), 0);
  // Deleting needs the library open for writing, and it is closed again before the reload.
  ASSERT_EQ(OpenUdfLibrary(&s.m, true), 0);
  EXPECT_EQ(DeleteUdfFromLibrary(&s.m, s.Find("ONE")), 0);
  // The ghost node is on the stack and is in neither the list nor the file, so the delete fails
  // with code 1. The error text then names the function.
  UdfNode ghost{};
  char ghostName[] = "GHOST";
  ghost.name = ghostName;
  EXPECT_EQ(DeleteUdfFromLibrary(&s.m, &ghost), 1);
  EXPECT_STREQ(UdfLibraryErrorText(&s.m, kUdfLibDeleteError),
               "Library error (no such name) deleting function 'GHOST'");
  CloseUdfLibrary(&s.m);

  Session t(path);
  ASSERT_EQ(LoadUserFunctionLibrary(&t.m), 0);
  // THREE comes before DEUX because the rename appended DEUX's member at the end. THREE(1) +
  // DEUX(1) = 4 + 3 = 7.
  EXPECT_EQ(t.Names(), (std::vector<std::string>{"THREE", "DEUX"}));
  EXPECT_DOUBLE_EQ(Evaluate(&t.m, "THREE(1) + DEUX(1)"), 7.0);
}

TEST(UdfLibrary, AnotherProgramsWriteMakesFunctionsNotCurrent) {
  std::string path = FreshLibrary("shared.udf");
  Session mine(path);
  ASSERT_EQ(mine.Save("MINE(N_X)", "X"), 0);
  ASSERT_EQ(LoadUserFunctionLibrary(&mine.m), 0);

  {
    Session other(path);
    ASSERT_EQ(LoadUserFunctionLibrary(&other.m), 0);
    ASSERT_EQ(other.Save("THEIRS(N_X)", "X * 5"), 0);
  }
  // The other session's save changes the file after mine loaded it. Touch moves the write time far
  // enough that mine sees the change.
  Touch(path, 5);
  EXPECT_EQ(OpenUdfLibrary(&mine.m, true), kUdfLibNotCurrent);
  EXPECT_STREQ(UdfLibraryErrorText(&mine.m, kUdfLibNotCurrent), "Functions are not current");
  // The next load reads everything again, and editing is allowed after it.
  ASSERT_EQ(LoadUserFunctionLibrary(&mine.m), 0);
  ASSERT_NE(mine.Find("THEIRS"), nullptr);
  EXPECT_DOUBLE_EQ(Evaluate(&mine.m, "THEIRS(2)"), 10.0);
  EXPECT_EQ(OpenUdfLibrary(&mine.m, true), 0);
  CloseUdfLibrary(&mine.m);

  // While one program holds the library for writing, another cannot open it.
  ASSERT_EQ(OpenUdfLibrary(&mine.m, true), 0);
  Session third(path);
  EXPECT_EQ(OpenUdfLibrary(&third.m, false), kUdfLibNoAccess);
  EXPECT_STREQ(UdfLibraryErrorText(&third.m, kUdfLibNoAccess), "Cannot access user function library");
  CloseUdfLibrary(&mine.m);
}

// GOOD is saved normally, and the rest are raw members. The ones that compile (GOOD, OEM, and the
// one named by its stored original) come first; the three that load without code follow. Such
// members keep their texts but have null code and zero length.
TEST(UdfLibrary, MembersThatLoadWithoutCode) {
  std::string path = FreshLibrary("uncompiled.udf");
  {
    Session s(path);
    ASSERT_EQ(s.Save("GOOD(N_X)", "X"), 0);
  }
  // Stored type says date, body compiles to a number.
  AddRawMember(path, "WRONGTYPE",
               MemberWriter().Header(1).Flags(0x200).Text(5, "WRONGTYPE(N_X)").Text(6, "X + 1").End().bytes);
  // Member name differs from the heading's name.
  AddRawMember(path, "ALIAS",
               MemberWriter().Header(1).Flags(4).Text(5, "OTHER(N_X)").Text(6, "X").End().bytes);
  // An end record with data.
  AddRawMember(path, "TAILED", MemberWriter().Header(1).Flags(4).Text(5, "TAILED(N_X)").Text(6, "X")
                                   .Record(2, {1}).bytes);
  // Texts in the OEM code page: 0x81 is u-umlaut there.
  AddRawMember(path, "OEM", MemberWriter().Header(0).Flags(0).Text(5, "OEM(C_S)")
                                .Text(6, "S + '\x81'").End().bytes);
  // A name the directory holds as "?" keeps its original after the end record,
  // where an older reader never looks.
  const std::string lodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA";  // Łódź
  // The directory entry and the stored heading hold '?' where the name has characters the stored
  // page lacks. The type-9 records after the end record start with a two-byte tag: tag 0 carries
  // the original name and tag 1 the original heading, and the test expects both back.
  AddRawMember(path, "?\xC3\xB3\x64?", MemberWriter().Header(1).Flags(4).Text(5, "?\xF3" "d?(N_X)").Text(6, "X")
                               .End().Text(9, std::string("\0\0", 2) + lodz).Text(9, std::string("\1\0", 2) + lodz + "(N_X)")
                               .Text(9, std::string("\2\0", 2)).bytes);
  Session t(path);
  ASSERT_EQ(LoadUserFunctionLibrary(&t.m), 0);
  // Those that compile load first (a name of any script among them); the
  // rest are kept without code.
  EXPECT_EQ(t.Names(), (std::vector<std::string>{"GOOD", "OEM", lodz, "WRONGTYPE", "ALIAS", "TAILED"}));
  EXPECT_NE(t.Find("GOOD")->code, nullptr);
  for (const char* n : {"WRONGTYPE", "ALIAS", "TAILED"}) {
    UdfNode* node = t.Find(n);
    ASSERT_NE(node, nullptr) << n;
    EXPECT_EQ(node->code, nullptr) << n;
    EXPECT_EQ(node->codeLength, 0u) << n;
  }
  EXPECT_STREQ(t.Find("WRONGTYPE")->body, "X + 1");
  // The result type comes from the stored flags 0x200 and not from the body, which is why this
  // member has no code.
  EXPECT_EQ(t.Find("WRONGTYPE")->resultType, 7);
  UdfNode* oem = t.Find("OEM");
  ASSERT_NE(oem->code, nullptr);
  // Only the first nine bytes are compared because a stored body may be padded. The OEM byte comes
  // back as its UTF-8 form.
  EXPECT_EQ(std::string(oem->body).substr(0, 9), "S + '\xC3\xBC'");
  EXPECT_EQ(std::string(t.Find("TAILED")->heading), "TAILED(N_X)");
  EXPECT_STREQ(UdfByPosition(t, 2)->heading, (lodz + "(N_X)").c_str());
  EXPECT_NE(UdfByPosition(t, 2)->code, nullptr);
  EXPECT_STREQ(UdfByPosition(t, 2)->body, "X") << "an original whose stored form is another text is passed over";
}

// Texts outside Windows-1252 in a function: records 5 and 6 hold that page's
// form, the originals follow the end record, and a reload gives them back.
TEST(UdfLibrary, TextsOutsideWindows1252KeepEveryCharacter) {
  // The text has characters outside Windows-1252, so the body stored in record 6 has '?' for them.
  std::string path = FreshLibrary("texts.udf");
  const std::string greet = "X + \" \xC5\x81\xC3\xB3\x64\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC\"";  // Łódź 東京
  {
    Session s(path);
    ASSERT_EQ(s.Save("GREET(C_X)", greet.c_str()), 0);
  }
  const Bytes file = ReadAll(path);
  const Bytes stored = {'X', ' ', '+', ' ', '"', ' ', '?', 0xF3, 'd', '?', ' ', '?', '?', '"'};
  // The search finds that single-byte body somewhere in the file's bytes.
  EXPECT_NE(std::search(file.begin(), file.end(), stored.begin(), stored.end()), file.end());
  Session t(path);
  ASSERT_EQ(LoadUserFunctionLibrary(&t.m), 0);
  ASSERT_NE(t.Find("GREET"), nullptr);
  // The prefix comparison allows for padding after the body, and it shows that the original UTF-8
  // text was restored from the records after the end.
  EXPECT_EQ(std::string(t.Find("GREET")->body).substr(0, greet.size()), greet);
  EXPECT_NE(t.Find("GREET")->code, nullptr);
}

// Each raw member is malformed in a different way: a 300-byte heading, no header, a type-9 record
// too short to carry a tag and a text, a 40-byte header, a header whose first byte is 2, and a
// nine-byte type-8 record. The load still returns 0 and keeps only FINE.
TEST(UdfLibrary, HostileMembersAndFiles) {
  std::string path = FreshLibrary("hostile.udf");
  {
    Session s(path);
    ASSERT_EQ(s.Save("FINE(N_X)", "X"), 0);
  }
  Bytes longHeading(300, 'H');
  AddRawMember(path, "LONGHEAD", MemberWriter().Header(1).Record(5, longHeading).End().bytes);
  AddRawMember(path, "NOHEADER", MemberWriter().Flags(4).Text(5, "NOHEADER(N_X)").End().bytes);
  AddRawMember(path, "BADTYPE", MemberWriter().Header(1).Record(9, {1, 2}).End().bytes);
  AddRawMember(path, "BIGHDR", MemberWriter().Record(1, Bytes(40, 1)).End().bytes);
  AddRawMember(path, "VERSION", MemberWriter().Record(1, {2, 0, 0, 0, 0, 0, 0, 0, 1}).End().bytes);
  AddRawMember(path, "WIDEFLAGS", MemberWriter().Header(1).Record(8, Bytes(9, 0xFF)).End().bytes);
  {
    Session t(path);
    ASSERT_EQ(LoadUserFunctionLibrary(&t.m), 0);
    EXPECT_EQ(t.Names(), std::vector<std::string>{"FINE"});
  }
  // A member whose chain ends inside a record: the load reports a read error.
  Bytes cut = MemberWriter().Header(1).bytes;
  // This type-6 record declares 0x07D0 = 2000 bytes, but only 100 follow, so reading it runs off
  // the member's chain.
  cut.insert(cut.end(), {6, 0xD0, 0x07});
  cut.insert(cut.end(), 100, 'x');
  AddRawMember(path, "CUT", cut);
  {
    Session t(path);
    int rc = LoadUserFunctionLibrary(&t.m);
    EXPECT_EQ(rc, kUdfLibReadError);
    // The words say what is wrong and the path says which file.
    EXPECT_EQ(std::string(UdfLibraryErrorText(&t.m, rc)),
              "Library error (the file is damaged) reading user functions " + path);
  }
  // A report library is not a user-function library.
  std::string other = FreshLibrary("report.udf");
  LibraryFile eng;
  // An empty library is created with the report kind and 512-byte records. The loader rejects it
  // by kind, not by content.
  eng.LibFileClose(eng.LibFileCreate(other.c_str(), lib_of::ShareDenyWrite, nullptr, kLibKindReport, 512));
  Session u(other);
  EXPECT_EQ(LoadUserFunctionLibrary(&u.m), kUdfLibInvalid);
  EXPECT_STREQ(UdfLibraryErrorText(&u.m, kUdfLibInvalid), "Invalid user function library");
  // A code with no text of its own gets the general message.
  EXPECT_STREQ(UdfLibraryErrorText(&u.m, 42), "User function access error");
  // Garbage: the header check fails and the code says so.
  std::string junk = FreshLibrary("junk.udf");
  // 700 bytes of 0x55 do not form a library header, so opening fails, and the message includes the
  // file's path.
  std::ofstream(junk, std::ios::binary) << std::string(700, '\x55');
  Session v(junk);
  EXPECT_EQ(LoadUserFunctionLibrary(&v.m), kUdfLibOpenError);
  EXPECT_EQ(std::string(UdfLibraryErrorText(&v.m, kUdfLibOpenError)),
            "Library error (invalid file revision) opening user function library " + junk);
}

TEST(UdfLibrary, RandomMembersNeverEscapeTheBuffers) {
  // Members of random records (some after a valid header) under the
  // sanitizers: each load ends with a code, and what loads is well formed.
  uint32_t state = 777;
  // This linear congruential generator wraps modulo 2^32 and returns the top 24 bits. The fixed
  // seed 777 makes all 60 rounds repeat the same way.
  auto rnd = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int round = 0; round < 60; ++round) {
    std::string path = FreshLibrary("random.udf");
    {
      Session s(path);
      ASSERT_EQ(s.Save("KEEP(N_X)", "X"), 0);
    }
    for (int k = 0; k < 3; ++k) {
      MemberWriter w;
      if (rnd() % 2) w.Header(static_cast<uint8_t>(rnd() % 2));
      int records = 1 + rnd() % 6;
      for (int r = 0; r < records; ++r) {
        // Every third record may hold up to 299 bytes, and the others fewer than 12. About two
        // thirds of the bytes are capital letters and the rest are any byte value.
        Bytes data(rnd() % (r % 3 == 0 ? 300 : 12));
        for (auto& b : data) b = static_cast<uint8_t>(rnd() % 3 ? 'A' + rnd() % 26 : rnd());
        // Types 0 to 9 cover every record type the tests use, plus unused ones.
        w.Record(static_cast<uint8_t>(rnd() % 10), data);
      }
      if (rnd() % 2) w.End();
      AddRawMember(path, ("R" + std::to_string(k)).c_str(), w.bytes);
    }
    Session t(path);
    int rc = LoadUserFunctionLibrary(&t.m);
    // Only success or a read error is accepted, whatever the random members hold.
    EXPECT_TRUE(rc == kUdfLibOk || rc == kUdfLibReadError) << rc;
    // The error text is built for every returned code, including 0, so its formatting runs on each
    // result.
    UdfLibraryErrorText(&t.m, rc);
    for (UdfNode* n = t.m.udfList; n; n = n->next) {
      EXPECT_LE(std::strlen(n->name), kUdfNameMax);
      EXPECT_LE(std::strlen(n->heading), kUdfHeadingMax);
      // Each function that loaded with code is called with 1, which runs its compiled code.
      if (n->code) Evaluate(&t.m, (std::string(n->name) + "(1)").c_str());
    }
  }
}

