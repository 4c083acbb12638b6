/*
 * Tests the expression scanner in two stages. PrepareExpressionText copies the text upper-cased
 * outside quotes, marks dotted operators with '!' and collects quoted parts; NextExpressionToken
 * then returns one token code per call, with its values in a ScanToken. Names resolve against the
 * TestModel's fields and tables before keywords. A name that is both a field and a function is a
 * function only when followed by "(".
 */
#include "expr/scanner.h"

#include "expr/builtin_table.h"
#include "expr/calendar.h"
#include "expr/date_text.h"
#include "expr_model_fixture.h"

#include <gtest/gtest.h>

namespace {

// Collects token codes until the end or error code, at most 100 so a scanner that never ends can't
// hang the test. A refused preparation comes back as its error negated, so {-13} means error 13.
std::vector<int> Tokens(TestModel& t, const char* text, std::vector<ScanToken>* all = nullptr) {
  ExpressionScan scan;
  std::vector<int> codes;
  int err = PrepareExpressionText(&t.m, scan, text);
  if (err) return {-err};
  ScanToken tok;
  for (int i = 0; i < 100; ++i) {
    int c = NextExpressionToken(&t.m, scan, tok, true);
    codes.push_back(c);
    if (all) all->push_back(tok);
    if (c == kTokEnd || c == kTokError) break;
  }
  return codes;
}

}  // namespace

TEST(Scanner, PreparesUpperCaseOutsideQuotesAndMarksDottedOperators) {
  TestModel t;
  ExpressionScan scan;
  // Brackets count as quoted too, so the list holds the double-quoted text, 'q' and [z], none of
  // them upper-cased.
  ASSERT_EQ(PrepareExpressionText(&t.m, scan, "a.and.b + \"x.and.y\" + 'q' + [z]"), 0);
  EXPECT_EQ(scan.prepared, "A!AND!B + \"x.and.y\" + 'q' + [z]");
  ASSERT_EQ(scan.quoted.size(), 3u);
  // An unclosed quote or bracket is error 13.
  EXPECT_EQ(PrepareExpressionText(&t.m, scan, "'abc"), 13);
  EXPECT_EQ(PrepareExpressionText(&t.m, scan, "[abc"), 13);
  // An escaped character stays as written.
  ASSERT_EQ(PrepareExpressionText(&t.m, scan, "a\\b"), 0);
  EXPECT_EQ(scan.prepared, "A\\b");
  // Texts beyond the prepared area, or with more quoted parts than its list, are refused.
  EXPECT_EQ(PrepareExpressionText(&t.m, scan, std::string(1024, 'A').c_str()), 9);
  std::string many;
  for (int i = 0; i < 201; ++i) many += "'a'+";
  EXPECT_EQ(PrepareExpressionText(&t.m, scan, many.c_str()), 9);
}

TEST(Scanner, OperatorsAndLiterals) {
  TestModel t;
  t.Add("A", kFieldNumeric);
  t.Add("B", kFieldNumeric);
  // The dotted and plain spellings give the same codes, and each list ends where the loop stopped.
  EXPECT_EQ(Tokens(t, "a.and.b"), (std::vector<int>{15, 23, 15, 11}));
  EXPECT_EQ(Tokens(t, "A<>B"), (std::vector<int>{15, 18, 15, 11}));
  // With a blank inside, "<" and ">" become two tokens instead of the single one for "<>".
  EXPECT_EQ(Tokens(t, "A< >B"), (std::vector<int>{15, 21, 22, 15, 11}));
  EXPECT_EQ(Tokens(t, "A**2^3 # 1 <= 2 >= 3 % $ ,"),
            (std::vector<int>{15, 5, 13, 5, 13, 18, 13, 19, 13, 20, 13, 6, 30, 9, 11}));
  EXPECT_EQ(Tokens(t, ".T. .F. .NOT. a .OR. b"), (std::vector<int>{26, 27, 25, 15, 24, 15, 11}));
  EXPECT_EQ(Tokens(t, "TRUE yes On false NO off AND or NOT"),
            (std::vector<int>{26, 26, 26, 27, 27, 27, 23, 24, 25, 11}));
  // An unknown dotted word stops the scan at its first token, as does a number with two points.
  EXPECT_EQ(Tokens(t, "!XYZ!"), (std::vector<int>{12}));

  std::vector<ScanToken> tok;
  EXPECT_EQ(Tokens(t, "12.50 7", &tok), (std::vector<int>{13, 13, 11}));
  EXPECT_EQ(tok[0].pointCount, 3);
  EXPECT_DOUBLE_EQ(tok[0].number, 12.5);
  // A whole number reports no point.
  EXPECT_EQ(tok[1].pointCount, 0);
  EXPECT_EQ(Tokens(t, "1.2.3"), (std::vector<int>{12}));

  tok.clear();
  EXPECT_EQ(Tokens(t, "'a b'", &tok), (std::vector<int>{31, 11}));
  EXPECT_EQ(tok[0].text, "a·b");  // the pad character, U+00B7
  EXPECT_EQ(Tokens(t, "'abc"), (std::vector<int>{-13}));
}

