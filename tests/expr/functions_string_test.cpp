/*
 * Exercises the string built-ins end to end through FunctionsTest: each expression is compiled,
 * evaluated and read back as a number, flags or text. Results are capped at 8000 characters,
 * counted as characters rather than bytes and cut between them. Bit 1 of the flags marks failures
 * such as a width too small for a number. The name functions read document state that lives
 * outside the function table the fixture restores, so that test puts it back by hand.
 */
#include "expr/functions_string.h"

#include "expr/collation.h"
#include "platform/text/utf8_text.h"
#include "functions_fixture.h"
#include "platform/win/resources.h"

namespace {

using StringFunctions = FunctionsTest;

TEST_F(StringFunctions, PiecesOfTexts) {
  // A start past the end or at 0, or a negative length, gives the empty text rather than an error.
  EXPECT_EQ(S("SUBSTR('ABCDE', 3)"), "CDE");
  EXPECT_EQ(S("SUBSTR('ABC', 4, 1)"), "");
  EXPECT_EQ(S("SUBSTR('ABC', 0, 2)"), "");
  EXPECT_EQ(S("SUBSTR('ABCDE', 2, -1)"), "");
  // The substring of a 2000-character text comes back as 1000 characters.
  EXPECT_EQ(S("SUBSTR(REPLICATE('x', 2000), 1)").size(), 1000u);
  // STUFF at one past the end gives empty; at 3 with nothing removed it inserts before 'C'; a
  // removal count past the end drops the rest.
  EXPECT_EQ(S("STUFF('ABC', 4, 0, 'X')"), "");
  EXPECT_EQ(S("STUFF('ABC', 3, 0, 'X')"), "ABXC");
  EXPECT_EQ(S("STUFF('ABC', 2, 9, 'X')"), "AX");
  EXPECT_EQ(S("STUFF(REPLICATE('a', 8000), 1, 0, 'xyz')").size(), 8000u);  // never past the longest string
  EXPECT_EQ(S("LEFT('ABC', -1)"), "");
  EXPECT_EQ(S("LEFT('ABC', 9)"), "ABC");
  EXPECT_EQ(S("RIGHT('ABC', 2)"), "BC");
  EXPECT_EQ(S("CHR(0)"), "");
  // CHR rounds its argument, so 65.5 becomes 66; code 0 gives the empty text, and ASC of the empty
  // text gives 0.
  EXPECT_EQ(S("CHR(65.5)"), "B");
  EXPECT_EQ(N("ASC('A')"), 65);
  EXPECT_EQ(N("ASC('')"), 0);
}

TEST_F(StringFunctions, BlanksPadsAndCase) {
  // SPACE fills with the pad character, which Raw keeps; LEN counts each pad as one character, and
  // TRIM removes them.
  std::string three = Raw("SPACE(3)");
  EXPECT_EQ(three, "···");
  EXPECT_EQ(N("LEN(SPACE(3))"), 3);
  EXPECT_EQ(S("TRIM(SPACE(3))"), "");
  // A negative count gives empty, and a huge one stops at the 8000-character limit.
  EXPECT_EQ(S("SPACE(-4)"), "");
  EXPECT_EQ(S("SPACE(99999)").size(), 8000u);
  EXPECT_EQ(S("LTRIM('  ab ')"), "ab ");
  EXPECT_EQ(S("RTRIM('  ab ')"), "  ab");
  // Case conversion and the IS tests cover letters beyond ASCII; ISUPPER of the empty text is 0.
  EXPECT_EQ(S("UPPER('abcé')"), "ABCÉ");
  EXPECT_EQ(S("LOWER('ABCÉ')"), "abcé");
  EXPECT_EQ(N("ISALPHA('éx')"), 1);
  EXPECT_EQ(N("ISALPHA('1')"), 0);
  EXPECT_EQ(N("ISLOWER('a')"), 1);
  EXPECT_EQ(N("ISUPPER('a')"), 0);
  EXPECT_EQ(N("ISUPPER('')"), 0);
  // A letter after a blank or a hyphen is capitalized, and every other letter is lowered.
  EXPECT_EQ(S("CAPFIRST('hELLO wORLD-wide')"), "Hello World-Wide");
}

// Positions, lengths, cuts and case in characters, in every script; the
// pad character is a character, and the byte 0xB7 that ends Cyrillic ze is
// no pad.
TEST_F(StringFunctions, TextOfEveryScript) {
  const struct {
    const char* expression;
    const char* text;
  } texts[] = {
      {"SUBSTR('Łódź 東京', 3)", "dź 東京"},    {"SUBSTR('Москва', 2, 3)", "оск"},
      {"LEFT('東京都', 2)", "東京"},             {"RIGHT('Průša', 3)", "ůša"},
      {"UPPER('łódź ελλάδα москва')", "ŁÓDŹ ΕΛΛΆΔΑ МОСКВА"},
      {"LOWER('ISTANBUL ΆΘΩ')", "istanbul άθω"}, {"CAPFIRST('łódź-żółć юг')", "Łódź-Żółć Юг"},
      {"STUFF('Łódź', 2, 2, 'ЁЁЁ')", "ŁЁЁЁź"},   {"STRREP('ąbąbą', 'ą', 'ü')", "übübü"},
      {"WORD('Иванов Пётр-Сергеевич', -1)", "Сергеевич"},
      {"FLIP('Иванов, Пётр', ',')", "Пётр Иванов"}, {"TRANSFORM('łódź', '@! XX-XX')", "ŁÓ-Ź"},
      {"TRIM('зз  ')", "зз"},                     {"SOUNDEX('Łukasz')", "Ł220"},
      {"REPLICATE('東', 3)", "東東東"},           {"STR(LEN(SPACE(2) + 'з'))", "         3"},
      // Windows-1252's codes for the characters it holds, as stored reports
      // computed them; the code point for every other character.
      {"CHR(128)", "€"},  {"CHR(233)", "é"},  {"CHR(256)", "Ā"},  {"CHR(26481)", "東"},
      {"CHR(55296)", ""},  // a surrogate is no character
      {"CHR(1114112)", ""},
  };
  // Each row's expression goes into the failure message so the failing row can be told apart.
  for (const auto& row : texts) EXPECT_EQ(S(row.expression), row.text) << row.expression;
  // AT with 0 as its third argument ignores case, and STRSEARCH with -1 finds the last match, both
  // counted in characters: 'ą' is the fifth character of 'ąbąbą'.
  const struct {
    const char* expression;
    double value;
  } numbers[] = {
      {"LEN('Łódź 東京')", 7},       {"LEN('😀')", 1},             {"AT('東', '大阪東京')", 3},  {"AT('ŁÓ', 'xłódź', 0)", 2},  {"STRSEARCH('ą', 'ąbąbą', -1)", 5},
      {"STRCOUNT('ąb', 'ąbąbą')", 2}, {"WDCOUNT('Иванов Пётр')", 2}, {"ISUPPER('Ж')", 1},
      {"ISLOWER('ж')", 1},            {"ISALPHA('東')", 1},          {"ISALPHA('·')", 0},
      {"LEN(TRIM('з'))", 1},          {"'з' = 'з '", 1},             {"'ŁÓDŹ' $ 'w Łódź'", 1},
      {"ASC('€uro')", 128},           {"ASC('é')", 233},             {"ASC('東京')", 26481},
      {"ASC('😀')", 0x1F600},
  };
  for (const auto& row : numbers) EXPECT_EQ(N(row.expression), row.value) << row.expression;
  // The longest string is 8,000 characters, cut between characters.
  EXPECT_EQ(utf8::CharCount(S("REPLICATE('東京', 5000)")), 8000u);
  // 7999 letters plus two two-byte letters keep only 'ą', so the cut falls between characters and
  // the text stays valid.
  EXPECT_EQ(utf8::CharCount(S("REPLICATE('a', 7999) + 'ąę'")), 8000u);
  EXPECT_TRUE(utf8::IsValid(S("REPLICATE('a', 7999) + 'ąę'")));
  EXPECT_EQ(utf8::CharCount(S("UPPER(REPLICATE('ȿ', 8000))")), 8000u);  // a letter whose capital takes 3 bytes
}

TEST_F(StringFunctions, NumbersAsText) {
  // STR defaults to width 10, right-aligned, with no decimals; a half rounds away from zero, so
  // 2.5 prints 3.
  EXPECT_EQ(S("STR(3.14159, 6, 2)"), "  3.14");
  EXPECT_EQ(S("STR(12.4)"), "        12");
  EXPECT_EQ(S("STR(2.5)"), "         3");  // ties away from zero
  EXPECT_EQ(S("STR(3.14159, 4, 3)"), "3.14");  // decimals give way to the length
  // A width too small for the number gives the empty text and sets bit 1; a width of 100 sets it
  // too.
  FnResult r = Eval("STR(123456, 3)");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.bytes.data())), "");
  EXPECT_EQ(r.flags & 1, 1u);
  EXPECT_EQ(Flags("STR(1, 100, 1)") & 1, 1u);
  EXPECT_EQ(S("REPLICATE('abc', 3)"), "abcabcabc");
  // 3000 copies would need 9000 characters; 8000 is 2666 copies and two characters more, so the
  // text ends in "ab".
  std::string big = S("REPLICATE('abc', 3000)");
  EXPECT_EQ(big.size(), 8000u);
  EXPECT_EQ(big.substr(7998), "ab");
  EXPECT_EQ(S("REPLICATE('abc', -2)"), "");
}

