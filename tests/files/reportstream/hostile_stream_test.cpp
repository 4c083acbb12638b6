// Damaged and hostile streams give the reader's result and message, never a
// read outside a record; the writer refuses what its reader would refuse.
#include "report_fixture.h"

#include <cstdlib>
#include <functional>
#include <random>

namespace {

using rs_test::BuildFullReport;
using rs_test::Doc;

// A stream of records built by hand.
struct Stream {
  std::vector<uint8_t> b;
  Stream& Rec(uint16_t type, std::vector<uint8_t> payload) {
    b.push_back(static_cast<uint8_t>(type));
    b.push_back(static_cast<uint8_t>(type >> 8));
    b.push_back(static_cast<uint8_t>(payload.size()));
    b.push_back(static_cast<uint8_t>(payload.size() >> 8));
    b.insert(b.end(), payload.begin(), payload.end());
    return *this;
  }
  Stream& Header(uint8_t version = 8) {
    return Rec(rec::Header, {version, 1, 0xEA, 7, 12, 7, 1, 2, 3, 'W', 'i', 'n', 'd', 'o', 'w', 's', 0});
  }
  Stream& End() { return Rec(rec::End, {}); }
};

const std::string kReadErrorText = "Error reading report";

TEST(HostileStream, HeaderChecks) {
  Doc d;
  EXPECT_EQ(d.Read({}, StreamMode::Storage), -1);
  EXPECT_EQ(d.hooks.errors.back(), kReadErrorText);
  EXPECT_EQ(d.Read(Stream().Rec(rec::Comments, {'x', 0}).End().b, StreamMode::Storage), 4);
  EXPECT_EQ(d.Read(Stream().Header(9).End().b, StreamMode::Storage), 4);
  EXPECT_EQ(d.Read(Stream().Rec(rec::Header, {8}).End().b, StreamMode::Storage), 4);  // too short for its bytes
  EXPECT_EQ(d.Read(Stream().Rec(rec::Header, std::vector<uint8_t>(701, 8)).End().b, StreamMode::Storage), 4);
  EXPECT_EQ(d.Read(Stream().Header().b, StreamMode::Storage), -1);  // no end record
  EXPECT_EQ(d.Read(Stream().Header().Rec(rec::OldItem7, {}).End().b, StreamMode::Library), 4);
  d.hooks.errors.clear();
  EXPECT_EQ(d.Read(Stream().Header().Rec(rec::ReportType, {1, 0, 1, 0, 183, 0, 0, 0}).End().b, StreamMode::Storage), 4);
  ASSERT_EQ(d.hooks.errors.size(), 1u);
  EXPECT_EQ(d.hooks.errors[0], "Invalid report type");
}

TEST(HostileStream, LengthsAndCountsPastTheirRecord) {
  struct Case {
    const char* what;
    StreamMode mode;
    uint16_t type;
    std::vector<uint8_t> payload;
  };
  const std::vector<Case> cases = {
      {"buffered record over 700", StreamMode::Storage, rec::Comments, std::vector<uint8_t>(701, 'a')},
      {"wide text without its NUL", StreamMode::Storage, rec::Comments, {'a', 'b'}},
      {"counted name past the end", StreamMode::Library, rec::Table, {1, 0, 255, 0, 0, 0, 0, 200, 'a'}},
      {"narrowed field descriptor cut short", StreamMode::Library, rec::DbField, {0, 0, 0, 0}},
      {"wide field head cut short", StreamMode::Storage, rec::FieldItem, std::vector<uint8_t>(40, 0)},
      {"wide box cut short", StreamMode::Storage, rec::WideBox, std::vector<uint8_t>(27, 0)},
      {"wide picture without its path", StreamMode::Storage, rec::WidePicture, std::vector<uint8_t>(37, 1)},
      {"text item shorter than its head", StreamMode::Library, rec::TextItem, {0, 0, 9}},
      {"export definition without its names", StreamMode::Storage, rec::ExportDefinition, {1, 0, 'a'}},
      {"line object cut short", StreamMode::Storage, rec::WideLineObject, {1, 2}},
  };
  for (const Case& c : cases) {
    Doc d;
    EXPECT_EQ(d.Read(Stream().Header().Rec(c.type, c.payload).End().b, c.mode), -1) << c.what;
    ASSERT_FALSE(d.hooks.errors.empty()) << c.what;
    EXPECT_EQ(d.hooks.errors.back(), kReadErrorText) << c.what;
  }
  // A chart whose head is cut short is dropped with the chart warning; the report opens.
  {
    Doc d;
    EXPECT_EQ(d.Read(Stream().Header().Rec(rec::Chart, {6, 0, 0, 0, 0}).End().b, StreamMode::Storage), 0);
    EXPECT_EQ(d.L().charts.Count(), 0);
    ASSERT_EQ(d.hooks.warnings.size(), 1u);
    EXPECT_EQ(d.hooks.warnings[0], "Chart must be edited:");
  }
  // A SQL statement past the reader's buffer is the library's memory error.
  Doc d;
  std::vector<uint8_t> sql(10241, 'S');
  EXPECT_EQ(d.Read(Stream().Header().Rec(rec::SqlStatement, sql).End().b, StreamMode::Library), 3);
}

// The UTF-8 original of a text: an original that is damaged, too long, or
// names no text the record before it holds is passed over, and the text's
// stored (Windows-1252) form is read; nothing is read outside its record.
TEST(HostileStream, OriginalsThatNameNoTextArePassedOver) {
  auto original = [](uint16_t of, uint16_t ordinal, const std::string& text) {
    std::vector<uint8_t> p = {static_cast<uint8_t>(of), static_cast<uint8_t>(of >> 8), static_cast<uint8_t>(ordinal),
                              static_cast<uint8_t>(ordinal >> 8)};
    p.insert(p.end(), text.begin(), text.end());
    return p;
  };
  const std::string lodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA";  // Łódź, stored "?\xF3d?"
  const std::vector<uint8_t> comments = {'?', 0xF3, 'd', '?', 0};
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> originals;  // after record 98
    std::string comments;
  };
  const std::string stored = "?\xC3\xB3" "d?";
  const std::vector<Case> cases = {
      {"whole", {original(rec::Comments, 0, lodz)}, lodz},
      {"in two pieces", {original(rec::Comments, 0, lodz.substr(0, 3)), original(rec::Comments, 0, lodz.substr(3))}, lodz},
      {"shorter than its head", {{98, 0}}, stored},
      {"of another record", {original(rec::TextB, 0, lodz)}, stored},
      {"of a text the record lacks", {original(rec::Comments, 1, lodz)}, stored},
      {"whose stored form is another text", {original(rec::Comments, 0, "\xC5\x81\xC3\xB3\x64\x7A")}, stored},
      {"holding a NUL", {original(rec::Comments, 0, std::string("\xC5\x81\xC3\xB3\0\xC5\xBA", 7))}, stored},
      {"longer than a record", {original(rec::Comments, 0, std::string(800, 'x'))}, stored},
      {"longer than any text", std::vector<std::vector<uint8_t>>(400, original(rec::Comments, 0, std::string(696, 'x'))), stored},
  };
  for (const Case& c : cases) {
    for (StreamMode mode : {StreamMode::Storage, StreamMode::Library}) {
      Stream s;
      s.Header().Rec(rec::Comments, comments);
      for (const auto& o : c.originals) s.Rec(rec::TextOriginal, o);
      Doc d;
      ASSERT_EQ(d.Read(s.Rec(rec::TextOriginal, original(rec::End, 0, lodz)).End().b, mode), 0) << c.what;
      EXPECT_EQ(d.st.settings.comments, c.comments) << c.what;
      EXPECT_TRUE(d.hooks.warnings.empty()) << c.what;
    }
  }
  // One cut short by the end of the stream is a stream cut short.
  Doc d;
  std::vector<uint8_t> cut = Stream().Header().Rec(rec::Comments, comments).Rec(rec::TextOriginal, original(rec::Comments, 0, lodz)).b;
  cut.resize(cut.size() - 2);
  EXPECT_EQ(d.Read(cut, StreamMode::Storage), -1);
  EXPECT_EQ(d.hooks.errors.back(), kReadErrorText);
}

