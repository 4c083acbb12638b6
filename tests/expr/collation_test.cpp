/*
 * Exercises the text-comparison layer: default byte and case-folded comparisons, UTF-8 text of
 * many scripts, the sort-order file parser and the rules it installs, wildcard matching and the
 * first-character callback. Each test loads rule text through Load, which clears messages and
 * collects the parser's diagnostics there, then compares through the active CompareCallbacks.
 * SetUp points the active collation at the fixture's own tables and switches. TearDown detaches
 * them and reinstalls the default callbacks, so rules one test loads cannot reach the next. The
 * matcher is checked against RefMatch, a recursive definition, and the parser is fuzzed with
 * random bytes.
 */
#include "expr/collation.h"
#include "platform/text/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Program text is UTF-8; the literals below are written in Windows-1252,
// the code page of the sort-order files, and converted for the program.
std::string A(const std::string& ansi) { return utf8::FromAnsi(ansi); }

// Each test gets its own tables and switches and leaves the defaults behind.
class CollationTest : public ::testing::Test {
 protected:
  // Filled by the parser; the assertions read back its rule counts, stored characters, wildcard
  // characters and escape character.
  SortOrderTables tables;
  CollationSwitches switches;
  // Diagnostics of the last Load, in the order the parser reported them; the assertions index into
  // it.
  std::vector<std::string> messages;

  // Comparisons and MatchWildcard consult the active switches, so tests that assign fields of
  // switches directly see the effect at once.
  void SetUp() override { SetActiveCollation(&tables, &switches); }
  void TearDown() override {
    // Detaching first and then reinstalling the defaults leaves CompareCallbacks as the byte-order
    // defaults the next test expects, whatever rules this test installed.
    SetActiveCollation(nullptr, nullptr);
    InstallDefaultCompareCallbacks();
  }
  void Load(const std::string& text) {
    // Cleared on each call, so each Load's messages stand alone.
    messages.clear();
    ParseSortOrderText(text.data(), text.size(), tables, switches,
                       [this](const std::string& m) { messages.push_back(m); });
  }
  // identical turns on the tie-break for secondary differences such as accents and expansions, and
  // fold asks for case-folded comparison; most checks look only at the sign.
  int Cmp(const std::string& a, const std::string& b, int identical, int fold = 0) {
    return CompareCallbacks.CompareText(a.c_str(), b.c_str(), identical, fold);
  }
};

TEST_F(CollationTest, DefaultComparisons) {
  // With no rules loaded, comparison is by bytes: 'B' (0x42) sorts before 'a' (0x61).
  EXPECT_LT(Cmp("B", "a", 0), 0);  // bytes: upper case first
  EXPECT_EQ(Cmp("abc", "ABC", 0, 1), 0);
  // The result is a signed position: -3 means the strings first differ at the third character, and
  // the first is smaller because 'c' < 'x' once folded.
  EXPECT_EQ(CompareNoCase("abcd", "abXd"), -3);
  EXPECT_EQ(CompareNoCase("abz", "ABa"), 3);
  // A prefix reports the position just past its end, 3 here, negative because the shorter string
  // sorts first.
  EXPECT_EQ(CompareNoCase("ab", "abc"), -3);
  EXPECT_GT(CompareBytes("\xE9", "e", 1), 0);  // unsigned
  // The length argument limits the comparison to three characters, so the differing tails are
  // ignored.
  EXPECT_EQ(CompareStrings("abcdef", "abcxyz", 3, 0, 0), 0);
  EXPECT_LT(CompareStrings("abcdef", "abdxyz", 3, 0, 0), 0);
  std::string longA(5000, 'a'), longB = longA + "b";
  // The limit is the shorter string's length; the extra 'b' lies beyond it, so even 5000-byte
  // inputs compare equal.
  EXPECT_EQ(CompareStrings(longA.c_str(), longB.c_str(), 5000, 0, 0), 0);
  // With the fourth argument set, the first three characters compare case-folded, and the
  // differing 'x' and 'y' lie past the limit.
  EXPECT_EQ(CompareByMode("ABCx", "abcy", 3, 1, 0), 0);
  std::string big(1000, 'q');
  EXPECT_EQ(CompareByMode(big.c_str(), big.c_str(), 900, 0, 0), 0);  // no fixed 251-byte copy
}

