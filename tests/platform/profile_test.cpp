/*
 * Tests the profile reader and writer against Windows rules: string, list and integer lookups,
 * cuts to small buffers, damaged files, edits that keep a file's layout, re-reading a kept file
 * after it changes, and agreement with Python's configparser on a corpus. Each test sets up a
 * ScopedWinDir, writes its files there with Write, then goes only through the A calls. The two
 * helpers below do every string and list read, so each read also checks the returned count and
 * that the buffer was not overrun.
 */
#include "platform/win/profile.h"
#include "platform/text/utf8_text.h"
#include "platform/win/fileio.h"
#include "scoped_windir.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
// Reads one value into a buffer of size bytes plus one 'Z' sentinel; the count must equal the
// string's length and the sentinel must survive, so any write past size fails the test.
std::string Get(const char* section, const char* key, const char* def, const char* file, DWORD size = 512) {
  std::vector<char> buf(size + 1, 'Z');
  DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file);
  EXPECT_EQ(n, std::strlen(buf.data()));
  EXPECT_EQ(buf[size], 'Z') << "wrote past the buffer";
  return buf.data();
}

// A null key asks for a list: names separated by NULs, with n counting the bytes before the final
// terminator; the loop splits it, stepping past each name and its NUL.
std::vector<std::string> List(const char* section, const char* file) {
  char buf[4096];
  DWORD n = GetPrivateProfileStringA(section, nullptr, "", buf, sizeof buf, file);
  std::vector<std::string> out;
  for (DWORD i = 0; i < n;) {
    out.emplace_back(buf + i);
    i += static_cast<DWORD>(out.back().size()) + 1;
  }
  return out;
}
}  // namespace

TEST(Profile, NamesIgnoreCaseBlanksQuotesAndFirstDuplicateWins) {
  ScopedWinDir w;
  // Covers a key before any section, padded names and values, a trailing ; note, matched and
  // unmatched quotes, a key without '=', a commented key, a repeated key and a second spelling of
  // the same section.
  w.Write("kmw.ini",
          "; leading comment\r\n"
          "orphan=before any section\r\n"
          "[Defaults]\r\n"
          "  RulPit  =  12  \r\n"
          "Color=1 ; note\r\n"
          "Quoted=\"  spaced  \"\r\n"
          "Single='x'\r\n"
          "Half=\"open\r\n"
          "Empty=\r\n"
          "NoEquals\r\n"
          "rulpit=99\r\n"
          ";Hidden=1\r\n"
          "[defaults]\r\n"
          "Later=yes\r\n"
          "RulPit=77\r\n");
  // Section and key match ignoring case, and the first RulPit wins over rulpit=99 and the later
  // RulPit=77.
  EXPECT_EQ(Get("DEFAULTS", "rulpit", "d", "kmw.ini"), "12");
  // A ; after a value is not a comment; only a line starting with ; is.
  EXPECT_EQ(Get("Defaults", "Color", "d", "kmw.ini"), "1 ; note");
  EXPECT_EQ(Get("Defaults", "Quoted", "d", "kmw.ini"), "  spaced  ");
  EXPECT_EQ(Get("Defaults", "Single", "d", "kmw.ini"), "x");
  // Quotes are removed only as a matching pair; a lone opening quote stays in the value.
  EXPECT_EQ(Get("Defaults", "Half", "d", "kmw.ini"), "\"open");
  EXPECT_EQ(Get("Defaults", "Empty", "d", "kmw.ini"), "");
  // A line without '=' is still a key, with an empty value.
  EXPECT_EQ(Get("Defaults", "NoEquals", "d", "kmw.ini"), "");
  EXPECT_EQ(Get("Defaults", "Hidden", "d", "kmw.ini"), "d");
  // The repeated [defaults] header adds to the first section, so Later is found there.
  EXPECT_EQ(Get("Defaults", "Later", "d", "kmw.ini"), "yes");
  // Keys above the first header belong to no section and are never found.
  EXPECT_EQ(Get("Defaults", "orphan", "none", "kmw.ini"), "none");
  // The default loses trailing blanks; a null default is empty.
  EXPECT_EQ(Get("Nope", "x", "abc   ", "kmw.ini"), "abc");
  EXPECT_EQ(Get("Nope", "x", nullptr, "kmw.ini"), "");
  // Lists: sections once each (first spelling), keys once each.
  EXPECT_EQ(List(nullptr, "kmw.ini"), (std::vector<std::string>{"Defaults"}));
  // Keys are listed in file order, first spelling only; the duplicates and the commented Hidden do
  // not appear.
  EXPECT_EQ(List("defaults", "kmw.ini"),
            (std::vector<std::string>{"RulPit", "Color", "Quoted", "Single", "Half", "Empty", "NoEquals", "Later"}));
}