TEST(HostileStream, IndexesFromTheStreamAreCheckedBeforeUse) {
  Doc d;
  Stream s;
  s.Header()
      .Rec(rec::LineKinds, std::vector<uint8_t>(700, kBandRecord))  // more lines than the table holds
      .Rec(rec::WideLineHeight, {250, 1, 9, 0, 0, 0})
      .Rec(rec::WideLineHeight, {255, 1, 9, 0, 0, 0})                // no such line: ignored
      .Rec(rec::WideGroupField, {200, 0, 0, 0, 0, 0})                // no such slot
      .Rec(rec::WideSortField, {8, 0, 0, 0, 0, 0})
      .Rec(rec::LineTable, {3, 77})                                  // no table remembers 77
      .Rec(rec::FontName, std::vector<uint8_t>(600, 'F'))
      .End();
  ASSERT_EQ(d.Read(s.b, StreamMode::Storage), 0);
  EXPECT_EQ(d.doc.m_bandLines.lines[255].kind, kBandRecord);
  EXPECT_EQ(d.doc.m_bandLines.lines[250].height, 9u);
  EXPECT_EQ(d.doc.m_bandLines.lines[3].reserved, 0);
  ASSERT_EQ(d.st.fontAtoms.size(), 1u);
  EXPECT_EQ(d.st.fontAtoms[0].size(), 31u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d.M().groupFields[i], kNoField);
}