TEST_F(StringFunctions, Searches) {
  // AT returns the 1-based position, or 0 when there is no match; an empty search text or one
  // longer than the text gives 0, and a third argument of 1 keeps case.
  EXPECT_EQ(N("AT('', 'abc')"), 0);
  EXPECT_EQ(N("AT('abcd', 'abc')"), 0);
  EXPECT_EQ(N("AT('b', 'abcb')"), 2);
  EXPECT_EQ(N("AT('B', 'abc', 1)"), 0);
  EXPECT_EQ(N("AT('B', 'abc', 0)"), 2);
  // A positive occurrence counts from the start and a negative one from the end; banana holds
  // three 'a', so the fourth from either end gives 0.
  EXPECT_EQ(N("STRSEARCH('a', 'banana', 2)"), 4);
  EXPECT_EQ(N("STRSEARCH('a', 'banana', -1)"), 6);
  EXPECT_EQ(N("STRSEARCH('a', 'banana', -4)"), 0);
  EXPECT_EQ(N("STRSEARCH('a', 'banana', 4)"), 0);
  // STRCOUNT counts overlapping matches, 'aa' three times in 'aaaa', while STRREP replaces without
  // overlap, giving "bb".
  EXPECT_EQ(N("STRCOUNT('aa', 'aaaa')"), 3);
  EXPECT_EQ(S("STRREP('aaaa', 'aa', 'b')"), "bb");
  // A fourth argument of 0 ignores case, an empty search text leaves the text unchanged, and
  // growth stops at the 8000 limit.
  EXPECT_EQ(S("STRREP('abcabc', 'C', 'x', 0)"), "abxabx");
  EXPECT_EQ(S("STRREP('abc', '', 'x')"), "abc");
  EXPECT_EQ(S("STRREP(REPLICATE('a', 8000), 'a', 'bb')").size(), 8000u);
}

