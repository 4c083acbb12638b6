// A report survives write and read in both forms, and writes the same bytes again.
#include "report_fixture.h"

#include "charts/chart.h"
#include "export/export_settings.h"

#include <strings.h>

#include <fstream>
#include <iterator>

namespace {

using rs_test::BuildFullReport;
using rs_test::Doc;
using rs_test::WithoutTime;

// Faces are compared by name because an atom number from one Doc need not match the other's.
std::string FaceOf(const ReportItemHead& h) {
  std::string face;
  GetFaceAtomName(h.faceAtom, &face);
  return face;
}

// Runs every TEST_P once in each stream form (see the instantiation below).
class RoundTrip : public ::testing::TestWithParam<StreamMode> {};

TEST_P(RoundTrip, FullReportReadsBackAndRewritesIdentically) {
  const StreamMode mode = GetParam();
  Doc a;
  BuildFullReport(a);
  // -5 is a value writeRep is not expected to return, so a Write that never stores a result fails
  // the check.
  int result = -5;
  std::vector<uint8_t> first = a.Write(mode, &result);
  ASSERT_EQ(result, 0) << (a.hooks.errors.empty() ? "" : a.hooks.errors[0]);

  Doc b;
  ASSERT_EQ(b.Read(first, mode), 0) << (b.hooks.errors.empty() ? "" : b.hooks.errors[0]);
  EXPECT_TRUE(b.hooks.errors.empty());
  EXPECT_TRUE(b.hooks.warnings.empty()) << b.hooks.warnings[0];

  // Model: fields in their order with kinds, tables and references.
  CKmComposite& m = b.M();
  ASSERT_EQ(m.fieldCount, a.M().fieldCount);
  for (uint32_t i = 0; i < m.fieldCount; ++i) {
    const FieldDef* x = a.M().GetFieldAt(i);
    const FieldDef* y = m.GetFieldAt(i);
    EXPECT_STREQ(x->name, y->name) << i;
    // Only the flag bits inside this mask are compared; bits outside it may differ after reading.
    EXPECT_EQ(x->flags & 0x3ABCF, y->flags & 0x3ABCF) << i;
    EXPECT_EQ(x->table, y->table) << i;
    EXPECT_EQ(x->displayWidth, y->displayWidth) << i;
    EXPECT_EQ(x->formatCode, y->formatCode) << i;
  }
  // Indices 8, 9 and 10 are DOUBLE, SUMORD and the alias, in BuildFullReport's order of addition.
  const FieldDef* calc = m.GetFieldAt(8);
  EXPECT_STREQ(calc->exprText, "ORDNO * 2");
  EXPECT_STREQ(calc->text, "second text");
  const FieldDef* total = m.GetFieldAt(9);
  EXPECT_EQ(total->totalFlags & kTotalIsTotal, kTotalIsTotal);
  EXPECT_EQ(total->refField, 0u);
  EXPECT_STREQ(total->conditionText, "ORDNO > 1");
  EXPECT_STREQ(total->exprText, "ORDNO");
  const FieldDef* alias = m.GetFieldAt(10);
  EXPECT_TRUE(alias->flags & kFieldAlias);
  EXPECT_EQ(alias->refField, 7u);
  EXPECT_EQ(alias->flags2 & kField2KeepRefNumber, 0u);
  EXPECT_EQ(FaceOf(m.GetFieldAt(0)->head), "Courier New");
  ASSERT_NE(m.tableSlots[1], nullptr);
  EXPECT_STREQ(m.tableSlots[1]->path, "C:\\DATA\\CUST.DBF");
  EXPECT_STREQ(m.tableSlots[1]->alias, "CU");
  // The link pair 1↔6 comes back unchanged: the master's CUSTNO against CU's CUSTNO.
  EXPECT_EQ(m.tableSlots[1]->link.pairs[0][0], 1u);
  EXPECT_EQ(m.tableSlots[1]->link.pairs[0][1], 6u);
  EXPECT_EQ(m.tableSlots[1]->relationBits, a.M().tableSlots[1]->relationBits);
  EXPECT_EQ(m.groupFields[0], 0u);
  // Only group slot 0 was set, so slot 1 has to read back empty.
  EXPECT_EQ(m.groupFields[1], kNoField);
  // The slots come back on the model, where the run and field editing read them.
  EXPECT_EQ(m.groupFlags[0], 1);
  EXPECT_EQ(m.sortFields[0], 0u);
  EXPECT_EQ(m.sortFields[1], 7u);
  EXPECT_EQ(m.sortWords[1], 1);
  EXPECT_EQ(m.sortFields[2], kNoField);
  // The filter as the selection rows wrote it, on PAID.
  ASSERT_EQ(m.conditionLength, a.M().conditionLength);
  // The compiled filter comes back byte for byte: it starts with kCondField and names field 4,
  // PAID.
  EXPECT_EQ(std::memcmp(m.conditionCode, a.M().conditionCode, m.conditionLength), 0);
  EXPECT_EQ(m.conditionCode[0], kCondField);
  EXPECT_STREQ(m.GetFieldAt(ConditionFieldNumber(m.conditionCode))->name, "PAID");
  // Calculations and total conditions are compiled again.
  EXPECT_NE(calc->code, nullptr);
  EXPECT_NE(total->conditionCode, nullptr);

  // Layout and page.
  LayoutTables& t = b.L();
  ASSERT_EQ(t.textCount, 2);
  EXPECT_STREQ(t.textHead->text, "Orders \xC2\xB7 list");
  EXPECT_EQ(FaceOf(t.textHead->head), "Arial");
  EXPECT_STREQ(t.textHead->nextText->text, "");
  ASSERT_EQ(t.linesBoxes.Count(), 2);
  EXPECT_EQ(t.linesBoxes.At(0)->thickness, 2);
  // The line whose extent equals its band line's extent reads back with height -1.
  EXPECT_EQ(t.linesBoxes.At(1)->head.height, -1);
  ASSERT_EQ(t.pictures.Count(), 1);
  EXPECT_STREQ(t.pictures.At(0)->fileName, "C:\\PICS\\LOGO.BMP");
  EXPECT_EQ(t.pictures.At(0)->source[2], 640);
  ASSERT_EQ(t.charts.Count(), 1);
  const BandLineRec* l = b.doc.m_bandLines.lines;
  EXPECT_EQ(l[2].objectId, 4);
  EXPECT_EQ(l[1].height, 140u);
  EXPECT_EQ(l[3].reserved, 1);
  EXPECT_EQ(l[4].kind, kBandPageFooter);
  EXPECT_EQ(l[5].kind, kBandFree);
  EXPECT_TRUE(PageSetupEqual(*a.doc.m_pPageSetup, *b.doc.m_pPageSetup));
  EXPECT_EQ(b.st.settings.comments, "Monthly orders");
  EXPECT_EQ(b.st.settings.printFileName, "C:\\OUT\\ORDERS.PRN");
  EXPECT_EQ(b.st.settings.exportDefinitions.at(0).module, "C:\\X\\SHEET.DLL");
  EXPECT_EQ(b.st.settings.sources[1].databaseName, "C:\\DATA");

  // A second write from the document that was read must match the first apart from the save time;
  // FirstDifference reports the record where the two streams first differ.
  std::vector<uint8_t> second = b.Write(mode, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(WithoutTime(first), WithoutTime(second)) << rs_test::FirstDifference(WithoutTime(first), WithoutTime(second));
}

// Texts Windows-1252 cannot hold: the records keep that page's form, what an
// older reader shows; their originals come back whole, and a second save
// writes the same bytes.
TEST_P(RoundTrip, TextsOutsideWindows1252KeepEveryCharacter) {
  const StreamMode mode = GetParam();
  Doc a;
  BuildFullReport(a);
  CKmComposite& m = a.M();
  HeapFreeBlock(a.L().textHead->text);
  // Polish, Japanese and an emoji: characters that Windows-1252 lacks, mixed with ó, which it
  // holds.
  a.L().textHead->text = rs_test::Heap("\xC5\x81\xC3\xB3\x64\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80");  // Łódź 東京 😀
  a.Text("\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 \xC3\xA9", 3, 0);  // a group label: Группа é
  FieldDef* calc = m.GetFieldAt(8);
  HeapFreeBlock(calc->exprText);
  calc->exprText = rs_test::Heap("IIF(NAME = \"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\", ORDNO, 0)");  // Москва
  HeapFreeBlock(m.GetFieldAt(9)->conditionText);
  m.GetFieldAt(9)->conditionText = rs_test::Heap("NAME = \"\xE5\xA4\xA7\xE9\x98\xAA\"");  // 大阪
  // Both texts are compiled again after they change, so the written code matches the new text.
  ASSERT_EQ(CompileFieldText(&m, calc, nullptr), 0);
  ASSERT_EQ(CompileFieldText(&m, m.GetFieldAt(9), nullptr), 0);
  // The filter: NAME one of a text the page lacks, and one it holds.
  rs_test::SetFilter(m, 7, kCondOneOf, "\"\xC5\x81\xC3\xB3\x64\xC5\xBA\", \"Zo\xC3\xAB\"");
  std::snprintf(m.tableSlots[1]->alias, sizeof m.tableSlots[1]->alias, "\xC4\x86\xC3\xBA");  // Ćú
  auto chart = std::make_unique<CKmChart>(&m);
  chart->Settings().titles[0] = "\xD0\xA6";  // Ц
  chart->Settings().series = {{0, "\xD0\xA6"}};
  a.L().charts.At(0)->chart.reset(std::move(chart));
  ReportSettings& s = a.st.settings;
  s.comments = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85";  // Zażółć gęślą
  s.sources[0].sourceName = "\xD0\x97\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7\xD1\x8B";  // Заказы
  s.labelStock = "Avery \xC5\x81";
  s.shortTexts[0] = "\xC4\x84\xC4\x99";
  s.printFileName = "C:\\OUT\\\xC5\x81\xC3\xB3\x64\xC5\xBA.PRN";
  s.exportDefinitions[0].name = "Arkusz \xC5\x81";
  HtmlExportOptions html;
  html.title = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";  // Отчёт
  // The HTML options are encoded into a settings value, with their texts kept in s.htmlTexts. The
  // lambda below decodes them again and gives "(none)" when decoding fails.
  s.htmlOptions = EncodeHtmlOptions(kExportHtml, html, &s.htmlTexts);
  auto htmlTitle = [](const ReportSettings& r) {
    uint8_t format = 0;
    HtmlExportOptions h;
    return DecodeHtmlOptions(r.htmlOptions, &format, &h, r.htmlTexts) ? h.title : std::string("(none)");
  };

  int result = -5;
  const std::vector<uint8_t> first = a.Write(mode, &result);
  ASSERT_EQ(result, 0) << (a.hooks.errors.empty() ? "" : a.hooks.errors[0]);
  Doc b;
  ASSERT_EQ(b.Read(first, mode), 0) << (b.hooks.errors.empty() ? "" : b.hooks.errors[0]);
  EXPECT_TRUE(b.hooks.warnings.empty()) << b.hooks.warnings[0];
  EXPECT_STREQ(b.L().textHead->text, a.L().textHead->text);
  // The third text in the list is the group label added above, after the title and the empty text.
  EXPECT_STREQ(b.L().textHead->nextText->nextText->text, "\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 \xC3\xA9");
  EXPECT_STREQ(b.M().GetFieldAt(8)->exprText, calc->exprText);
  EXPECT_NE(b.M().GetFieldAt(8)->code, nullptr);
  EXPECT_STREQ(b.M().GetFieldAt(9)->conditionText, m.GetFieldAt(9)->conditionText);
  ASSERT_EQ(b.M().conditionLength, m.conditionLength);
  EXPECT_EQ(std::memcmp(b.M().conditionCode, m.conditionCode, m.conditionLength), 0);
  EXPECT_STREQ(b.M().tableSlots[1]->alias, "\xC4\x86\xC3\xBA");
  EXPECT_EQ(ChartOf(*b.L().charts.At(0))->Settings().titles[0], "\xD0\xA6");
  EXPECT_EQ(b.st.settings.comments, s.comments);
  EXPECT_EQ(b.st.settings.sources[0].sourceName, s.sources[0].sourceName);
  EXPECT_EQ(b.st.settings.labelStock, s.labelStock);
  EXPECT_EQ(b.st.settings.shortTexts[0], s.shortTexts[0]);
  EXPECT_EQ(b.st.settings.printFileName, s.printFileName);
  EXPECT_EQ(b.st.settings.exportDefinitions.at(0).name, s.exportDefinitions[0].name);
  EXPECT_EQ(htmlTitle(b.st.settings), html.title);
  const std::vector<uint8_t> second = b.Write(mode, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(WithoutTime(first), WithoutTime(second)) << rs_test::FirstDifference(WithoutTime(first), WithoutTime(second));

  // A reader that does not know the originals skips them, with one warning,
  // and shows the Windows-1252 forms.
  std::vector<uint8_t> older = first;
  int originals = 0;
  for (size_t i = 0; i + 4 <= older.size();) {
    const size_t n = older[i + 2] | (older[i + 3] << 8);
    const unsigned type = (older[i] | (older[i + 1] << 8)) & 0x3FFF;
    if (type == rec::TextOriginal) {
      older[i] = 149;  // a type this reader does not know either
      ++originals;
    }
    if (type == rec::End) break;
    i += 4 + n;
  }
  EXPECT_GE(originals, 12);
  Doc c;
  ASSERT_EQ(c.Read(older, mode), 0);
  ASSERT_EQ(c.hooks.warnings.size(), 1u);
  EXPECT_NE(c.hooks.warnings[0].find("Record types are: 95"), std::string::npos) << c.hooks.warnings[0];
  EXPECT_STREQ(c.L().textHead->text, "?\xC3\xB3\x64? ?? ?");
  EXPECT_STREQ(c.L().textHead->nextText->nextText->text, "?????? \xC3\xA9");
  EXPECT_STREQ(c.M().GetFieldAt(8)->exprText, "IIF(NAME = \"??????\", ORDNO, 0)");
  EXPECT_EQ(c.st.settings.comments, "Za?\xC3\xB3?? g??l?");
  EXPECT_EQ(c.st.settings.exportDefinitions.at(0).name, "Arkusz ?");
  EXPECT_EQ(htmlTitle(c.st.settings), "?????");
  EXPECT_EQ(ChartOf(*c.L().charts.At(0))->Settings().titles[0], "?");
}

// A report whose texts all fit Windows-1252 is written byte for byte as the
// writer wrote it when that page was the program's own (the fixtures are its
// streams of this report), and those streams read back as program text.
TEST_P(RoundTrip, Windows1252TextsAreWrittenAsBefore) {
  // Every text here exists in Windows-1252, so the stream must match the fixture file byte for
  // byte apart from the save time. A missing fixture reads as empty, and the check fails.
  const StreamMode mode = GetParam();
  Doc a;
  BuildFullReport(a);
  HeapFreeBlock(a.L().textHead->text);
  a.L().textHead->text = rs_test::Heap("Caf\xC3\xA9 \xC5\xA1 \xE2\x82\xAC");  // Café š €
  ReportSettings& s = a.st.settings;
  s.comments = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE2\x82\xAC";
  s.sources[0].sourceName = "Zam\xC3\xB3wienia";
  s.labelStock = "\xC3\x89tiquette";
  s.shortTexts[0] = "\xC5\xA0\xC5\xBE";
  FieldDef* calc = a.M().GetFieldAt(8);
  HeapFreeBlock(calc->exprText);
  calc->exprText = rs_test::Heap("IIF(NAME = \"Pr\xC5\xA1" "a\", ORDNO, 0)");
  ASSERT_EQ(CompileFieldText(&a.M(), calc, nullptr), 0);
  const std::string fixture = std::string(VT_TEST_DATA_DIR) + "/reportstream/texts_1252." +
                              (mode == StreamMode::Storage ? "wide" : "narrow");
  std::ifstream in(fixture, std::ios::binary);
  const std::vector<uint8_t> before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(before.empty()) << fixture;
  const std::vector<uint8_t> now = a.Write(mode);
  EXPECT_EQ(WithoutTime(now), WithoutTime(before)) << rs_test::FirstDifference(WithoutTime(now), WithoutTime(before));
  Doc b;
  ASSERT_EQ(b.Read(before, mode), 0);
  EXPECT_STREQ(b.L().textHead->text, a.L().textHead->text);
  EXPECT_STREQ(b.M().GetFieldAt(8)->exprText, calc->exprText);
  EXPECT_EQ(b.st.settings.comments, s.comments);
  EXPECT_EQ(b.st.settings.labelStock, s.labelStock);
}

// Each parameterised test runs once for the wide storage form and once for the narrow library
// form.
INSTANTIATE_TEST_SUITE_P(BothForms, RoundTrip, ::testing::Values(StreamMode::Storage, StreamMode::Library));

TEST(RoundTripRules, FontsSurviveWithoutFormatTextsAndEmptyReportIsMinimal) {
  Doc a;
  BuildFullReport(a);
  a.st.settings.formatTexts[0].clear();  // no record 75
  std::vector<uint8_t> bytes = a.Write(StreamMode::Storage);
  Doc b;
  ASSERT_EQ(b.Read(bytes, StreamMode::Storage), 0);
  EXPECT_EQ(FaceOf(b.L().textHead->head), "Arial");
  EXPECT_EQ(FaceOf(b.M().GetFieldAt(0)->head), "Courier New");

  // An empty report still carries the fixed records and reads back.
  Doc e;
  // A document with nothing added still writes a stream that reads back, with no fields.
  std::vector<uint8_t> empty = e.Write(StreamMode::Library);
  Doc f;
  EXPECT_EQ(f.Read(empty, StreamMode::Library), 0);
  EXPECT_EQ(f.M().fieldCount, 0u);
}

// A table report read into a model that held a statement leaves statementText null and sets the
// view name to "RESULT". Its rewrite equals the original bytes, so no statement is written back.
TEST(RoundTripRules, AReportReadIntoAModelThatHeldAStatementTakesNoneOfIt) {
  Doc a;
  BuildFullReport(a);
  std::vector<uint8_t> bytes = a.Write(StreamMode::Storage);
  // The model of a report started from a query, then a table report read into it.
  Doc b;
  b.M().statementText = rs_test::Heap("select company from order_lines");
  b.M().reportViewName = "Lines";
  ASSERT_EQ(b.Read(bytes, StreamMode::Storage), 0);
  EXPECT_EQ(b.M().statementText, nullptr);
  EXPECT_EQ(b.M().reportViewName, "RESULT");
  EXPECT_EQ(WithoutTime(b.Write(StreamMode::Storage)), WithoutTime(bytes)) << "no statement is written back";
}

// Writes through the library engine into a temporary file, rewinding to the allocated record
// before the write and again before the read. Rewritten in memory, the member must equal the
// in-memory library write apart from the save time. The file and folder are removed at the end.
TEST(RoundTripRules, LibraryMemberThroughTheEngine) {
  char dir[] = "/tmp/vt_rs_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/reports.qb6";
  LibraryFile lib;
  LibFileControlBlock* f = lib.LibFileCreate(path.c_str(), lib_of::ReadWrite, nullptr, kLibKindReport, 64);
  ASSERT_NE(f, nullptr);
  const DWORD first = lib.LibAllocRecord(f);
  ASSERT_NE(first, 0u);
  Doc a;
  BuildFullReport(a);
  lib.LibRewind(f, first);
  LibraryRecordSink sink(lib, f);
  ASSERT_EQ(writeRep(a.doc, a.st, sink), 0);
  std::vector<uint8_t> inMemory = a.Write(StreamMode::Library);

  Doc b;
  lib.LibRewind(f, first);
  LibraryRecordSource src(lib, f);
  ASSERT_EQ(ReadReportRecords(b.doc, b.st, src), 0);
  EXPECT_EQ(WithoutTime(b.Write(StreamMode::Library)), WithoutTime(inMemory));
  lib.LibFileClose(f);
  std::remove(path.c_str());
  rmdir(dir);
}

// Slots 0 to 7 name fields 0 to 7, except slot 2, which names field 500, a field that does not
// exist. After reading, slots 0 and 1 are kept, and slot 2 and every slot after it are empty, even
// those that named real fields.
TEST(RoundTripRules, GroupSlotOfAMissingFieldEndsTheUsedSlots) {
  Doc a;
  BuildFullReport(a);
  for (int i = 0; i < 8; ++i) a.M().groupFields[i] = static_cast<uint32_t>(i);
  a.M().groupFields[2] = 500;  // no such field
  std::vector<uint8_t> bytes = a.Write(StreamMode::Storage);
  Doc b;
  ASSERT_EQ(b.Read(bytes, StreamMode::Storage), 0);
  EXPECT_EQ(b.M().groupFields[0], 0u);
  EXPECT_EQ(b.M().groupFields[1], 1u);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(b.M().groupFields[i], kNoField) << i;
}

TEST(RoundTripRules, StoredLayoutUnitsRescaleAndZeroMeansNone) {
  Doc a;
  BuildFullReport(a);
  std::vector<uint8_t> bytes = a.Write(StreamMode::Storage);
  // Find record 88 and set its horizontal unit.
  auto setUnit = [](std::vector<uint8_t> v, uint16_t unit) {
    for (size_t i = 0; i + 4 <= v.size();) {
      const unsigned type = (v[i] | (v[i + 1] << 8)) & 0x3FFF;
      const size_t n = v[i + 2] | (v[i + 3] << 8);
      if (type == rec::LayoutUnits) {
        v[i + 4] = static_cast<uint8_t>(unit);
        v[i + 5] = static_cast<uint8_t>(unit >> 8);
      }
      if (type == rec::End) break;
      i += 4 + n;
    }
    return v;
  };
  // A unit of 0 leaves positions as stored, so the box stays at left 5. A unit of 50 doubles them:
  // the box's 5 becomes 10 and the picture's 400 becomes 800.
  Doc zero;
  ASSERT_EQ(zero.Read(setUnit(bytes, 0), StreamMode::Storage), 0);
  EXPECT_EQ(zero.L().linesBoxes.At(0)->head.left, 5);
  Doc half;
  ASSERT_EQ(half.Read(setUnit(bytes, 50), StreamMode::Storage), 0);
  EXPECT_EQ(half.L().linesBoxes.At(0)->head.left, 10);
  EXPECT_EQ(half.L().pictures.At(0)->head.left, 800);
}

}  // namespace

namespace {

TEST(RoundTripRules, MeasuresStoredInInchesConvertForAMetricDocument) {
  Doc a;
  BuildFullReport(a);
  a.doc.m_measure = 1;
  a.doc.m_bandLines.lines[2].heightMode = 2;
  a.doc.m_bandLines.lines[2].height = 50;  // half an inch
  std::vector<uint8_t> bytes = a.Write(StreamMode::Library);
  Doc b;
  b.doc.m_measure = 0;
  ASSERT_EQ(b.Read(bytes, StreamMode::Library), 0);
  EXPECT_EQ(b.doc.m_pPageSetup->TopMargin, 254);                // an inch in tenths of a millimetre
  EXPECT_EQ(b.doc.m_bandLines.lines[2].height, 127u);
  EXPECT_EQ(b.doc.m_bandLines.lines[1].height, 140u);           // points do not change
  Doc c;
  c.doc.m_measure = 1;
  ASSERT_EQ(c.Read(bytes, StreamMode::Library), 0);
  EXPECT_EQ(c.doc.m_pPageSetup->TopMargin, 100);
}

}  // namespace

namespace {
// Counts what the reader asks of the program about tables and data sources.
struct CountingHooks : rs_test::RecordingHooks {
  // Each hook counts its call with the comma operator. Opening and reselecting always fail and
  // connecting always succeeds, and the read still returns 0.
  int opens = 0, reselects = 0, connects = 0;
  bool OpenTable(KmDocBase&, uint32_t) override { return ++opens, false; }
  bool ReselectTable(KmDocBase&, uint32_t) override { return ++reselects, false; }
  bool ConnectSource(KmDocBase&, const TableSourceGroup&, bool) override { return ++connects, true; }
};
// A desktop-file report kept relative to its master stores a lookup table in
// the master's folder by its file name and one elsewhere on the drive from
// the drive's root; one on another drive keeps its whole path. A report not
// kept relative stores every path whole.
TEST(RelativeTablePaths, LookupTablesAreStoredRelativeToTheMaster) {
  // Sets slot 1's path and the place bits of the master and the lookup table, writes, reads back,
  // and returns the path that was read, or "(none)" when slot 1 is gone.
  auto stored = [](const char* path, uint16_t masterBits, uint16_t tableBits) {
    Doc a;
    BuildFullReport(a);
    std::snprintf(a.M().tableSlots[1]->path, sizeof a.M().tableSlots[1]->path, "%s", path);
    a.st.settings.sources[0].placeBits = masterBits;
    a.st.settings.sources[1].placeBits = tableBits;
    int result = -5;
    const std::vector<uint8_t> bytes = a.Write(StreamMode::Storage, &result);
    EXPECT_EQ(result, 0);
    Doc b;
    EXPECT_EQ(b.Read(bytes, StreamMode::Storage), 0);
    return b.M().tableSlots[1] != nullptr ? std::string(b.M().tableSlots[1]->path) : std::string("(none)");
  };
  // With both sets of bits 2 and the master in C:\DATA, a table in C:\DATA keeps only "CUST.DBF",
  // one in C:\OTHER keeps "\OTHER\CUST.DBF" from the drive's root, and one on drive D keeps its
  // whole path.
  EXPECT_EQ(stored("C:\\DATA\\CUST.DBF", 2, 2), "CUST.DBF");
  EXPECT_EQ(stored("C:\\OTHER\\CUST.DBF", 2, 2), "\\OTHER\\CUST.DBF");
  EXPECT_EQ(stored("D:\\DATA\\CUST.DBF", 2, 2), "D:\\DATA\\CUST.DBF");
  // The master's source, and with it the master's way of storing.
  EXPECT_EQ(stored("C:\\DATA\\CUST.DBF", 2, 8), "CUST.DBF");
  // Master bits of 0, or table bits of 0, store the whole path.
  EXPECT_EQ(stored("C:\\DATA\\CUST.DBF", 0, 4 | 8), "C:\\DATA\\CUST.DBF");
  EXPECT_EQ(stored("C:\\DATA\\CUST.DBF", 2, 0), "C:\\DATA\\CUST.DBF");
}

}  // namespace

// A report with only a text and no table slot reads with no open, reselect or connect call, even
// with connect set.
TEST(RoundTripRules, AReportWithoutAMasterTableOpensNoTableAndAsksForNone) {
  Doc a;
  a.Text("Title only", 1, 10);
  std::vector<uint8_t> bytes = a.Write(StreamMode::Storage);
  Doc b;
  CountingHooks hooks;
  b.st.hooks = &hooks;
  b.st.connect = true;
  ASSERT_EQ(b.Read(bytes, StreamMode::Storage), 0);
  EXPECT_EQ(b.M().tableSlots[0], nullptr);
  EXPECT_EQ(hooks.opens, 0);
  EXPECT_EQ(hooks.reselects, 0);
  EXPECT_EQ(hooks.connects, 0);
  ASSERT_NE(b.L().textHead, nullptr);
  EXPECT_STREQ(b.L().textHead->text, "Title only");
  // A report on a master still opens it, and asks again when it cannot.
  Doc c;
  // A named master is opened once on reading; after OpenTable fails, ReselectTable is asked once,
  // and the read still returns 0.
  c.M().AddTableSlot("CUSTOMERS", "", 0, 0, nullptr);
  bytes = c.Write(StreamMode::Storage);
  Doc d;
  CountingHooks more;
  d.st.hooks = &more;
  ASSERT_EQ(d.Read(bytes, StreamMode::Storage), 0);
  ASSERT_NE(d.M().tableSlots[0], nullptr);
  EXPECT_EQ(more.opens, 1);
  EXPECT_EQ(more.reselects, 1);
}