// Sections and keys ignore case in every script; a line an older version
// wrote in Windows-1252 reads as its letters; a value cut to a buffer ends
// between characters.
TEST(Profile, TextsOfEveryScriptAndOlderWindows1252Lines) {
  ScopedWinDir w;
  w.Write("kmw.ini", "[\xC5\x81\xC3\xB3" "d\xC5\xBA]\nMiasto=\xE6\x9D\xB1\xE4\xBA\xAC\nOld=caf\xE9\n");
  // Case folding also covers non-ASCII letters: the section is asked for with the case of every
  // letter swapped.
  EXPECT_EQ(Get("\xC5\x82\xC3\x93" "D\xC5\xB9", "miasto", "d", "kmw.ini"), "\xE6\x9D\xB1\xE4\xBA\xAC");
  // The byte 0xE9 is not valid UTF-8, so the line is read as Windows-1252 and returned as the
  // UTF-8 é.
  EXPECT_EQ(Get("\xC5\x81\xC3\xB3" "d\xC5\xBA", "Old", "d", "kmw.ini"), "caf\xC3\xA9");
  // The value is two 3-byte characters; size 5 leaves room for 4 bytes, and the cut falls back to
  // the character boundary at 3.
  EXPECT_EQ(Get("\xC5\x81\xC3\xB3" "d\xC5\xBA", "Miasto", "d", "kmw.ini", 5), "\xE6\x9D\xB1");
  EXPECT_TRUE(WritePrivateProfileStringA("\xC5\x81\xC3\xB3" "d\xC5\xBA", "Nowy", "\xF0\x9F\x98\x80", "kmw.ini"));
  EXPECT_EQ(Get("\xC5\x81\xC3\xB3" "d\xC5\xBA", "NOWY", "d", "kmw.ini"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Get("\xC5\x81\xC3\xB3" "d\xC5\xBA", "Old", "d", "kmw.ini"), "caf\xC3\xA9") << "other lines keep their bytes";
}

TEST(Profile, BufferCutsAreBoundedAndCountedAsWindowsDoes) {
  ScopedWinDir w;
  std::string big(100000, 'v');
  w.Write("a.ini", "[S]\nK=" + big + "\nL=abcdef\n[" + std::string(5000, 's') + "]\nX=1");
  EXPECT_EQ(Get("S", "K", "", "a.ini", 261), std::string(260, 'v'));
  EXPECT_EQ(Get("S", "L", "", "a.ini", 6), "abcde");
  // Size 1 leaves room only for the terminator.
  EXPECT_EQ(Get("S", "L", "", "a.ini", 1), "");
  // A 5000-byte section header is not cut short by any line limit.
  EXPECT_EQ(Get(std::string(5000, 's').c_str(), "x", "", "a.ini"), "1");
  char one = 'Q';
  // A zero-sized buffer returns 0 and is never written.
  EXPECT_EQ(GetPrivateProfileStringA("S", "L", "", &one, 0, "a.ini"), 0u);
  EXPECT_EQ(one, 'Q');
  // A cut list stays double-terminated.
  char list[5];
  std::memset(list, 'Z', sizeof list);
  // Two keys K and L, buffer 5: the count is size minus two and both closing NULs are in place.
  EXPECT_EQ(GetPrivateProfileStringA("S", nullptr, "", list, sizeof list, "a.ini"), 3u);
  EXPECT_EQ(list[3], '\0');
  EXPECT_EQ(list[4], '\0');
}

TEST(Profile, HostileFilesGiveDefaultsNotCrashes) {
  ScopedWinDir w;
  w.Write("empty.ini", "");
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  // After 4096 generated bytes comes a section whose value k=\0v holds a NUL byte, and a trailing
  // NUL, 0xFF and a lone [.
  w.Write("binary.ini", binary + std::string("\n[B]\nk=\0v\n\0\xff[", 13));
  w.Write("cr.ini", "[S]\rK=1\r");
  w.Write("nofinal.ini", "[S]\nK=last");
  w.Write("unclosed.ini", "[S\nK=2\n");
  EXPECT_EQ(Get("S", "K", "dflt", "empty.ini"), "dflt");
  EXPECT_EQ(Get("S", "K", "dflt", "missing.ini"), "dflt");
  // k is found but its value ends at the NUL, so it reads empty rather than the default.
  EXPECT_EQ(Get("B", "k", "dflt", "binary.ini"), "");
  EXPECT_EQ(Get("S", "K", "dflt", "nofinal.ini"), "last");
  // A header without its closing ] still opens section S.
  EXPECT_EQ(Get("S", "K", "dflt", "unclosed.ini"), "2");
  // A lone CR is not a line end: the whole file is one section line.
  EXPECT_EQ(Get("S", "K", "dflt", "cr.ini"), "dflt");
  // A folder where a file is expected reads as empty.
  w.Write("dir.ini", "");
  // The file is replaced by a folder of the same name, so reads get the default and writes fail.
  std::remove(w.Path("dir.ini").c_str());
  ::mkdir(w.Path("dir.ini").c_str(), 0700);
  EXPECT_EQ(Get("S", "K", "dflt", "dir.ini"), "dflt");
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "v", "dir.ini"));
}

