/*
 * Tests RunExternalSort, an external merge sort, with records drawn from a Source in memory
 * through the callbacks Next, Key, Output, Cancel and End. Next steps through the records. Key
 * writes each record's length, source position and text and number keys into the sort area. Output
 * collects the positions in sorted order and also writes them to the output work file when one is
 * open. SortTest sets up the key fields and the cancel hook around each run; results are checked
 * against a stable sort in memory, and afterwards against the work files left in the temporary
 * folder. The last tests call CompareSortRecords and PutTextKey directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expr/collation.h"
#include "model/external_sort.h"
#include "core/engine_errors.h"
#include "pass_fixture.h"

namespace {

// Records from memory: a text and a number key, null when asked.
struct Source {
  // One text per record; its size sets how many records Next yields.
  std::vector<std::string> text;
  std::vector<double> number;
  // When empty, no text key is null.
  std::vector<bool> textNull;
  size_t next = 0;
  size_t current = 0;
  // Source positions in the order Output receives them.
  std::vector<uint32_t> out;
  // Number of cancel checks answered with "go on" before Cancel asks to stop; a negative value
  // never stops.
  int cancelAfter = -1;
  int cancelChecks = 0;
  // Called from End, letting a test overwrite run files.
  void (*afterRuns)(SortContext&) = nullptr;
};

// Returns kEngineEndOfData after the last text; otherwise makes the next record current.
int Next(SortContext& ctx) {
  Source* s = static_cast<Source*>(ctx.user);
  if (s->next >= s->text.size()) return kEngineEndOfData;
  s->current = s->next++;
  return 0;
}

// Lays out one record in area: its total length in the first word, its source position at offset
// 8, and the keys from keyOffset on. Returns 1 when room runs out, which a key put signals by
// returning 0.
int Key(SortContext& ctx, uint8_t* area, uint32_t room) {
  Source* s = static_cast<Source*>(ctx.user);
  if (room < ctx.keyOffset) return 1;
  uint32_t pos = ctx.keyOffset;
  const std::string& t = s->text[s->current];
  uint8_t tag = kSortKeyPresent | (s->textNull.empty() || !s->textNull[s->current] ? 0 : kSortKeyNull);
  // The text key takes the byte 183 (0xB7) as its pad, so such bytes are dropped from the key.
  uint32_t n = PutTextKey(area + pos, room - pos, tag, t.data(), t.size(), 183);
  if (n == 0) return 1;
  pos += n;
  // The number key is written only when the sort has a second key.
  if (ctx.keyCount > 1) {
    const double v = s->number[s->current];
    n = PutNumberKey(area + pos, room - pos, kSortKeyPresent | (IsNullNumber(v) ? kSortKeyNull : 0), v);
    if (n == 0) return 1;
    pos += n;
  }
  PutU32(area, pos);
  PutU32(area + 8, static_cast<uint32_t>(s->current));
  // ctx.longest keeps the largest record length seen so far.
  ctx.longest = std::max(ctx.longest, pos);
  return 0;
}

// Records the position stored at offset 8 and, when an output file is open, writes those 4 bytes;
// a failed write returns 1.
int Output(SortContext& ctx, WorkFile& file, const uint8_t* record) {
  static_cast<Source*>(ctx.user)->out.push_back(GetU32(record + 8));
  if (file.IsOpen()) return file.Write(record + 8, 4) ? 0 : 1;
  return 0;
}

Source* g_sorting = nullptr;  // the source of the sort running now

// The user's answer to whether the sort goes on.
int Cancel(CKmComposite*) {
  // Reaches the source through a global, since the hook receives only the model.
  Source* s = g_sorting;
  ++s->cancelChecks;
  // With cancelAfter 2, the third check returns 1.
  return s->cancelAfter >= 0 && s->cancelChecks > s->cancelAfter;
}

void End(SortContext& ctx) {
  Source* s = static_cast<Source*>(ctx.user);
  if (s->afterRuns) s->afterRuns(ctx);
}

class SortTest : public PassTest {
 protected:
  // Sets text as the first key and, with two keys, number as the second, in a list ended by null;
  // the cancel hook is set only for this run, and the output name ends in ".SO#".
  int Run(Source& s, int keys, const uint32_t* asc, uint32_t pool, std::string* name) {
    text.flags = 0;
    number.flags = kFieldNumeric;
    FieldDef* list[3] = {&text, keys > 1 ? &number : nullptr, nullptr};
    ctx.user = &s;
    ctx.poolSize = pool;
    g_sorting = &s;
    GetRecordPassHooks().cancelled = Cancel;
    const int r = RunExternalSort(ctx, list, asc, name, nullptr, End, Next, Output, Key, 1, "SO#", 3);
    GetRecordPassHooks().cancelled = nullptr;
    return r;
  }
  FieldDef text, number;
  SortContext ctx;

 public:
  FieldDef* Text() { return &text; }
  FieldDef* Number() { return &number; }
};

// Text ascending folding case, number descending; equal keys in read order.
std::vector<uint32_t> Expected(const Source& s, bool numberDescending) {
  std::vector<uint32_t> idx(s.text.size());
  for (uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
  // The stable sort keeps records with equal keys in read order, which is the order the external
  // sort is expected to produce.
  std::stable_sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
    int c = CompareNoCase(s.text[a].c_str(), s.text[b].c_str());
    if (c != 0) return c < 0;
    if (numberDescending) return s.number[a] > s.number[b];
    return false;
  });
  return idx;
}

Source RandomSource(size_t n, unsigned seed) {
  Source s;
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) {
    // Texts of one to three letters from a to d in either case, with numbers 0 to 6, so many keys
    // tie.
    std::string t(1 + rng() % 3, 'a');
    for (char& c : t) c = static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 4);
    s.text.push_back(t);
    s.number.push_back(static_cast<double>(rng() % 7));
  }
  return s;
}

TEST_F(SortTest, ManyRunsMergeInStepsStablyAndLeaveOnlyTheOutput) {
  Source s = RandomSource(6000, 7);
  const uint32_t asc[2] = {1, 0};
  std::string name;
  ASSERT_EQ(Run(s, 2, asc, 10000, &name), 0);
  // A 10000-byte pool holds few of the 6000 records, so many runs are written and merged in at
  // least two steps.
  EXPECT_GT(ctx.runsWritten, 20u);  // more runs than one merge step takes
  EXPECT_GE(ctx.mergeSteps, 2u);
  EXPECT_EQ(s.out, Expected(s, true));
  // The output file holds the same positions, 4 bytes each.
  EXPECT_EQ(ReadPositions(name), s.out);
  EXPECT_NE(name.find("KMW"), std::string::npos);
  EXPECT_EQ(name.substr(name.size() - 4), ".SO#");
  std::vector<std::string> left = LeftoverWorkFiles();
  ASSERT_EQ(left.size(), 1u);  // the output stays for its reader
  // Once the output is removed, no work file of this process remains.
  RemoveWorkFile(name);
  EXPECT_TRUE(LeftoverWorkFiles().empty());
}

TEST_F(SortTest, EverythingInThePoolOrNothingAtAll) {
  Source s = RandomSource(300, 3);
  const uint32_t asc[2] = {1, 0};
  std::string name;
  ASSERT_EQ(Run(s, 2, asc, 0, &name), 0);  // 0: the default pool
  // All 300 records fit in the pool, so no run is written and lastRun stays -1.
  EXPECT_EQ(ctx.runsWritten, 0u);
  EXPECT_EQ(ctx.lastRun, -1);
  EXPECT_EQ(s.out, Expected(s, true));
  RemoveWorkFile(name);

  Source empty;
  // An empty source still produces an output file.
  ASSERT_EQ(Run(empty, 1, asc, 0, &name), 0);
  EXPECT_TRUE(empty.out.empty());
  WorkFile f;
  ASSERT_TRUE(f.OpenRead(name));  // an empty output file exists
  f.Close();
  RemoveWorkFile(name);
  EXPECT_TRUE(LeftoverWorkFiles().empty());
}

TEST_F(SortTest, PoolTooSmallForOneLongKeyStillFinishes) {
  Source s;
  for (int i = 0; i < 60; ++i) {
    s.text.push_back(std::string(1200, static_cast<char>('z' - i % 26)));  // cut to 1,000
    s.number.push_back(0);
  }
  const uint32_t asc[1] = {1};
  std::string name;
  // A 1000-byte pool is smaller than one record with 1000 key bytes, yet the sort writes several
  // runs and still finishes.
  ASSERT_EQ(Run(s, 1, asc, 1000, &name), 0);
  EXPECT_GT(ctx.runsWritten, 2u);
  EXPECT_EQ(s.out, Expected(s, false));
  RemoveWorkFile(name);
  EXPECT_TRUE(LeftoverWorkFiles().empty());
}

TEST_F(SortTest, NullOrders) {
  Source s;
  s.text = {"b", "", "a", ""};
  s.textNull = {false, true, false, true};
  s.number = {0, 0, 0, 0};
  const uint32_t desc[1] = {0};
  const uint32_t asc[1] = {1};
  ctx.nullOrder = 2;  // always first, also descending
  ASSERT_EQ(Run(s, 1, desc, 0, nullptr), 0);
  // Descending with nulls first: records 1 and 3 in read order, then b, then a.
  EXPECT_EQ(s.out, (std::vector<uint32_t>{1, 3, 0, 2}));
  s.out.clear(), s.next = 0;
  ctx.nullOrder = 0;  // lowest: last when descending
  ASSERT_EQ(Run(s, 1, desc, 0, nullptr), 0);
  EXPECT_EQ(s.out, (std::vector<uint32_t>{0, 2, 1, 3}));
  s.out.clear(), s.next = 0;
  ctx.nullOrder = 3;
  ASSERT_EQ(Run(s, 1, asc, 0, nullptr), 0);
  // Ascending with nullOrder 3 gives a, then b, then the nulls.
  EXPECT_EQ(s.out, (std::vector<uint32_t>{2, 0, 1, 3}));

  // Null numbers count as zero unless told otherwise.
  Source n;
  n.text = {"x", "x", "x"};
  n.number = {-1, GetNullNumber(), 1};
  const uint32_t both[2] = {1, 1};
  ctx.nullOrder = 1;
  // With null numbers counted as zero, the null sorts between -1 and 1.
  ASSERT_EQ(Run(n, 2, both, 0, nullptr), 0);
  EXPECT_EQ(n.out, (std::vector<uint32_t>{0, 1, 2}));
  n.out.clear(), n.next = 0;
  ctx.nullNumbersAsZero = 0;
  ASSERT_EQ(Run(n, 2, both, 0, nullptr), 0);
  // Without that, the null comes after 1 here.
  EXPECT_EQ(n.out, (std::vector<uint32_t>{0, 2, 1}));
}

TEST_F(SortTest, CancelOrDamagedRunFailsWithoutLeftovers) {
  Source s = RandomSource(3000, 11);
  s.cancelAfter = 2;
  const uint32_t asc[2] = {1, 1};
  std::string name;
  // The third cancel check stops the sort, which returns 1 and removes every work file.
  EXPECT_EQ(Run(s, 2, asc, 10000, &name), 1);
  EXPECT_TRUE(LeftoverWorkFiles().empty());

  // A run whose first length word points past any record is refused.
  Source d = RandomSource(3000, 12);
  d.afterRuns = [](SortContext&) {
    WorkFile f;
    // Replaces run 0 with a bare length word once the runs exist.
    ASSERT_TRUE(f.Create(MakeSortRunName(0)));
    const uint8_t bad[4] = {0xFF, 0xFF, 0, 0};
    f.Write(bad, 4);
    f.Close();
  };
  EXPECT_EQ(Run(d, 2, asc, 10000, &name), 1);
  EXPECT_TRUE(LeftoverWorkFiles().empty());

  // A truncated run (a length but not the record) likewise.
  Source t = RandomSource(3000, 13);
  t.afterRuns = [](SortContext&) {
    WorkFile f;
    // Replaces run 1 with a length word followed by only two bytes of the record.
    ASSERT_TRUE(f.Create(MakeSortRunName(1)));
    const uint8_t cut[6] = {40, 0, 0, 0, 1, 0};
    f.Write(cut, 6);
    f.Close();
  };
  EXPECT_EQ(Run(t, 2, asc, 10000, &name), 1);
  EXPECT_TRUE(LeftoverWorkFiles().empty());
}

TEST_F(SortTest, DateKeysCompareWithoutOverflowAndPatternsSymmetric) {
  SortContext c;
  c.keyCount = 1;
  c.keyKinds[0] = kSortKeyDate;
  c.ascending[0] = 1;
  // Builds a 17-byte record: length at 0, sequence at 4 and a 5-byte date key at 12.
  auto rec = [](uint32_t seq, uint32_t day) {
    std::vector<uint8_t> r(17);
    PutU32(r.data() + 4, seq);
    PutDateKey(r.data() + 12, 5, kSortKeyPresent, day);
    PutU32(r.data(), 17);
    return r;
  };
  // A large positive day against a negative one: a subtraction would wrap.
  auto hi = rec(0, 0x7FFFFFF0u), lo = rec(1, 0x800001F0u);
  // CompareSortRecords returns 1 when the first record sorts before the second, so the negative
  // day goes first.
  EXPECT_EQ(CompareSortRecords(c, lo.data(), hi.data()), 1);
  EXPECT_EQ(CompareSortRecords(c, hi.data(), lo.data()), 0);
  // A pattern is equal to any date from either side: arrival decides.
  auto pattern = rec(5, 0x87E0FEFEu), day = rec(6, 1000);
  // The pattern counts as equal to the day, so the lower sequence, 5, goes first.
  EXPECT_EQ(CompareSortRecords(c, pattern.data(), day.data()), 1);
  EXPECT_EQ(CompareSortRecords(c, day.data(), pattern.data()), 0);
}

TEST_F(SortTest, TextKeysDropPadsTrailingBlanksAndPastAThousand) {
  uint8_t buf[1100];
  const std::string t = "ab\xB7 c \xB7 ";
  // 7 bytes: the tag, "ab  c" once the pads and trailing blanks are dropped, and a terminating
  // zero.
  ASSERT_EQ(PutTextKey(buf, sizeof buf, 0x80, t.data(), t.size(), 0xB7), 7u);
  EXPECT_STREQ(reinterpret_cast<char*>(buf + 1), "ab  c");
  std::string longText(1500, 'q');
  // The text is cut to 1000 bytes, so the key takes 1 + 1000 + 1 = 1002 bytes and does not fit in
  // 1001.
  EXPECT_EQ(PutTextKey(buf, sizeof buf, 0x80, longText.data(), longText.size(), 0xB7), 1002u);
  EXPECT_EQ(PutTextKey(buf, 1001, 0x80, longText.data(), longText.size(), 0xB7), 0u);  // no room
}

}  // namespace