// Every script: code-point order (UTF-8 byte order), case folded in every
// script, lengths and positions in characters.
TEST_F(CollationTest, TextOfEveryScript) {
  // fold chooses case-folded comparison; sign is the expected sign of the result, -1, 0 or 1.
  struct Row {
    const char *a, *b;
    int fold, sign;
  } rows[] = {
      {"Москва", "МОСКВА", 1, 0},        {"Ελλάδα", "ΕΛΛΆΔΑ", 1, 0},    {"Łódź", "ŁÓDŹ", 1, 0},
      {"Průša", "PRŮŠA", 1, 0},          {"Straße", "STRASSE", 1, 1},    {"Москва", "МОСКВА", 0, 1},
      {"Łódź", "Lodz", 0, 1},            {"Zürich", "Łódź", 0, -1},      {"東京", "大阪", 0, 1},
      {"東京", "東京都", 0, -1},         {"a😀", "a東", 0, 1},           {"İstanbul", "İSTANBUL", 1, 0},
  };
  for (const Row& r : rows) {
    const int c = Cmp(r.a, r.b, 0, r.fold);
    // The result is reduced to -1, 0 or 1 before it is compared with the expected sign.
    EXPECT_EQ(c > 0 ? 1 : c < 0 ? -1 : 0, r.sign) << r.a << " " << r.b << " fold " << r.fold;
    // The order is the databases' binary order: strcmp's.
    if (!r.fold) {
      EXPECT_EQ(c > 0, std::strcmp(r.a, r.b) > 0) << r.a;
    }
  }
  EXPECT_EQ(CompareNoCase("ŁódźX", "ŁÓDŹy"), -5);  // the fifth character differs
  EXPECT_EQ(CompareStrings("東京都", "東京駅", 2, 0, 0), 0);  // two characters
  // Greek capitals fold to lower case just as Latin ones do.
  EXPECT_EQ(CompareByMode("ΑΒΓx", "αβγy", 3, 1, 0), 0);
  // A wildcard stands for one character, of whatever length in bytes.
  EXPECT_EQ(MatchWildcard("??", "東京"), 1);
  // The emoji takes four bytes in UTF-8, yet one '?' matches it.
  EXPECT_EQ(MatchWildcard("?", "😀"), 1);
  EXPECT_EQ(MatchWildcard("東*", "大阪"), 0);
  EXPECT_EQ(MatchWildcard("東*", "東京"), 1);
  EXPECT_EQ(MatchWildcard("Ł?dź", "Łódź"), 1);
  // This takes effect immediately because SetUp made the fixture's switches the active ones; it
  // makes matching fold case.
  switches.CompareCaseCombined = 1;
  EXPECT_EQ(MatchWildcard("мос*", "Москва"), 1);
  // Case folding still applies with IdenticalCompare set, so an upper-case pattern matches
  // lower-case text.
  switches.IdenticalCompare = 1;
  EXPECT_EQ(MatchWildcard("МОС?ВА", "москва"), 1);
  std::vector<size_t> at;
  // Returning true keeps the search going. 'ą' is two bytes, so the three matches fall at byte
  // offsets 0, 3 and 6.
  ForEachTextMatch("ąbąbą", std::strlen("ąbąbą"), "ą", 2, 0, 0, [&](size_t o) { return at.push_back(o), true; });
  EXPECT_EQ(at, (std::vector<size_t>{0, 3, 6}));
}

TEST_F(CollationTest, SettingsWithoutRulesKeepDefaultCallbacks) {
  // Settings alone, with a ';' comment and CRLF endings, raise no message and install no rules, so
  // the default comparison callback stays.
  Load("COMPARISONS=IDENTICAL ; comment\r\nSORTCASE=COMBINED\r\nSPACEDOT=250\r\n");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(switches.IdenticalCompare, 1);
  EXPECT_EQ(switches.SortCaseCombined, 1);
  // SORTCASE leaves the compare-case switch untouched.
  EXPECT_EQ(switches.CompareCaseCombined, 0);
  EXPECT_EQ(switches.SpaceDotChar, 250);
  EXPECT_EQ(tables.rulesInstalled, 0);
  EXPECT_EQ(CompareCallbacks.CompareText, &CompareTextDefault);
  // A line with neither '=' nor '<' and blank lines raise no message, and SpaceDotChar is back to
  // 183 without a SPACEDOT line.
  Load("abc\n   \n\n");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(switches.SpaceDotChar, 183);
}