TEST(Profile, IntegersParseSignsAndStopAtTheFirstNonDigit) {
  ScopedWinDir w;
  w.Write("i.ini",
          "[N]\nneg=-1\ntol= -30 \nplus=+7\ntail=12abc\nnone=abc\nempty=\nbig=99999999999\n"
          "small=-99999999999\nhex=0x1F\nquoted=\"42\"\n");
  // Leading blanks are skipped, a sign is taken, and digits are read up to the first non-digit.
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("N", "neg", 5, "i.ini")), -1);
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("N", "tol", 5, "i.ini")), -30);
  EXPECT_EQ(GetPrivateProfileIntA("N", "plus", 5, "i.ini"), 7u);
  EXPECT_EQ(GetPrivateProfileIntA("N", "tail", 5, "i.ini"), 12u);
  // A value with no digits gives 0, while an empty or missing value gives the default.
  EXPECT_EQ(GetPrivateProfileIntA("N", "none", 5, "i.ini"), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("N", "empty", 5, "i.ini"), 5u);
  EXPECT_EQ(GetPrivateProfileIntA("N", "missing", 5, "i.ini"), 5u);
  // Values past the 32-bit range are clamped to INT_MAX and INT_MIN.
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("N", "big", 5, "i.ini")), 2147483647);
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("N", "small", 5, "i.ini")), -2147483647 - 1);
  // 0x1F stops at the x, giving 0; the quotes around 42 are removed before parsing.
  EXPECT_EQ(GetPrivateProfileIntA("N", "hex", 5, "i.ini"), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("N", "quoted", 5, "i.ini"), 42u);
}