TEST_F(StringFunctions, WordsAndSoundex) {
  // Blanks and hyphens divide words by default. A negative number counts from the end, an
  // out-of-range number gives empty, and a third argument lists other separators.
  EXPECT_EQ(S("WORD('one two-three', -1)"), "three");
  EXPECT_EQ(S("WORD('one two', 3)"), "");
  EXPECT_EQ(S("WORD('one two', 0)"), "");
  EXPECT_EQ(S("WORD('a,b;c', 2, ',;')"), "b");
  EXPECT_EQ(N("WDCOUNT('  ')"), 0);
  // A run of blanks counts as one separator, and an all-blank text has no words.
  EXPECT_EQ(N("WDCOUNT(' one  two-three ')"), 3);
  EXPECT_EQ(S("SOUNDEX('Robert')"), "R163");
  EXPECT_EQ(S("SOUNDEX('Tymczak')"), "T522");
  EXPECT_EQ(S("SOUNDEX('Ashcraft')"), "A226");
  // The code starts with the first letter upper-cased; the empty text gives the empty code.
  EXPECT_EQ(S("SOUNDEX('van Gogh')"), "V500");
  EXPECT_EQ(S("SOUNDEX('')"), "");
}

TEST_F(StringFunctions, PatternsAndMiscellany) {
  // '*' and '%' match any run and '?' matches one character; trailing blanks in the text don't
  // prevent a match.
  EXPECT_EQ(N("LIKE('a*c', 'abbbc')"), 1);
  EXPECT_EQ(N("LIKE('a?c', 'abc')"), 1);
  EXPECT_EQ(N("LIKE('a%c', 'abc')"), 1);
  EXPECT_EQ(N("LIKE('abc', 'abc   ')"), 1);
  EXPECT_EQ(N("LIKE('a*d', 'abc')"), 0);
  // RIPARAM of 'x' sets bit 1.
  FnResult r = Eval("RIPARAM('x')");
  EXPECT_EQ(r.flags & 1, 1u);
  // The shared document state is set directly; with no report name, REPNAME falls back to resource
  // string 120.
  BuiltinDocumentState& d = ActiveBuiltinDocument();
  d.reportName.clear();
  EXPECT_EQ(S("REPNAME()"), LoadResString(120));  // "Untitled"
  d.reportName = "/reports/Sales.kmw";
  d.reportTitleName = "Sales.kmw";
  // Without an argument REPNAME gives the title without its extension; with 1 it gives the stored
  // path.
  EXPECT_EQ(S("REPNAME()"), "Sales");
  EXPECT_EQ(S("REPNAME(1)"), "/reports/Sales.kmw");
  d.programDirectory = "/opt/vt/";
  // UDFNAME appends KMW.UDF to the program directory as given, trailing slash included.
  EXPECT_EQ(S("UDFNAME()"), "/opt/vt/KMW.UDF");
  d.libraryOpen = 0;
  EXPECT_EQ(S("LIBNAME()"), "");
  // The report name is cleared here because the fixture's TearDown restores only the function
  // table.
  d.reportName.clear();
}