TEST_F(CollationTest, SettingErrorsReportAndKeepFirstValue) {
  // Every line after the first is rejected, giving five messages in file order.
  Load("SORTCASE=COMBINED\nSORTCASE=DISTINCT\nCASE=DISTINCT\nSPACEDOT=32\nF\xD6O=1\nCOMPARISONS=M\xC4YBE\n");
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], "Multiple SORTCASE settings in KMW.SRT");
  EXPECT_EQ(messages[1], "Multiple CASE settings in KMW.SRT");
  EXPECT_EQ(messages[2], "Invalid setting for SPACEDOT (32) in KMW.SRT");
  // The file's Windows-1252 text is quoted as program text.
  EXPECT_EQ(messages[3], "Invalid setting (F\xC3\x96O) on line 5 of KMW.SRT");  // LF-only lines counted
  EXPECT_EQ(messages[4], "Invalid setting for COMPARISONS (M\xC3\x84YBE) in KMW.SRT");
  // The first SORTCASE value survives its rejected repeat, and the rejected SPACEDOT leaves 183 in
  // place.
  EXPECT_EQ(switches.SortCaseCombined, 1);
  EXPECT_EQ(switches.SpaceDotChar, 183);
  // COMPARECASE and CASE may follow each other: the later one wins.
  Load("CASE=COMBINED\r\nCOMPARECASE=DISTINCT\r\n");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(switches.CompareCaseCombined, 0);
  // CASE set both switches; COMPARECASE then overrode only the compare one.
  EXPECT_EQ(switches.SortCaseCombined, 1);
}

TEST_F(CollationTest, EquivalenceIsSecondaryDifference) {
  // SRTCHARS=ANSI declares the rule bytes to be Windows-1252, and the byte is converted to a code
  // point before the rule is stored.
  Load("SRTCHARS=ANSI\ne=\xE9\n");
  ASSERT_TRUE(messages.empty());
  EXPECT_EQ(tables.rulesInstalled, 1);
  // Without the tie-break, the accented and plain words compare equal.
  EXPECT_EQ(Cmp("resume", A("r\xE9sum\xE9"), 0), 0);
  // With the tie-break, the accented form sorts after the plain one.
  EXPECT_GT(Cmp(A("r\xE9sum\xE9"), "resume", 1), 0);
  EXPECT_LT(Cmp(A("r\xE9sum\xE9"), "resumf", 1), 0);  // the letter decides before the accent
  // CompareSortText also puts the plain form first.
  EXPECT_LT(CompareCallbacks.CompareSortText("resume", A("r\xE9sum\xE9").c_str()), 0);
  // A character no rule names follows in code-point order.
  EXPECT_LT(Cmp(A("r\xE9sum\xE9"), "rзsume", 0), 0);
  // 'з' (U+0437) lies above 'z' in code-point order.
  EXPECT_GT(Cmp("з", "z", 0), 0);
}

TEST_F(CollationTest, OemRuleBytesAreConverted) {
  Load("e=\x82\n");  // é in the OEM page
  ASSERT_TRUE(messages.empty());
  // The stored character is the code point 0xE9, not the file's OEM byte.
  EXPECT_EQ(tables.equivalence[1][0], 0xE9u);
  EXPECT_EQ(Cmp("e", "é", 0), 0);
  // Characters outside Latin-1 are looked up by their code points.
  Load("SRTCHARS=ANSI\nz=\x9E\nZ=\x8E\no=\x9C\n");  // ž Ž œ in Windows-1252
  ASSERT_TRUE(messages.empty());
  // The stored value 0x17E lies past Latin-1, so the tables hold code points rather than bytes.
  EXPECT_EQ(tables.equivalence[1][0], 0x17Eu);
  EXPECT_EQ(Cmp("žena", "zena", 0), 0);
  EXPECT_EQ(Cmp("Žena", "Zena", 0), 0);
  // Each rule pairs one case only: 'Ž' equals 'Z' but not 'z' when case is not folded.
  EXPECT_NE(Cmp("Žena", "zena", 0), 0);
}