TEST(Profile, WritesKeepCommentsLineEndsAndLayout) {
  ScopedWinDir w;
  w.Write("w.ini", "; top\n[One]\nA=1\n; keep me\n\n[Two]\nB=2");
  // The existing A is replaced in place and keeps its spelling even though it is matched as a.
  ASSERT_TRUE(WritePrivateProfileStringA("one", "a", "10", "w.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("One", "New", "x y", "w.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("Two", "C", "3", "w.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("Three", "D", "", "w.ini"));
  // New keys go after the section's last key, ahead of comments and blank lines; a file without a
  // final line end gets one; a new section follows a blank line.
  EXPECT_EQ(w.Read("w.ini"), "; top\n[One]\nA=10\nNew=x y\n; keep me\n\n[Two]\nB=2\nC=3\n\n[Three]\nD=\n");
  // Deleting a key and a section.
  ASSERT_TRUE(WritePrivateProfileStringA("one", "NEW", nullptr, "w.ini"));
  // A null key removes the section with all its lines and the blank line after it.
  ASSERT_TRUE(WritePrivateProfileStringA("two", nullptr, nullptr, "w.ini"));
  EXPECT_EQ(w.Read("w.ini"), "; top\n[One]\nA=10\n; keep me\n\n[Three]\nD=\n");
  // Mixed line ends stay as they were; new lines take the first line's.
  w.Write("mixed.ini", "[a]\r\nx=1\ny=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("a", "y", "3", "mixed.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("a", "z", "4", "mixed.ini"));
  // The y line keeps its own CRLF; the new z takes the first line's CRLF.
  EXPECT_EQ(w.Read("mixed.ini"), "[a]\r\nx=1\ny=3\r\nz=4\r\n");
  // A new file is created with Windows line ends.
  ASSERT_TRUE(WriteProfileStringA("intl", "sDecimal", ","));
  EXPECT_EQ(w.Read("win.ini"), "[intl]\r\nsDecimal=,\r\n");
  char buf[8];
  GetProfileStringA("INTL", "SDECIMAL", ".", buf, sizeof buf);
  EXPECT_STREQ(buf, ",");
  EXPECT_EQ(GetProfileIntA("intl", "iTime", 1), 1u);
}

// Files are parsed once and kept; a change on the disk, however made, is read.
TEST(Profile, AKeptFileIsReadAgainWhenItChanges) {
  ScopedWinDir w;
  w.Write("k.ini", "[s]\nk=one\n");
  DiskStamp stamp;
  while (TakeDiskStamp(w.Path("k.ini"), &stamp) && !stamp.settled) ::sched_yield();
  EXPECT_EQ(Get("s", "k", "", "k.ini"), "one");
  // The file name is also matched ignoring case.
  EXPECT_EQ(Get("s", "k", "", "K.INI"), "one");
  // Rewritten in place, the same size, by another program.
  {
    std::FILE* f = std::fopen(w.Path("k.ini").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // Same length as the old content, so only the content differs.
    std::fputs("[s]\nk=two\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(Get("s", "k", "", "k.ini"), "two");
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "three", "k.ini"));
  EXPECT_EQ(Get("s", "k", "", "k.ini"), "three");
  ASSERT_EQ(std::remove(w.Path("k.ini").c_str()), 0);
  // A file removed after being kept reads as missing, not from the kept copy.
  EXPECT_EQ(Get("s", "k", "gone", "k.ini"), "gone");
}

TEST(Profile, WritesRefuseNamesThatCouldNotBeReadBackAndCutValuesAtLineBreaks) {
  ScopedWinDir w;
  EXPECT_FALSE(WritePrivateProfileStringA("a]b", "k", "v", "x.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k=1", "v", "x.ini"));
  // Names containing ], = or a line break are refused, since the written line would read back as
  // something else.
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k\n[evil]", "v", "x.ini"));
  // The value is cut at its first line break, so no [evil] section is written.
  EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "v1\r\n[evil]\r\nk=v2", "x.ini"));
  EXPECT_EQ(Get("s", "k", "", "x.ini"), "v1");
  EXPECT_EQ(Get("evil", "k", "none", "x.ini"), "none");
  // A file given with a folder is used where it is, found ignoring case.
  std::string path = w.Path("Sub");
  ::mkdir(path.c_str(), 0700);
  w.Write("Sub/Link.INI", "[kmwlink]\nkmwlink=/work\n");
  // A path with backslashes and differently cased parts finds the existing Sub/Link.INI.
  EXPECT_EQ(Get("kmwlink", "kmwlink", "", (w.dir() + "\\sub\\link.ini").c_str()), "/work");
  EXPECT_TRUE(WritePrivateProfileStringA("kmwlink", "x", "1", (w.dir() + "/SUB/LINK.ini").c_str()));
  // Writing to an existing file keeps its LF line ends.
  EXPECT_EQ(w.Read("Sub/Link.INI"), "[kmwlink]\nkmwlink=/work\nx=1\n");
  EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "v", (w.dir() + "\\SUB\\new.ini").c_str()));
  // A new file is created with CRLF.
  EXPECT_EQ(w.Read("Sub/new.ini"), "[s]\r\nk=v\r\n");
}