TEST_F(StringFunctions, UserLibraryThroughRunTimeLoading) {
  // The C library's strlen takes the buffer and returns non-zero for a
  // non-empty text: the text comes back unchanged.
  EXPECT_EQ(S("CDLL('libc.so.6', 'strlen', 'abc')"), "abc");
  // A successful call leaves the flags at 0; strlen returning zero, a missing function or a
  // missing library each set bit 1.
  EXPECT_EQ(Flags("CDLL('libc.so.6', 'strlen', 'abc')"), 0u);
  FnResult zero = Eval("CDLL('libc.so.6', 'strlen', '')");
  EXPECT_EQ(zero.flags & 1, 1u);
  EXPECT_EQ(Flags("CDLL('libc.so.6', 'no_such_function', 'abc')") & 1, 1u);
  EXPECT_EQ(Flags("CDLL('no-such-library.so', 'f', 'abc')") & 1, 1u);
  // A function that fills the whole buffer still leaves a terminated text.
  std::vector<char> buf(8001, 'x');
  // With an empty function name the call fails, yet byte 8000 is still written as the terminator.
  EXPECT_FALSE(CallUserLibrary("libc.so.6", "", buf.data(), 8000));
  EXPECT_EQ(buf[8000], 0);
}

TEST_F(StringFunctions, TypeDescriptions) {
  // Widths come from the type evaluator: 4 for SOUNDEX codes, the length argument for SUBSTR and
  // LEFT, the width for STR, the count for SPACE, 16 for a numeric TRANSFORM, and 2 for AT on a
  // 12-character text.
  EXPECT_EQ(Typed("SOUNDEX('abc')")->displayWidth, 4u);
  EXPECT_EQ(Typed("SUBSTR('abcdef', 2, 3)")->displayWidth, 3u);
  EXPECT_EQ(Typed("LEFT('abcdef', 2)")->displayWidth, 2u);
  EXPECT_EQ(Typed("STR(1, 12)")->displayWidth, 12u);
  EXPECT_EQ(Typed("AT('a', 'abcdefghijkl')")->displayWidth, 2u);
  EXPECT_EQ(Typed("TRANSFORM(1, '999')")->displayWidth, 16u);
  EXPECT_EQ(Typed("SPACE(7)")->displayWidth, 7u);
}

}  // namespace