TEST_F(CollationTest, InequalityIsPrimaryDifference) {
  // '<' makes á a separate letter ranked right after a, which is a primary difference.
  Load("SRTCHARS=ANSI\na<\xE1\n");
  // The first letters decide, so a sorts before á even though the second letters favor the right
  // side.
  EXPECT_LT(Cmp("ab", "áa", 0), 0);
  EXPECT_LT(Cmp("áz", "b", 0), 0);
  EXPECT_NE(Cmp("a", "á", 0), 0);
  EXPECT_NE(Cmp("a", "á", 1), 0);
  // The difference in the first character outweighs the shorter length.
  EXPECT_GT(Cmp("á", "az", 0), 0);
}

TEST_F(CollationTest, ExpansionComparesAsTwoLetters) {
  // The expansion rule makes ß compare as the two letters ss.
  Load("SRTCHARS=ANSI\nss=\xDF\n");
  EXPECT_EQ(Cmp("straße", "strasse", 0), 0);
  // With the tie-break, ß sorts after ss in either argument order.
  EXPECT_GT(Cmp("straße", "strasse", 1), 0);
  EXPECT_LT(Cmp("strasse", "straße", 1), 0);
  // Expanded, 'straß' reads as 'strass', which sorts before 'strat' and after its prefix 'stras'.
  EXPECT_LT(Cmp("straß", "strat", 0), 0);
  EXPECT_GT(Cmp("straß", "stras", 0), 0);
  // Matching applies the same expansion, so ß in the pattern matches ss in the text.
  EXPECT_EQ(MatchWildcard("straße", "strasse"), 1);
  // A '?' still matches ß as one character.
  EXPECT_EQ(MatchWildcard("stra?e", "straße"), 1);
}

TEST_F(CollationTest, RuleErrorsAndLimits) {
  std::string text = "SRTCHARS=ANSI\n";
  // The right-hand bytes cycle through 0x80..0xFE. These 129 rules give a single 'Too many'
  // message, yet the count checked below records all 129.
  for (int i = 0; i < 129; ++i) text += std::string("a=") + static_cast<char>(0x80 + (i % 127)) + "\n";
  text += "x=y\nab<\xE1\n=\xE9\n";
  Load(text);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "Too many 'equivalences' in KMW.SRT");
  EXPECT_EQ(messages[1], "Invalid 'equivalence' on line 131 of KMW.SRT");
  EXPECT_EQ(messages[2], "Invalid 'inequality' on line 132 of KMW.SRT");
  EXPECT_EQ(messages[3], "Invalid 'equivalence' on line 133 of KMW.SRT");
  EXPECT_EQ(tables.equivalenceCount, 129);
}

TEST_F(CollationTest, ChainsAddOneRulePerCharacter) {
  // Each character of a chain counts as one rule, the first included: four in the equivalence
  // chain and three in the inequality chain.
  Load("SRTCHARS=ANSI\ne=\xE9=\xE8=\xEA\na<\xE4<\xE1\n");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(tables.equivalenceCount, 4);
  EXPECT_EQ(tables.inequalityCount, 3);
  EXPECT_LT(Cmp("ä", "á", 0), 0);  // file order
  // Members of one equivalence chain are interchangeable, so accents at different positions still
  // compare equal.
  EXPECT_EQ(Cmp("ètê", "ete", 0), 0);
}