TEST(HostileStream, FilterCodeFromTheFileIsCheckedBeforeItIsKept) {
  // The stored condition code: field token (0x20, u32), operator, operand
  // tokens, end mark (0x2A), and a closing 0.
  const std::vector<std::vector<uint8_t>> bad = {
      {0x20, 4, 0, 0},                                  // cut inside a field token
      {0x20, 4, 0, 0, 0, 1, 0x25, 1, 0x2A},             // no closing 0
      {0x20, 4, 0, 0, 0, 99, 0x25, 1, 0x2A, 0},         // no such operator
      {0x20, 1, 0, 0, 0, 1, 0x22, 'a', 'b'},            // a text without its end
      {0x20, 4, 0, 0, 0, 1, 0x23, 0, 0, 0},             // a number cut short
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    Doc a;
    BuildFullReport(a);
    HeapFreeBlock(a.M().conditionCode);
    a.M().conditionCode = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(bad[i].size())));
    std::memcpy(a.M().conditionCode, bad[i].data(), bad[i].size());
    a.M().conditionLength = static_cast<uint16_t>(bad[i].size());
    Doc d;
    ASSERT_EQ(d.Read(a.Write(StreamMode::Storage), StreamMode::Storage), 0) << i;
    // Not dropped (every record would print): one test on a lost field,
    // which the run refuses until the filter is edited.
    ASSERT_NE(d.M().conditionCode, nullptr) << i;
    EXPECT_EQ(CountSelectConditions(&d.M()), 1) << i;
    EXPECT_TRUE(ConditionReferencesField(d.M().conditionCode, d.M().conditionLength, kNoField)) << i;
    EXPECT_EQ(d.M().conditionCode[d.M().conditionLength - 1], kCondEnd) << i;
    ASSERT_EQ(d.hooks.warnings.size(), 1u) << i;
    EXPECT_EQ(d.hooks.warnings[0], "Filter must be edited: fields deleted") << i;
  }
  // A test on a field the stream does not hold keeps its place, marked as
  // having lost its field: the run refuses it rather than printing every record.
  {
    const std::vector<uint8_t> lost = {0x20, 200, 0, 0, 0, 1, 0x25, 1, 0x2A, 0};
    Doc a;
    BuildFullReport(a);
    HeapFreeBlock(a.M().conditionCode);
    a.M().conditionCode = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(lost.size())));
    std::memcpy(a.M().conditionCode, lost.data(), lost.size());
    a.M().conditionLength = static_cast<uint16_t>(lost.size());
    Doc d;
    ASSERT_EQ(d.Read(a.Write(StreamMode::Storage), StreamMode::Storage), 0);
    ASSERT_NE(d.M().conditionCode, nullptr);
    EXPECT_EQ(ConditionFieldNumber(d.M().conditionCode), kNoField);
    ASSERT_EQ(d.hooks.warnings.size(), 1u);
    EXPECT_EQ(d.hooks.warnings[0], "Filter must be edited: fields deleted");
  }
  // A filter the selection rows made is kept, in both forms, with its field.
  for (StreamMode mode : {StreamMode::Storage, StreamMode::Library}) {
    Doc a;
    BuildFullReport(a);
    Doc d;
    ASSERT_EQ(d.Read(a.Write(mode), mode), 0);
    EXPECT_TRUE(d.hooks.warnings.empty()) << (d.hooks.warnings.empty() ? "" : d.hooks.warnings[0]);
    ASSERT_NE(d.M().conditionCode, nullptr);
    ASSERT_EQ(d.M().conditionLength, a.M().conditionLength);
    EXPECT_EQ(std::memcmp(d.M().conditionCode, a.M().conditionCode, a.M().conditionLength), 0);
    EXPECT_STREQ(d.M().GetFieldAt(ConditionFieldNumber(d.M().conditionCode))->name, "PAID");
  }
}

