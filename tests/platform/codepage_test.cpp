#include "platform/win/codepage.h"
#include "platform/text/utf8_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {
// Reads a byte -> code point table written from Python's codecs.
std::vector<long> LoadMap(const char* name) {
  std::ifstream in(std::string(VT_TEST_DATA_DIR) + "/platform/" + name);
  std::vector<long> map(256, -2);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string b, u;
    s >> b >> u;
    map[std::stoul(b, nullptr, 16)] = u == "-" ? -1 : static_cast<long>(std::stoul(u, nullptr, 16));
  }
  return map;
}
}  // namespace

TEST(CodePage, TablesAgreeWithPythonCodecs) {
  std::vector<long> ansi = LoadMap("cp1252.map");
  std::vector<long> oem = LoadMap("cp850.map");
  for (int b = 0; b < 256; ++b) {
    ASSERT_NE(ansi[b], -2);
    ASSERT_NE(oem[b], -2);
    // Bytes Windows-1252 leaves undefined pass through as their own code point.
    long want = ansi[b] == -1 ? b : ansi[b];
    EXPECT_EQ(static_cast<long>(AnsiToUnicode(static_cast<unsigned char>(b))), want) << b;
    EXPECT_EQ(UnicodeToAnsi(static_cast<uint32_t>(want)), b);
    EXPECT_EQ(static_cast<long>(OemToUnicode(static_cast<unsigned char>(b))), oem[b]) << b;
    EXPECT_EQ(UnicodeToOem(static_cast<uint32_t>(oem[b])), b);
  }
  EXPECT_EQ(UnicodeToAnsi(0x4E2D), -1);
}

TEST(CodePage, OemToAnsiMapsLettersAndLooksAlikeForBoxLines) {
  // 0x82 e-acute, 0x99 O-umlaut, 0xAE/0xAF guillemets, box lines, 0xB0 shade.
  const char oem[] = "\x82\x99\xAE\xAF\xC4\xB3\xC5\xDA\xB0\xD5";
  char out[sizeof oem];
  ASSERT_TRUE(OemToCharA(oem, out));
  EXPECT_EQ(std::string(out), "\xE9\xD6\xAB\xBB-|++?i");
  // In place, and the buffer form stops at the given length.
  char text[] = "\x82\x82\x82";
  ASSERT_TRUE(OemToCharBuffA(text, text, 2));
  EXPECT_EQ(std::string(text), "\xE9\xE9\x82");
  char back[4];
  ASSERT_TRUE(CharToOemA("\xE9\x80", back));  // the euro sign has no OEM 850 byte
  EXPECT_EQ(std::string(back), "\x82?");
}

TEST(CodePage, Utf8RoundTripAndHostileUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(AnsiToUtf8("\x80\xB7"), "\xE2\x82\xAC\xC2\xB7");
  // Truncated, stray continuation, characters outside the page.
  EXPECT_EQ(Utf8ToAnsi("a\xE2\x82"), "a??");
  EXPECT_EQ(Utf8ToAnsi("\x80z"), "?z");
  EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");
  EXPECT_EQ(Utf8ToAnsi("\xF0\x9F\x98\x80!"), "?!");
  // Overlong forms and code points past U+10FFFF never decode.
  EXPECT_EQ(Utf8ToAnsi("\xC0\xAFx"), "??x");
  EXPECT_EQ(Utf8ToAnsi("\xE0\x80\xAF"), "???");
  EXPECT_EQ(Utf8ToAnsi("\xF4\x90\x80\x80"), "????");
}

TEST(CodePage, CaseOfAccentedLetters) {
  EXPECT_EQ(AnsiUpper(0xE9), 0xC9);
  EXPECT_EQ(AnsiLower(0xC9), 0xE9);
  EXPECT_EQ(AnsiUpper(0xF7), 0xF7);  // division sign
  EXPECT_EQ(AnsiUpper(0xDF), 0xDF);  // sharp s has no capital here
  EXPECT_EQ(AnsiUpper(0xFF), 0x9F);
  EXPECT_EQ(AnsiUpper(0xB7), 0xB7);
  EXPECT_EQ(CompareAnsiNoCase("Stra\xC9", "STRA\xE9"), 0);
  EXPECT_LT(CompareAnsiNoCase("abc", "ABD"), 0);
  EXPECT_GT(CompareAnsiNoCase("abcd", "ABC"), 0);
}