TEST_F(CollationTest, HostileFilesNeverCrash) {
  // The fixed seed makes every run parse the same 3000 random files.
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    size_t n = rng() % 300;
    std::string data;
    for (size_t i = 0; i < n; ++i) {
      // Weight the bytes that drive the parser.
      static const char drive[] = "=<;\r\n\f\x1A" " eEsS\xE9\xDF\xE1" "ACDINOPRT";
      // Half the bytes come from the table of syntax characters, key letters and rule bytes, and
      // the rest are uniform over 0..255, so control bytes and invalid UTF-8 appear too.
      data += (rng() % 2) ? drive[rng() % (sizeof drive - 1)] : static_cast<char>(rng() % 256);
    }
    Load(data);
    // However many rules a file holds, the stored count stays at most one past kMaxSortRules.
    EXPECT_LE(tables.equivalenceCount, kMaxSortRules + 1);
    // Whatever was loaded, comparisons and matching stay well-defined.
    Cmp(A("\xDF\xE9\xE1z"), A("ss\xE9" "a"), 1, round & 1);
    MatchWildcard(A("*\xDF?*").c_str(), A("xssy\xE1").c_str());
    // Malformed UTF-8 is compared and matched byte for byte, never read past.
    const size_t half = data.size() / 2;
    // Splitting the data gives two arbitrary byte strings, and the low bits of round vary
    // identical and fold.
    Cmp(data.substr(0, half), data.substr(half), round & 1, round & 2);
    MatchWildcard(data.substr(0, half).c_str(), data.substr(half).c_str());
  }
  // One line of 100000 '=' characters, then a line with 50 letters, '=' and 60 letters, which
  // yields exactly one message.
  Load(std::string(100000, '='));
  Load(std::string(50, 'A') + "=" + std::string(60, 'B'));
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(CollationTest, MissingFileKeepsDefaults) {
  // Set beforehand so that a failed load's reset can be seen.
  switches.IdenticalCompare = 1;
  LoadSortOrderFile("/nonexistent/kmw.srt", tables, switches, nullptr);
  // A missing file still resets the switches and leaves the default callbacks in place.
  EXPECT_EQ(switches.IdenticalCompare, 0);
  EXPECT_EQ(CompareCallbacks.CompareText, &CompareTextDefault);
  std::string dir = ::testing::TempDir();
  std::string path = dir + "/KMW.SRT";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // A line of 500 blanks sits between the setting and the rules, so loading must carry on past a
  // long line.
  std::string body = "COMPARECASE=COMBINED\r\n" + std::string(500, ' ') + "\r\nSRTCHARS=ANSI\r\ne=\xE9\r\n";
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
  // The file is reached through SortOrderFilePath, not the path used for writing, so both must
  // name the same file.
  LoadSortOrderFile(SortOrderFilePath(dir), tables, switches, nullptr);
  // Removed before the expectations are checked, so the file is gone whatever they report.
  std::remove(path.c_str());
  EXPECT_EQ(switches.CompareCaseCombined, 1);
  EXPECT_EQ(tables.rulesInstalled, 1);
}

// The plain recursive definition of wildcard matching, for comparison.
bool RefMatch(const char* p, const char* s, const SortOrderTables& t) {
  // An empty pattern matches only empty text.
  if (!*p) return !*s;
  unsigned char c = *p;
  // A run of stars collapses to one, and the rest of the pattern is tried at every suffix of the
  // text, the empty one included.
  if (c == '*' || c == t.multiWildcard) {
    while (*p == '*' || static_cast<unsigned char>(*p) == t.multiWildcard) ++p;
    for (const char* q = s;; ++q) {
      if (RefMatch(p, q, t)) return true;
      if (!*q) return false;
    }
  }
  // Every other pattern element needs one more text character.
  if (!*s) return false;
  // Single wildcards step one byte, so this reference holds only for ASCII input, which is all the
  // generated strings contain.
  if (c == '?' || c == t.singleWildcard) return RefMatch(p + 1, s + 1, t);
  // An escape makes the next pattern byte literal; an escape that ends the pattern matches
  // nothing.
  if (t.escapeChar && c == t.escapeChar) {
    ++p;
    if (!*p) return false;
  }
  // Literal bytes compare case-folded, as with the switches this test sets.
  if (utf8::ToLower(static_cast<unsigned char>(*p)) != utf8::ToLower(static_cast<unsigned char>(*s))) return false;
  return RefMatch(p + 1, s + 1, t);
}