TEST(HostileStream, UnknownTypesAreSkippedAndListedOnce) {
  Doc d;
  Stream s;
  s.Header();
  for (int i = 0; i < 60; ++i) s.Rec(static_cast<uint16_t>(200 + i), {1, 2, 3});
  s.Rec(200, {});
  s.Rec(0x3FFF, std::vector<uint8_t>(5000, 7));  // longer than any buffered record
  s.Rec(57, {1});                                // no handler, known number: silent
  s.End();
  ASSERT_EQ(d.Read(s.b, StreamMode::Storage), 0);
  ASSERT_EQ(d.hooks.warnings.size(), 1u);
  const std::string& w = d.hooks.warnings[0];
  EXPECT_NE(w.find("Unrecognized report information"), std::string::npos);
  EXPECT_NE(w.find("Record types are: C8, C9"), std::string::npos);
  EXPECT_NE(w.find(", F9"), std::string::npos);       // the 50th
  EXPECT_EQ(w.find(", FA"), std::string::npos);       // the 51st is left out
  EXPECT_EQ(w.find("3FFF"), std::string::npos);
  EXPECT_EQ(d.st.unknownCount, 50);
}

TEST(HostileStream, EveryTruncationOfAValidStreamFailsCleanly) {
  for (StreamMode mode : {StreamMode::Storage, StreamMode::Library}) {
    Doc a;
    BuildFullReport(a);
    const std::vector<uint8_t> good = a.Write(mode);
    for (size_t cut = 0; cut < good.size(); ++cut) {
      Doc d;
      std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
      const int r = d.Read(part, mode);
      EXPECT_NE(r, 0) << cut;
    }
  }
}

// VT_REPORTSTREAM_ROUNDS and VT_REPORTSTREAM_SEED run a longer search by hand.
TEST(HostileStream, RandomBytesAndMutationsNeverReadOutsideARecord) {
  const char* roundsText = std::getenv("VT_REPORTSTREAM_ROUNDS");
  const char* seedText = std::getenv("VT_REPORTSTREAM_SEED");
  const int rounds = roundsText != nullptr ? std::atoi(roundsText) : 400;
  std::mt19937 rng(seedText != nullptr ? static_cast<unsigned>(std::atoi(seedText)) : 20261207u);
  for (StreamMode mode : {StreamMode::Storage, StreamMode::Library}) {
    Doc a;
    BuildFullReport(a);
    const std::vector<uint8_t> good = a.Write(mode);
    for (int round = 0; round < rounds; ++round) {
      std::vector<uint8_t> b = good;
      const int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        const size_t at = rng() % b.size();
        switch (rng() % 3) {
          case 0: b[at] = static_cast<uint8_t>(rng()); break;
          case 1: b.erase(b.begin() + static_cast<long>(at)); break;
          default: b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
        }
      }
      Doc d;
      d.Read(b, mode);
    }
    for (int round = 0; round < rounds * 3 / 4; ++round) {
      Stream s;
      s.Header();
      std::vector<uint8_t> tail(rng() % 3000);
      for (uint8_t& c : tail) c = static_cast<uint8_t>(rng());
      s.b.insert(s.b.end(), tail.begin(), tail.end());
      Doc d;
      d.Read(s.b, mode);
    }
  }
  SUCCEED();
}

