/*
 * Tests that condition code written by Cond is compiled by RebuildConditionCode into a tree of
 * operator nodes and then applied to single rows through FilterRejects. It also tests the number
 * tolerance, date patterns, like matching and the helpers that renumber field references. The
 * FilterTest fixture adds three data fields and opens the scan. Each Rebuild replaces the model's
 * condition code and recompiles it, and each Passes feeds one row to the compiled filter. Rebuild
 * has to come first, since Passes reads model.compiledFilter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "expr/calendar.h"
#include "model/record_filter.h"
#include "condition_writer.h"
#include "pass_fixture.h"

namespace {


// Fixture with a numeric field A, a text field REGION of width 10 and a date field DAY; Field(0),
// Field(1) and Field(2) in the conditions below refer to them in the order they are added.
class FilterTest : public PassTest {
 protected:
  FilterTest() {
    a = Data("A", kFieldNumeric);
    r = Data("REGION", 0, 10);
    d = Data("DAY", kFieldDate);
    // The scan must be open before any condition is rebuilt; a nonzero result fails the test, but
    // the fixture is still built.
    EXPECT_EQ(OpenScan(&model), 0);
  }
  // Frees the compiled filter first, then the raw condition bytes that Rebuild copied.
  ~FilterTest() override {
    FreeFilterCode(&model);
    std::free(model.conditionCode);
    model.conditionCode = nullptr;
  }
  // Copies the condition bytes into a fresh heap buffer owned by the model, since
  // RebuildConditionCode reads them from model.conditionCode. Returns its code: 0 on success, 2
  // for bad code and 3 for code too deep or too large, as the tests below expect.
  int Rebuild(const Cond& c) {
    std::free(model.conditionCode);
    model.conditionCode = static_cast<uint8_t*>(std::malloc(c.b.size()));
    std::memcpy(model.conditionCode, c.b.data(), c.b.size());
    // The length is held in 16 bits, so the conditions used here stay far below 65535 bytes.
    model.conditionLength = static_cast<uint16_t>(c.b.size());
    return RebuildConditionCode(&model);
  }
  // Makes the given row the only one and the current one, converts it into the field values, and
  // asks the compiled filter whether it rejects it; 0 means the row passes.
  bool Passes(std::vector<Cell> row) {
    rows.rows = {row};
    rows.current = 0;
    rows.ConvertFetchedRow(&model);
    return FilterRejects(&model, model.compiledFilter.get(), 0) == 0;
  }
  const uint8_t* Code() const { return model.compiledFilter.get(); }
  FieldDef *a, *r, *d;
};

TEST_F(FilterTest, AndBindsTighterAndJoinsIntoOneNode) {
  // A = 1 or A = 2 and REGION = 'x'
  Cond c;
  // Each condition ends with EndMark, and Op(0) ends the whole code.
  c.Field(0).Op(kCondEqual).Number(1).EndMark().Op(kCondOr).Field(0).Op(kCondEqual).Number(2).EndMark();
  c.Op(kCondAnd).Field(1).Op(kCondEqual).Text("x").EndMark().Op(0);
  ASSERT_EQ(Rebuild(c), 0);
  // A compiled node starts with its operator byte, then a length byte, then its children.
  EXPECT_EQ(Code()[0], kCondOr);
  EXPECT_EQ(Code()[2], kCondEqual);      // first child: the lone condition
  // The first child is 15 bytes long, so after the two header bytes the second child starts at 2 +
  // 15 = 17.
  EXPECT_EQ(Code()[2 + 15], kCondAnd);   // second child: the "and" of the others
  // A = 1 satisfies the lone condition; A = 2 with REGION 'y' fails the "and"; A = 2 with REGION
  // 'x' satisfies it.
  EXPECT_TRUE(Passes({Num(1), Txt("y"), Day(0)}));
  EXPECT_FALSE(Passes({Num(2), Txt("y"), Day(0)}));
  EXPECT_TRUE(Passes({Num(2), Txt("x"), Day(0)}));

  // Three conditions joined by "and" make one node with three children.
  Cond t;
  t.Field(0).Op(kCondGreater).Number(0).EndMark().Op(kCondAnd).Field(0).Op(kCondLess).Number(9).EndMark();
  t.Op(kCondAnd).Field(1).Op(kCondNotEqual).Text("z").EndMark().Op(0);
  ASSERT_EQ(Rebuild(t), 0);
  EXPECT_EQ(Code()[0], kCondAnd);
  // The length covers all three children: two numeric conditions of 15 bytes and a text one of 9
  // bytes, 39 in all.
  EXPECT_EQ(Code()[1], 15 + 15 + 9);
  EXPECT_TRUE(Passes({Num(5), Txt("x"), Day(0)}));
  EXPECT_FALSE(Passes({Num(5), Txt("z"), Day(0)}));

  // Brackets override: (A = 1 or A = 2) and REGION = 'x'
  Cond b;
  b.Op(kCondOpen).Field(0).Op(kCondEqual).Number(1).EndMark().Op(kCondOr).Field(0).Op(kCondEqual).Number(2);
  b.EndMark().Op(kCondClose).Op(kCondAnd).Field(1).Op(kCondEqual).Text("x").EndMark().Op(0);
  ASSERT_EQ(Rebuild(b), 0);
  // With the brackets the region test applies to both alternatives, so A = 1 alone no longer
  // passes.
  EXPECT_FALSE(Passes({Num(1), Txt("y"), Day(0)}));
  EXPECT_TRUE(Passes({Num(1), Txt("x"), Day(0)}));
}

TEST_F(FilterTest, LongChildrenTakeATwoByteLength) {
  Cond c;
  for (int i = 0; i < 10; ++i) {  // 10 conditions of 20 bytes: 200 bytes
    if (i) c.Op(kCondAnd);
    c.Field(1).Op(kCondNotEqual).Text("abcdefghijkl").EndMark();
  }
  c.Op(0);
  ASSERT_EQ(Rebuild(c), 0);
  EXPECT_EQ(Code()[0], kCondAnd);
  // The top bit set in the first length byte marks the two-byte form, and the second byte carries
  // 0xC8 = 200.
  EXPECT_EQ(Code()[1], 0x80);
  EXPECT_EQ(Code()[2], 0xC8);
  EXPECT_TRUE(Passes({Num(0), Txt("x"), Day(0)}));
}

TEST_F(FilterTest, BadOrTooComplexCodeIsRefused) {
  Cond close;
  close.Op(kCondClose).Field(0).Op(kCondEqual).Number(1).Op(0);
  // A close bracket with no open one is bad code: 2, and no compiled filter is left behind.
  EXPECT_EQ(Rebuild(close), 2);
  EXPECT_EQ(model.compiledFilter, nullptr);
  Cond badByte;
  badByte.Field(0).Op(77).Op(0);
  EXPECT_EQ(Rebuild(badByte), 2);
  Cond cut;  // a text literal without its end, a field number cut short
  // The code stops inside the text literal, before its terminator.
  cut.Field(1).Op(kCondEqual).b.push_back(kCondText);
  cut.b.push_back('a');
  EXPECT_EQ(Rebuild(cut), 2);
  Cond shortField;
  // The field token has fewer number bytes than it needs.
  shortField.b = {kCondField, 1, 0};
  EXPECT_EQ(Rebuild(shortField), 2);
  Cond missing;  // an operator without its field
  missing.Op(kCondEqual).Number(1).Op(0);
  EXPECT_EQ(Rebuild(missing), 2);
  Cond deep;
  // Forty nested brackets exceed the allowed depth, giving 3.
  for (int i = 0; i < 40; ++i) deep.Op(kCondOpen);
  deep.Field(0).Op(kCondEqual).Number(1);
  for (int i = 0; i < 40; ++i) deep.Op(kCondClose);
  deep.Op(0);
  EXPECT_EQ(Rebuild(deep), 3);
  Cond many;
  for (int i = 0; i < 40; ++i) {
    if (i) many.Op(kCondOr);
    many.Field(0).Op(kCondEqual).Number(i).EndMark();
  }
  many.Op(0);
  EXPECT_EQ(Rebuild(many), 3);  // more than 100 nodes
  Cond empty;
  empty.Op(0);
  // Code of only the end byte compiles to a filter that passes every row, even one of nulls.
  ASSERT_EQ(Rebuild(empty), 0);
  EXPECT_TRUE(Passes({Null(), Null(), Null()}));
}

TEST_F(FilterTest, NullsSatisfyNoComparison) {
  // Takes the condition by value, ends it, and checks the outcome for a row whose A is null.
  auto check = [&](Cond c, bool onNull) {
    c.Op(0);
    ASSERT_EQ(Rebuild(c), 0);
    EXPECT_EQ(Passes({Null(), Txt("x"), Day(0)}), onNull);
  };
  check(Cond().Field(0).Op(kCondBetween).Number(-5).Number(5).EndMark(), false);
  check(Cond().Field(0).Op(kCondNotBetween).Number(1).Number(5).EndMark(), false);
  check(Cond().Field(0).Op(kCondNotEqual).Number(3).EndMark(), false);
  check(Cond().Field(0).Op(kCondOneOf).Number(0).Number(1).EndMark(), false);
  check(Cond().Field(0).Op(kCondNoneOf).Number(7).EndMark(), false);
  check(Cond().Field(0).Op(kCondLessEqual).Number(0).EndMark(), false);
  // Of these conditions, only the null test is met by a null A; every comparison fails, the
  // negated ones included.
  check(Cond().Field(0).Op(kCondIsNull).Logical(0).EndMark(), true);
  check(Cond().Field(0).Op(kCondIsNotNull).Logical(0).EndMark(), false);
  // A null operand field as well.
  check(Cond().Field(1).Op(kCondNotEqual).Field(0).EndMark(), false);
  // Not null: between works as usual.
  Cond c;
  // The same between with a present A: 0 lies within -5..5, 6 does not.
  c.Field(0).Op(kCondBetween).Number(-5).Number(5).EndMark().Op(0);
  ASSERT_EQ(Rebuild(c), 0);
  EXPECT_TRUE(Passes({Num(0), Txt("x"), Day(0)}));
  EXPECT_FALSE(Passes({Num(6), Txt("x"), Day(0)}));
}

TEST_F(FilterTest, NumbersWithinTheTolerance) {
  const double sum = 0.1 + 0.2;
  // 0.1 + 0.2 differs from 0.3 in its last bits yet counts as equal under the default tolerance,
  // while a gap of 1e-11 at 1.0 does not.
  EXPECT_EQ(CompareNumbers(&model, sum, 0.3), 0);
  EXPECT_EQ(CompareNumbers(&model, 1.0, 1.0 + 1e-11), -1);
  // With floatTolerance -10 and toleranceRatio 1e-10, that same 1e-11 gap counts as equal.
  model.floatTolerance = -10;
  model.toleranceRatio = 1e-10;
  EXPECT_EQ(CompareNumbers(&model, 1.0, 1.0 + 1e-11), 0);
  model.floatTolerance = 3;
  // Opposite signs and extremes: no overflow, plain order.
  EXPECT_EQ(CompareNumbers(&model, -1e308, 1e308), -1);
  EXPECT_EQ(CompareNumbers(&model, 5e-324, -5e-324), 1);
  // exactNumbers turns the tolerance off, so the sum and 0.3 differ again.
  model.exactNumbers = 1;
  EXPECT_NE(CompareNumbers(&model, sum, 0.3), 0);
}

TEST_F(FilterTest, DatePatternsAndLike) {
  // Fixes today, so that a pattern for the current year resolves to 2024.
  SetFilterToday(2024, 5, 17);
  DateParts p{2024, 3, 9};
  DayNumber march9 = 0;
  ASSERT_EQ(YMDToJulian(p, march9), 0);
  // Any day of March 2024: year 2024 - 1600 = 424 (below 1600 gets 1600 added).
  const uint32_t anyDayOfMarch = 0x80000000u | (424u << 16) | (3u << 8) | 254u;
  // March 9 matches the pattern; thirty days later is in April, past it, so the result is 1.
  EXPECT_EQ(CompareDateToPattern(static_cast<uint32_t>(march9), anyDayOfMarch), 0);
  EXPECT_EQ(CompareDateToPattern(static_cast<uint32_t>(march9) + 30, anyDayOfMarch), 1);
  // With today in 2024, the year 32767 resolves to this year, and March 9 matches.
  const uint32_t thisYearMarch9 = 0x80000000u | (32767u << 16) | (3u << 8) | 9u;
  EXPECT_EQ(CompareDateToPattern(static_cast<uint32_t>(march9), thisYearMarch9), 0);
  Cond c;
  c.Field(2).Op(kCondEqual).Date(anyDayOfMarch).EndMark().Op(0);
  ASSERT_EQ(Rebuild(c), 0);
  // Ten days before March 9 falls in February, outside the pattern.
  EXPECT_TRUE(Passes({Num(0), Txt("x"), Day(static_cast<uint32_t>(march9))}));
  EXPECT_FALSE(Passes({Num(0), Txt("x"), Day(static_cast<uint32_t>(march9) - 10)}));
  SetFilterToday(0, 0, 0);

  Cond like;
  like.Field(1).Op(kCondLike).Text("W%t").EndMark().Op(0);
  ASSERT_EQ(Rebuild(like), 0);
  // The middle dot is a pad character and, like the trailing blank, is dropped; % then covers
  // "es".
  EXPECT_TRUE(Passes({Num(0), Txt("West· "), Day(0)}));  // pads and trailing blanks go
  EXPECT_FALSE(Passes({Num(0), Txt("East"), Day(0)}));
  // A wildcard stands for one character; ze's last byte is no pad.
  const struct {
    const char* pattern;
    const char* value;
    bool passes;
  } rows[] = {{"東?", "東京", true},   {"東?", "大阪", false}, {"?ódź", "Łódź", true},
              {"*з", "Кавказ", true}, {"Кавка", "Кавказ", false}, {"W%t", "Wą", false}};
  // Each row is rebuilt and matched on REGION; ? takes one whole multi-byte character, and "Кавка"
  // without a wildcard fails because the value has one more character.
  for (const auto& row : rows) {
    Cond c2;
    c2.Field(1).Op(kCondLike).Text(row.pattern).EndMark().Op(0);
    ASSERT_EQ(Rebuild(c2), 0);
    EXPECT_EQ(Passes({Num(0), Txt(row.value), Day(0)}), row.passes) << row.pattern << " " << row.value;
  }
}

TEST_F(FilterTest, WalkersRenumberFieldReferences) {
  Cond c;
  // Field 0 is compared with field 2, and field 1 with a text whose bytes look like a field token.
  c.Field(0).Op(kCondEqual).Field(2).EndMark().Op(kCondAnd).Field(1).Op(kCondEqual).Text("\x20\x02").Op(0);
  std::vector<uint8_t> code = c.b;
  EXPECT_EQ(ConditionReferencesField(code.data(), code.size(), 2), 1);
  // Deleting field 1 moves the later reference to 2 down to 1, and the call returns 1.
  EXPECT_EQ(ConditionRenumberAfterFieldDelete(code.data(), code.size(), 1), 1);
  EXPECT_EQ(ConditionReferencesField(code.data(), code.size(), 2), 0);  // 2 became 1
  EXPECT_EQ(ConditionReferencesField(code.data(), code.size(), 1), 1);
  // The reference to the deleted field 1 now holds 0xFFFFFFFF.
  EXPECT_EQ(ConditionReferencesField(code.data(), code.size(), 0xFFFFFFFFu), 1);  // the deleted one
  // Replaces every reference to field 0 with 5, which is found afterwards.
  ConditionReplaceFieldReference(code.data(), code.size(), 0, 5);
  EXPECT_EQ(ConditionReferencesField(code.data(), code.size(), 5), 1);
  // The text literal that looks like a field token is passed over.
  EXPECT_EQ(std::memcmp(code.data() + code.size() - 4, "\x20\x02\0\0", 4), 0);
}

}  // namespace