TEST_F(CollationTest, WildcardMatchesRecursiveDefinition) {
  // Backslash escapes and case folding on, as RefMatch assumes.
  tables.escapeChar = '\\';
  switches.IdenticalCompare = 1;
  switches.CompareCaseCombined = 1;
  EXPECT_EQ(MatchWildcard("a*c", "abbbc"), 1);
  EXPECT_EQ(MatchWildcard("a?c", "abc"), 1);
  // '%' and '_' act as the multi- and single-character wildcards that the fixture's tables hold.
  EXPECT_EQ(MatchWildcard("a%c", "abc"), 1);
  EXPECT_EQ(MatchWildcard("a_c", "aXc"), 1);
  EXPECT_EQ(MatchWildcard("a\\%c", "a%c"), 1);
  EXPECT_EQ(MatchWildcard("a\\%c", "abc"), 0);
  // An escape at the end of the pattern fails.
  EXPECT_EQ(MatchWildcard("a\\", "a"), 0);
  EXPECT_EQ(MatchWildcard("", ""), 1);
  EXPECT_EQ(MatchWildcard("*", ""), 1);
  EXPECT_EQ(MatchWildcard("?", ""), 0);
  std::mt19937 rng(99);
  // Patterns mix both cases, both wildcard sets and the escape; texts include '%' and '_' so that
  // escaped wildcards can match literally.
  const char alphabet[] = "abAB*?%_\\";
  for (int i = 0; i < 20000; ++i) {
    std::string p, s;
    // Patterns of up to 7 characters and texts of up to 9 keep RefMatch's backtracking cheap.
    for (size_t k = rng() % 8; k > 0; --k) p += alphabet[rng() % 9];
    for (size_t k = rng() % 10; k > 0; --k) s += "abAB%_"[rng() % 6];
    ASSERT_EQ(MatchWildcard(p.c_str(), s.c_str()) != 0, RefMatch(p.c_str(), s.c_str(), tables))
        << "pattern " << p << " text " << s;
  }
}

TEST_F(CollationTest, ManyStarsOnLongTextStayLinear) {
  std::string text(8000, 'a');
  // Eight stars before a 'b' that never occurs in 8000 letters; backtracking through every split
  // would take far too long.
  EXPECT_EQ(MatchWildcard("*a*a*a*a*a*a*a*a*b", text.c_str()), 0);
  EXPECT_EQ(MatchWildcard("*a*a*a*a*a*a*a*a*a", text.c_str()), 1);
  switches.CompareCaseCombined = 1;  // default first-character callback, case folded
  // 'A?A' matches 'aya' only when case is folded.
  EXPECT_EQ(MatchWildcard("*A?A*", "xxaya"), 1);
  switches.CompareCaseCombined = 0;
  EXPECT_EQ(MatchWildcard("*A?A*", "xxaya"), 0);
}

TEST_F(CollationTest, CollatingFirstCharCallback) {
  // One equivalence, one expansion and one inequality, covering each kind of first-character
  // match.
  Load("SRTCHARS=ANSI\ne=\xE9\nss=\xDF\na<\xE1\n");
  const char* a = "é";
  const char* b = "e";
  // CompareFirstChar compares one collating element and advances both pointers past it.
  EXPECT_EQ(CompareCallbacks.CompareFirstChar(&a, &b), 0);
  EXPECT_EQ(*a, 0);  // both moved past what matched
  EXPECT_EQ(*b, 0);
  const char* c = "á";
  const char* d = "a";
  // The inequality keeps a and á apart.
  EXPECT_NE(CompareCallbacks.CompareFirstChar(&c, &d), 0);
  const char* e = "ßx";
  const char* f = "ssx";
  // The expansion consumes one character on one side and two on the other, leaving both at 'x'.
  EXPECT_EQ(CompareCallbacks.CompareFirstChar(&e, &f), 0);
  EXPECT_STREQ(e, "x");
  EXPECT_STREQ(f, "x");
  // Pattern literals match through the loaded equivalence.
  EXPECT_EQ(MatchWildcard("résum?", "resume"), 1);
  // á ranks as its own letter, so no 'a' in the text matches it.
  EXPECT_EQ(MatchWildcard("*á*", "banana"), 0);
}

}  // namespace