TEST(WriterLimits, RecordsTheReaderWouldRefuseFailTheSave) {
  {
    Doc d;
    BuildFullReport(d);
    std::string big(800, 'x');
    d.Text(big.c_str(), 1, 0);
    int r = 0;
    d.Write(StreamMode::Storage, &r);
    EXPECT_EQ(r, 1);
    ASSERT_EQ(d.hooks.errors.size(), 1u);
    EXPECT_NE(d.hooks.errors[0].find("record 126"), std::string::npos);
  }
  {
    Doc d;
    BuildFullReport(d);
    d.st.settings.sqlReport = true;
    d.st.settings.sqlStatement = std::string(10240, 'S');  // with its NUL one byte too many
    int r = 0;
    d.Write(StreamMode::Storage, &r);
    EXPECT_EQ(r, 1);
    d.st.settings.sqlStatement.pop_back();
    d.hooks.errors.clear();
    std::vector<uint8_t> ok = d.Write(StreamMode::Storage, &r);
    EXPECT_EQ(r, 0);
    Doc e;
    EXPECT_EQ(e.Read(ok, StreamMode::Storage), 0);
    EXPECT_EQ(e.st.settings.sqlStatement.size(), 10239u);
  }
}

TEST(WriterLimits, PageWordsAbove16BitsFailBothForms) {
  Doc d;
  BuildFullReport(d);
  d.doc.m_pPageSetup->TopMargin = 70000;
  int r = 0;
  d.Write(StreamMode::Storage, &r);
  EXPECT_EQ(r, 1);
  ASSERT_EQ(d.hooks.errors.size(), 1u);
  EXPECT_EQ(d.hooks.errors[0], "The report cannot be saved: a page setting is above 65535.");
  d.Write(StreamMode::Library, &r);
  EXPECT_EQ(r, 1);
}

TEST(WriterLimits, NarrowingLossRefusesOnlyTheLibraryForm) {
  const auto widen = std::vector<std::function<void(Doc&)>>{
      [](Doc& d) { d.L().linesBoxes.At(0)->head.left = 70000; },
      [](Doc& d) { d.doc.m_bandLines.lines[1].height = 70000; },
      [](Doc& d) { d.M().groupFields[1] = 0xFFFF; },  // the unused mark cannot be a field
      [](Doc& d) { d.L().pictures.At(0)->source[2] = 66000; },
      [](Doc& d) { d.M().GetFieldAt(0)->displayWidth = 300; },
  };
  for (size_t i = 0; i < widen.size(); ++i) {
    Doc d;
    BuildFullReport(d);
    widen[i](d);
    int r = 0;
    d.Write(StreamMode::Library, &r);
    EXPECT_EQ(r, 1) << i;
    ASSERT_EQ(d.hooks.errors.size(), 1u) << i;
    EXPECT_EQ(d.hooks.errors[0].rfind("This report cannot be saved in a library", 0), 0u) << i;
    d.hooks.errors.clear();
    d.Write(StreamMode::Storage, &r);
    EXPECT_EQ(r, 0) << i;
  }
}

TEST(WriterLimits, SaveLeavesTheModelUntouched) {
  Doc d;
  BuildFullReport(d);
  FieldDef* calc = d.M().GetFieldAt(8);
  HeapFreeBlock(calc->text);
  calc->text = rs_test::Heap("padded   ");
  d.M().GetFieldAt(0)->flags |= kFieldNeeded;
  std::vector<uint32_t> before;
  for (FieldDef* f = d.M().fieldList; f; f = f->next) before.push_back(f->flags);
  d.Write(StreamMode::Library);
  d.Write(StreamMode::Storage);
  size_t i = 0;
  for (FieldDef* f = d.M().fieldList; f; f = f->next) EXPECT_EQ(f->flags, before[i++]);
  EXPECT_STREQ(calc->text, "padded   ");
}

}  // namespace

// Positions and point sizes from the file are held to what a page can hold,
// so sums and scalings of them cannot overflow later.
TEST(HostileStream, HugePositionsAndPointSizesAreHeldWhereTheyEnter) {
  Doc a;
  BuildFullReport(a);
  ASSERT_NE(a.L().textHead, nullptr);
  a.L().textHead->head.left = 0x7FFFFFF0;
  a.L().textHead->head.right = 0x7FFFFFFE;
  a.L().textHead->head.pointSize = 0x7FFFFFFF;
  Doc d;
  ASSERT_EQ(d.Read(a.Write(StreamMode::Storage), StreamMode::Storage), 0);
  ASSERT_NE(d.L().textHead, nullptr);
  EXPECT_LE(d.L().textHead->head.left, 1 << 20);
  EXPECT_LE(d.L().textHead->head.pointSize, 1638);
  EXPECT_GE(d.L().textHead->head.right, d.L().textHead->head.left - 1);
  EXPECT_LE(d.L().textHead->head.right, 1 << 21);
}