// Where configparser's rules and ours coincide, both must read the same.
TEST(Profile, AgreesWithPythonConfigparserOnTheCorpus) {
  ScopedWinDir w;
  const std::string data = std::string(VT_TEST_DATA_DIR) + "/platform/";
  int files = 0;
  for (int i = 0; i < 40; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "ini/corpus%02d.ini", i);
    std::string file = data + name;
    // The script prints one "S hex" line per section and one "K hexkey hexvalue" line per key,
    // with - for empty.
    std::string cmd = "python3 '" + data + "ini_dump.py' '" + file + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    ASSERT_EQ(::pclose(p), 0) << "python3 could not read " << file;
    // Bytes that are no UTF-8 are read as Windows-1252 text an older version wrote.
    auto unhex = [](const std::string& h) {
      std::string s;
      if (h == "-") return s;
      // Each pair of hex digits is one byte; an odd trailing digit is dropped.
      for (size_t k = 0; k + 1 < h.size(); k += 2) s += static_cast<char>(std::stoi(h.substr(k, 2), nullptr, 16));
      return utf8::FromUtf8OrAnsi(s);
    };
    std::vector<std::string> sections;
    std::map<std::string, std::set<std::string>> keys;
    std::string section;
    size_t pos = 0;
    while (pos < out.size()) {
      size_t lf = out.find('\n', pos);
      std::string line = out.substr(pos, lf - pos);
      // With no final newline, lf is npos: the substring runs to the end and pos ends the loop.
      pos = lf == std::string::npos ? out.size() : lf + 1;
      if (line.rfind("S ", 0) == 0) {
        section = unhex(line.substr(2));
        sections.push_back(section);
      } else if (line.rfind("K ", 0) == 0) {
        size_t sp = line.find(' ', 2);
        std::string key = unhex(line.substr(2, sp - 2));
        std::string value = unhex(line.substr(sp + 1));
        keys[section].insert(key);
        // The default \x01 and a 64 KiB buffer mean a missing key or a cut value shows as a
        // mismatch.
        EXPECT_EQ(Get(section.c_str(), key.c_str(), "\x01", file.c_str(), 65536), value)
            << file << " [" << section << "] " << key;
      }
    }
    // Section names must match in order.
    EXPECT_EQ(List(nullptr, file.c_str()), sections) << file;
    for (const std::string& s : sections) {
      std::set<std::string> ours;
      for (const std::string& k : List(s.c_str(), file.c_str())) {
        std::string lower;
        // Our key names are lowered byte by byte with ASCII tolower before the sets are compared.
        for (char c : k) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ours.insert(lower);
      }
      EXPECT_EQ(ours, keys[s]) << file << " [" << s << "]";
    }
    ++files;
  }
  EXPECT_EQ(files, 40);
}