// Program text is walked by characters; a malformed byte is a character of
// its own and comes back unchanged.
TEST(Utf8Text, CountsCutsAndMapsByCharacters) {
  struct Row {
    const char* text;
    size_t chars;
    const char* upper;
    const char* lower;
  } rows[] = {
      {"abc", 3, "ABC", "abc"},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", 4, "\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},  // Łódź
      {"\xD0\x9C\xD0\xBE\xD1\x81", 3, "\xD0\x9C\xD0\x9E\xD0\xA1", "\xD0\xBC\xD0\xBE\xD1\x81"},               // Мос
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 2, "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},               // 東京
      {"a\xF0\x9F\x98\x80" "b", 3, "A\xF0\x9F\x98\x80" "B", "a\xF0\x9F\x98\x80" "b"},                       // an emoji
      {"x\xB7y\xE6\x9D", 5, "X\xB7Y\xE6\x9D", "x\xB7y\xE6\x9D"},  // stray bytes, a cut sequence
  };
  for (const Row& r : rows) {
    EXPECT_EQ(utf8::CharCount(r.text), r.chars) << r.text;
    EXPECT_EQ(utf8::Upper(r.text), r.upper) << r.text;
    EXPECT_EQ(utf8::Lower(r.text), r.lower) << r.text;
    const std::string s = r.text;
    for (size_t n = 0; n <= s.size(); ++n) {
      const size_t fit = utf8::FitBytes(s, n);
      EXPECT_LE(fit, n);
      EXPECT_EQ(utf8::CharCount(s.substr(0, fit)) + utf8::CharCount(s.substr(fit)), r.chars) << r.text << " " << n;
    }
    std::string walked;
    for (const char* p = s.data(); p < s.data() + s.size();) utf8::Append(walked, utf8::Next(p, s.data() + s.size()));
    EXPECT_EQ(walked, s);
    std::string back;
    for (const char* e = s.data() + s.size(); e > s.data();) {
      const char* before = e;
      utf8::Prev(s.data(), e);
      back.insert(0, s.substr(static_cast<size_t>(e - s.data()), static_cast<size_t>(before - e)));
    }
    EXPECT_EQ(back, s);
  }
  size_t lost = 0;
  EXPECT_EQ(utf8::ToAnsi("\xC5\xA1\xE2\x82\xAC\xC5\x81", &lost), "\x9A\x80?");  // š € Ł
  EXPECT_EQ(lost, 1u);
  EXPECT_EQ(utf8::FromAnsi("\x9A\x80\xB7"), "\xC5\xA1\xE2\x82\xAC\xC2\xB7");
  EXPECT_TRUE(utf8::IsAlpha(0x416) && utf8::IsUpper(0x416) && !utf8::IsAlpha('1') && utf8::IsLower(0x3B1));
}

// Case-insensitive names in every script, the OEM page both ways, texts of
// older files, and buffers filled up inside a character.
TEST(Utf8Text, FoldsComparesAndReadsOlderPages) {
  struct Row {
    const char* a;
    const char* b;
    int order;  // sign of CompareNoCase(a, b)
  } rows[] = {{"\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA", 0},  // ŁÓDŹ łódź
              {"\xD0\x9C\xD0\x9E\xD0\xA1", "\xD0\xBC\xD0\xBE\xD1\x81", 0},             // МОС мос
              {"abc", "ABD", -1},
              {"abcd", "ABC", 1},
              {"\xCE\xA3", "\xCF\x83", 0}};  // Σ σ
  for (const Row& r : rows) {
    const int c = utf8::CompareNoCase(r.a, r.b);
    EXPECT_EQ((c > 0) - (c < 0), r.order) << r.a << " " << r.b;
  }
  EXPECT_TRUE(utf8::StartsWithNoCase("\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x82\xC3\x93"));
  EXPECT_FALSE(utf8::StartsWithNoCase("\xC5\x81", "\xC5\x81x"));

  EXPECT_EQ(utf8::FromOem("\x82\x99\xC4\xFA"), "\xC3\xA9\xC3\x96\xE2\x94\x80\xC2\xB7");  // é Ö ─ ·
  size_t lost = 0;
  EXPECT_EQ(utf8::ToOem("\xC3\xA9\xE2\x94\x80\xE6\x9D\xB1", &lost), "\x82\xC4?");
  EXPECT_EQ(lost, 1u);
  EXPECT_EQ(utf8::FromUtf8OrAnsi("caf\xE9"), "caf\xC3\xA9") << "not UTF-8: Windows-1252";
  EXPECT_EQ(utf8::FromUtf8OrAnsi("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8::Wellformed("a\xB7" "b\xC5\x81\xE6"), "a\xC2\xB7" "b\xC5\x81\xC3\xA6") << "each stray byte its letter";

  EXPECT_EQ(utf8::CompleteBytes("ab\xE6\x9D"), 2u);
  EXPECT_EQ(utf8::CompleteBytes("ab\xE6\x9D\xB1"), 5u);
  EXPECT_EQ(utf8::CompleteBytes("ab\xF0\x9F\x98"), 2u);
  EXPECT_EQ(utf8::CompleteBytes("ab\x9D"), 3u) << "a stray byte is a character of its own";
}