TEST(Scanner, DateAndTimeLiterals) {
  TestModel t;
  std::vector<ScanToken> tok;
  // Braces hold a date, a date and time, a time, or nothing; the empty pair gives EmptyDate.
  EXPECT_EQ(Tokens(t, "{12/31/1999} {12/31/1999 10:30} {10:30pm} {}", &tok),
            (std::vector<int>{33, 39, 40, 33, 11}));
  EXPECT_EQ(tok[0].value, 146036u);
  EXPECT_EQ(tok[1].value, 146036u);
  // The time is in microseconds: 37800000000 for 10:30.
  EXPECT_DOUBLE_EQ(tok[1].time, 37800000000.0);
  EXPECT_EQ(tok[3].value, EmptyDate);
  // An impossible date or an unclosed brace stops the scan.
  EXPECT_EQ(Tokens(t, "{2/30/1999}"), (std::vector<int>{12}));
  EXPECT_EQ(Tokens(t, "{12/31/1999"), (std::vector<int>{12}));
}

TEST(Scanner, NameResolutionOrder) {
  TestModel t;
  int cust = t.AddTable("CUST");
  int ord = t.AddTable("ORD");
  t.Add("NAME", 0, static_cast<uint8_t>(cust));
  t.Add("NAME", 0, static_cast<uint8_t>(ord));
  t.Add("LEFT", kFieldNumeric);  // a field named like a function
  t.Add("MONTH", kFieldNumeric);
  std::vector<ScanToken> tok;
  // A field name present in two tables gets a code of its own rather than a field code; qualifying
  // it with the table name resolves it and sets qualified.
  EXPECT_EQ(Tokens(t, "NAME")[0], 36);
  EXPECT_EQ(Tokens(t, "ord.name", &tok), (std::vector<int>{15, 11}));
  EXPECT_EQ(tok[0].value, 1u);
  EXPECT_TRUE(tok[0].qualified);
  // A table name alone scans as a table token, not a field.
  EXPECT_EQ(Tokens(t, "CUST"), (std::vector<int>{16, 11}));
  tok.clear();
  // Followed by "(" a function wins; otherwise the field does.
  EXPECT_EQ(Tokens(t, "LEFT ('A', 2)", &tok)[0], 14);
  EXPECT_EQ(tok[0].function, 35);
  tok.clear();
  EXPECT_EQ(Tokens(t, "LEFT", &tok)[0], 15);
  tok.clear();
  // "SUBS" resolves to a function, while "SUB" stops the scan.
  EXPECT_EQ(Tokens(t, "SUBS(x", &tok)[0], 14);
  EXPECT_EQ(tok[0].function, 12);
  EXPECT_EQ(Tokens(t, "SUB(")[0], 12);
  tok.clear();
  EXPECT_EQ(Tokens(t, "DTEA(", &tok)[0], 14);
  EXPECT_EQ(tok[0].function, 119);
  // Keywords come after fields.
  tok.clear();
  // MONTH is taken as the field, while YYYY and hh:mm, colon included, are keywords, each carrying
  // a tag and a value.
  EXPECT_EQ(Tokens(t, "MONTH YYYY hh:mm", &tok), (std::vector<int>{15, 41, 41, 11}));
  EXPECT_EQ(tok[1].keywordTag, 24);
  EXPECT_EQ(tok[1].keywordValue, 1);
  EXPECT_EQ(tok[2].keywordTag, 27);
  EXPECT_EQ(tok[2].keywordValue, 4);
  // A function name without "(" is still a function.
  EXPECT_EQ(Tokens(t, "DATE")[0], 14);
  // An unknown name stops the scan.
  EXPECT_EQ(Tokens(t, "NOSUCH")[0], 12);
  // A name with an escaped blank.
  t.Add("MY FIELD", kFieldNumeric);
  // The escaped blank keeps "my field" as one name.
  EXPECT_EQ(Tokens(t, "my\\ field + 1"), (std::vector<int>{15, 1, 13, 11}));
  // Names outside ASCII, in any case.
  t.Add("kwota_żółć", kFieldNumeric);
  // Upper-casing outside quotes covers letters beyond ASCII, so both spellings match the field.
  EXPECT_EQ(Tokens(t, "KWOTA_ŻÓŁĆ + Kwota_Żółć"), (std::vector<int>{15, 1, 15, 11}));
}

