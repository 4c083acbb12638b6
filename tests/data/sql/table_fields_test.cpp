// Result columns as fields and fetched values, against the SQLite test database
// and through hand-made bindings.
#include "data/data_access.h"
#include "data/db_errors.h"
#include "data/table_fields.h"
#include "expr/calendar.h"
#include "core/composite.h"
#include "platform/qe/qe.h"
#include "platform/text/utf8_text.h"
#include "tests/support/odbc_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

FieldDef* Find(CKmComposite& m, const char* name) {
  for (FieldDef* f = m.fieldList; f; f = f->next)
    if (std::strcmp(f->name, name) == 0) return f;
  return nullptr;
}

uint32_t Day(const uint8_t* v) { return v[0] | v[1] << 8 | v[2] << 16 | static_cast<uint32_t>(v[3]) << 24; }
double Time(const uint8_t* v) {
  double d;
  std::memcpy(&d, v + 4, 8);
  return d;
}
double Number(const uint8_t* v) {
  double d;
  std::memcpy(&d, v, 8);
  return d;
}
uint32_t DayOf(int y, int mo, int d) {
  DateParts p;
  p.year = y;
  p.month = static_cast<uint8_t>(mo);
  p.day = static_cast<uint8_t>(d);
  DayNumber n = 0;
  YMDToJulian(p, n);
  return static_cast<uint32_t>(n);
}

class FetchText : public testing::Test {
 protected:
  void SetUp() override {
    f = model.AddField(kFieldNeeded);
    f->width = 40;
    f->value = value;
    FieldBinding* b = GetFieldBinding(f, true);
    b->columnType = 1;
    b->fetchBuffer = static_cast<uint8_t*>(std::calloc(64, 1));
    b->fetchSize = 64;
  }
  std::string Convert(const char* fetched) {
    FieldBinding* b = GetFieldBinding(f, false);
    std::strncpy(reinterpret_cast<char*>(b->fetchBuffer), fetched, 63);
    b->fetchedLength = static_cast<int32_t>(std::strlen(fetched));
    ConvertFetchedValue(&model, f);
    return reinterpret_cast<char*>(value);
  }
  CKmComposite model{nullptr};
  FieldDef* f = nullptr;
  uint8_t value[300] = {};
};

}  // namespace

TEST_F(FetchText, LineBreaksTabsAndControlCharacters) {
  EXPECT_EQ(Convert("ab\r\ncd"), "ab cd");
  EXPECT_EQ(Convert("ab\n\rcd"), "ab cd");
  EXPECT_EQ(Convert("ab\n\ncd"), "ab\n\ncd");
  EXPECT_EQ(Convert("a\tb\x01\x1f" "c"), "a bc");
  GetSqlRunState(&model)->asciiEditor = 0;
  EXPECT_EQ(Convert("ab\r\ncd"), "ab\ncd");
  EXPECT_EQ(Convert("ab\n\ncd"), "ab\n\ncd");
  EXPECT_EQ(Convert("ab\x8d\r\ncd\xec\nx"), "ab\ncd\nx");
  GetSqlRunState(&model)->charRaw = 1;
  EXPECT_EQ(Convert("a\tb\r\n"), "a\tb\r\n");
}

TEST_F(FetchText, AControlByteIsFoundAnywhereInALongValue) {
  GetSqlRunState(&model)->asciiEditor = 0;
  // Letters next to the folded bytes, and code-page letters, stay as they are.
  const std::string plain = "\x1f" "A\xEB\xED\x8C\x8E\xE9\xFF !~";
  EXPECT_EQ(Convert(("xx" + plain.substr(1) + "yyyyyyyyyyyy").c_str()), "xx" + plain.substr(1) + "yyyyyyyyyyyy");
  for (size_t at = 0; at < 20; ++at) {
    std::string value(24, 'q');
    value.replace(at, 2, "\x8D\n");
    std::string want = value;
    want.erase(at, 1);
    EXPECT_EQ(Convert(value.c_str()), want) << at;
    value = std::string(24, '\xE9');
    value[at] = '\t';
    want = value;
    want[at] = ' ';
    EXPECT_EQ(Convert(value.c_str()), want) << at;
  }
}

TEST_F(FetchText, ValueNeverOverrunsTheFieldAndNullIsMarked) {
  f->width = 5;
  EXPECT_EQ(Convert("abcdefghij"), "abcde");
  FieldBinding* b = GetFieldBinding(f, false);
  b->fetchedLength = -2;
  ConvertFetchedValue(&model, f);
  EXPECT_EQ(value[0], 0);
  EXPECT_TRUE(f->totalFlags & kTotalNullValue);
  Convert("x");
  EXPECT_FALSE(f->totalFlags & kTotalNullValue);
}

TEST_F(FetchText, BufferWithoutTerminatorIsReadOnlyToItsEnd) {
  FieldBinding* b = GetFieldBinding(f, false);
  std::memset(b->fetchBuffer, 'x', b->fetchSize);  // no NUL anywhere
  b->fetchedLength = -1;
  ConvertFetchedValue(&model, f);
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(value)), 40u);
  b->columnType = 8;
  f->flags |= kFieldDateTime;
  ConvertFetchedValue(&model, f);  // a date text without its end is no date
  EXPECT_EQ(Day(value), EmptyDate);
}

// Texts come in every script; a value longer than its field is taken to its
// width in characters, never half of one; a source that keeps OEM text has
// its bytes come as the Windows-1252 letters the driver read them as, and
// they are read back in the OEM page (statements go the same road out).
TEST_F(FetchText, ValuesInEveryScriptAndTheOemRoad) {
  const std::string world = "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(Convert(world.c_str()), world);
  FieldBinding* b = GetFieldBinding(f, false);
  for (uint32_t width : {6u, 7u, 8u}) {
    f->width = width;
    std::strcpy(reinterpret_cast<char*>(b->fetchBuffer), world.c_str());
    b->fetchedLength = QE_LEN_TRUNCATED;
    ConvertFetchedValue(&model, f);
    const std::string cut = reinterpret_cast<char*>(value);
    EXPECT_TRUE(utf8::IsValid(cut)) << width;
    EXPECT_EQ(world.rfind(cut, 0), 0u) << width;
    EXPECT_LE(utf8::CharCount(cut), width);
  }
  f->width = 40;
  GetDataAccess(&model)->dbAnsi = 0;
  EXPECT_EQ(Convert("\xE2\x80\x9A" "t\xE2\x80\x9D"), "\xC3\xA9t\xC3\xB6");  // OEM 0x82 0x94: é ö
  EXPECT_EQ(ToOemRoad("\xC3\xA9t\xC3\xB6\xE6\x9D\xB1"), "\xE2\x80\x9A" "t\xE2\x80\x9D?");
  EXPECT_EQ(FromOemRoad(ToOemRoad("\xC3\xA9t\xC3\xB6")), "\xC3\xA9t\xC3\xB6");
}

TEST_F(FetchText, TimeFractionsAreFractionsOfASecond) {
  EXPECT_EQ(FractionToMicroseconds("250"), 250000u);
  EXPECT_EQ(FractionToMicroseconds("5"), 500000u);
  EXPECT_EQ(FractionToMicroseconds("000001"), 1u);
  EXPECT_EQ(FractionToMicroseconds("1234567"), 123456u);
  EXPECT_EQ(FractionToMicroseconds(""), 0u);
  f->flags |= kFieldTime;
  GetFieldBinding(f, false)->columnType = 8;
  Convert("10:00:01.250");
  EXPECT_DOUBLE_EQ(Time(value), (36001.25) * 1e6);
  f->flags = (f->flags & ~kFieldKindMask) | kFieldDateTime;
  Convert("1998-03-05 00:00:00.5");
  EXPECT_EQ(Day(value), DayOf(1998, 3, 5));
  EXPECT_DOUBLE_EQ(Time(value), 500000.0);
  Convert("0000-00-00 10:00:00");  // year 0: no date
  EXPECT_EQ(Day(value), EmptyDate);
  f->flags = (f->flags & ~kFieldKindMask) | kFieldDate;
  Convert("1998-02-30");
  EXPECT_EQ(Day(value), EmptyDate);
}

TEST_F(FetchText, RowsOfOneDateAndTheDatesAmongThem) {
  f->flags = (f->flags & ~kFieldKindMask) | kFieldDate;
  GetFieldBinding(f, false)->columnType = 8;
  Convert("2001-07-04");
  EXPECT_EQ(Day(value), DayOf(2001, 7, 4));
  // A row of the same date writes its whole value again.
  std::memset(value, 0xEE, 12);
  Convert("2001-07-04");
  EXPECT_EQ(Day(value), DayOf(2001, 7, 4));
  EXPECT_EQ(Time(value), 0.0);
  Convert("2001-07-0");  // the same beginning is not the same date
  EXPECT_EQ(Day(value), EmptyDate);
  Convert("2001-07-05");
  EXPECT_EQ(Day(value), DayOf(2001, 7, 5));
  Convert("1998-02-30");
  EXPECT_EQ(Day(value), EmptyDate);
  Convert("1998-02-30");  // a date that is none stays none
  EXPECT_EQ(Day(value), EmptyDate);
  Convert("2001-07-05");
  EXPECT_EQ(Day(value), DayOf(2001, 7, 5));
}

TEST(NumericKind, DecimalDisplayWidthsAndPackedValues) {
  FieldDef f;
  SetNumericFieldKind(&f, 3, 25, 4);
  EXPECT_EQ(f.displayWidth, 19u);
  EXPECT_EQ(f.displayDecimals, 0);
  SetNumericFieldKind(&f, 3, 18, 17);
  EXPECT_EQ(f.displayWidth, 16u);
  EXPECT_EQ(f.displayDecimals, 15);
  SetNumericFieldKind(&f, 10, 10, 2);
  EXPECT_EQ(f.displayWidth, 10u);
  EXPECT_EQ(f.displayDecimals, 2);
  EXPECT_EQ(f.formatCode, 0x3006u);
  SetNumericFieldKind(&f, 4, 0, 0);
  EXPECT_EQ(f.displayWidth, 6u);
  EXPECT_EQ(f.formatCode, 0x3005u);
  // Floating-point columns keep a fraction: two decimals, or the driver's
  // scale; a 64-bit integer column (also type 7) keeps none.
  SetNumericFieldKind(&f, 7, 54, 0, true);
  EXPECT_EQ(f.displayWidth, 9u);
  EXPECT_EQ(f.displayDecimals, 2);
  EXPECT_EQ(f.formatCode, 0x3005u);
  SetNumericFieldKind(&f, 6, 7, 4, true);
  EXPECT_EQ(f.displayWidth, 11u);
  EXPECT_EQ(f.displayDecimals, 4);
  SetNumericFieldKind(&f, 7, 19, 0, false);
  EXPECT_EQ(f.displayWidth, 6u);
  EXPECT_EQ(f.displayDecimals, 0);

  CKmComposite m(nullptr);
  FieldDef* d = m.AddField(kFieldNeeded | kFieldNumeric);
  uint8_t value[16] = {};
  d->value = value;
  d->width = 26;
  FieldBinding* b = GetFieldBinding(d, true);
  b->columnType = 3;
  b->precision = 25;
  b->scale = 4;
  b->fetchBuffer = static_cast<uint8_t*>(std::calloc(27, 1));
  b->fetchSize = 27;
  ASSERT_TRUE(qePackDecimal("-12345.6789", 25, 4, b->fetchBuffer, 27));
  b->fetchedLength = 14;
  ConvertFetchedValue(&m, d);
  EXPECT_DOUBLE_EQ(Number(value), -12345.6789);
  b->fetchedLength = -2;
  ConvertFetchedValue(&m, d);
  EXPECT_EQ(Number(value), kNullNumber);
}

TEST(FieldTypeText, NamesByKindAndCodesOtherwise) {
  CKmComposite m(nullptr);
  FieldDef* f = m.AddField(kFieldNeeded);
  GetFieldBinding(f, true)->dbType = 110;
  EXPECT_STREQ(GetFieldTypeText(&m, f), "code 110");  // no dBASE/SQL Server source
  f->flags |= kFieldAlias;
  EXPECT_STREQ(GetFieldTypeText(&m, f), "");
}

namespace {

class SqliteFields : public testing::Test {
 protected:
  void SetUp() override {
    if (!odbc_test::HaveSqliteDriver()) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    da = GetDataAccess(&model);
    ASSERT_EQ(da->ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1) << DbLastErrorText();
    da->SelectDataSource(odbc_test::kSqliteDsn);
    // The table is made by the database's own client: the program only reads.
    bool made = false;
    const std::string said = odbc_test::RunSqliteSql(
        "drop table if exists vt_kinds; "
        "create table vt_kinds (i integer, d decimal(25,4), s decimal(18,17), r double, "
        "t varchar(200), c varchar(10), dt date, tm time, ts timestamp, memo text); "
        "insert into vt_kinds values (42, 12345.5, 1.25, 0.1, 'Malm\xc3\xb6', 'it''s', "
        "'1998-03-05', '10:20:30', '2001-12-31 23:59:58.250', 'a' || char(10) || 'b'); "
        "insert into vt_kinds values (null, null, null, null, null, null, null, null, null, null);",
        &made);
    ASSERT_TRUE(made) << said;
  }
  // Value buffers for every field, and the table's fields bound to the
  // statement's columns as a run binds them; false when the statement fails.
  bool RunAndBind(uint32_t table, const char* sql) {
    for (FieldDef* f = model.fieldList; f; f = f->next) {
      buffers.emplace_back(model.GetFieldStorageSize(f) + 16, 0);
      f->value = buffers.back().data();
    }
    SqlRunState* st = GetSqlRunState(&model);
    st->queryTables[0] = static_cast<uint8_t>(table);
    st->queryTableCount = 1;
    return da->ExecSql(sql) == 0 && BindResultColumns(&model, true, 0) == 0;
  }
  CKmComposite model{nullptr};
  DataAccess* da = nullptr;
  std::vector<std::vector<uint8_t>> buffers;
};

}  // namespace

TEST_F(SqliteFields, ColumnsBecomeFieldsOfTheirKind) {
  uint32_t t = model.AddTableSlot("vt_kinds", "A", 0, 0, nullptr);
  ASSERT_EQ(BuildSqlFieldList(&model, t, nullptr, nullptr, nullptr, true, nullptr, 0), 0);
  EXPECT_EQ(model.tableSlots[t]->fieldCount, 10u);
  FieldDef* i = Find(model, "i");
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(FieldKind(i), kFieldNumeric);
  EXPECT_EQ(i->formatCode, 0x3005u);
  FieldDef* txt = Find(model, "t");
  ASSERT_NE(txt, nullptr);
  EXPECT_EQ(FieldKind(txt), 0u);
  EXPECT_EQ(txt->head.width, 80);  // LongCharLimit
  EXPECT_EQ(txt->formatCode, 0x11u);
  EXPECT_EQ(FieldKind(Find(model, "dt")), kFieldDate);
  EXPECT_EQ(FieldKind(Find(model, "tm")), kFieldTime);
  EXPECT_EQ(FieldKind(Find(model, "ts")), kFieldDateTime);
  EXPECT_TRUE(Find(model, "i")->flags2 & kField2SqlCondition);
  EXPECT_FALSE(Find(model, "dt")->flags2 & kField2SqlCondition);
}

TEST_F(SqliteFields, FetchedValuesConvertExactly) {
  uint32_t t = model.AddTableSlot("vt_kinds", "A", 0, 0, nullptr);
  ASSERT_EQ(BuildSqlFieldList(&model, t, nullptr, nullptr, nullptr, true, nullptr, 0), 0);
  ASSERT_TRUE(RunAndBind(t, "select * from vt_kinds order by i desc"));
  ASSERT_EQ(da->FetchNext(), 0);
  ConvertFetchedRow(&model);
  EXPECT_DOUBLE_EQ(Number(Find(model, "i")->value), 42.0);
  // This driver describes decimal columns as text.
  EXPECT_STREQ(reinterpret_cast<char*>(Find(model, "d")->value), "12345.5");
  EXPECT_DOUBLE_EQ(Number(Find(model, "r")->value), 0.1);
  EXPECT_STREQ(reinterpret_cast<char*>(Find(model, "t")->value), "Malm\xc3\xb6");
  EXPECT_STREQ(reinterpret_cast<char*>(Find(model, "c")->value), "it's");
  EXPECT_EQ(Day(Find(model, "dt")->value), DayOf(1998, 3, 5));
  EXPECT_DOUBLE_EQ(Time(Find(model, "tm")->value), (10 * 3600 + 20 * 60 + 30) * 1e6);
  EXPECT_EQ(Day(Find(model, "ts")->value), DayOf(2001, 12, 31));
  EXPECT_DOUBLE_EQ(Time(Find(model, "ts")->value), (23 * 3600 + 59 * 60 + 58.25) * 1e6);
  EXPECT_STREQ(reinterpret_cast<char*>(Find(model, "memo")->value), "a b");
  ASSERT_EQ(da->FetchNext(), 0);
  ConvertFetchedRow(&model);
  for (FieldDef* f = model.fieldList; f; f = f->next) EXPECT_TRUE(f->totalFlags & kTotalNullValue) << f->name;
  EXPECT_EQ(Day(Find(model, "dt")->value), EmptyDate);
  EXPECT_EQ(da->FetchNext(), 1);
  da->EndStatement();
}

TEST_F(SqliteFields, UserSelectNamesAndUnsupportedColumns) {
  uint32_t t = model.AddTableSlot("", "A", 0, 0, nullptr);
  const char* names[] = {"First", nullptr};
  ASSERT_EQ(BuildSqlFieldList(&model, t, "select i, c as label, 1 + 1 from vt_kinds", nullptr, names, true,
                              nullptr, 0),
            0);
  ASSERT_EQ(model.tableSlots[t]->fieldCount, 3u);
  FieldDef* f = model.tableSlots[t]->firstField;
  EXPECT_STREQ(f->name, "First");
  EXPECT_STREQ(f->next->name, "label");
  uint32_t bad = model.AddTableSlot("no_such_table", "B", 1, 0, nullptr);
  char err[256] = {};
  EXPECT_EQ(BuildSqlFieldList(&model, bad, nullptr, nullptr, nullptr, true, err, sizeof err), 1);
  EXPECT_NE(err[0], 0);
}

// A table and a column named outside ASCII are listed and read; each row's
// texts and amount come whole, as the database's own client reads them. A
// column the statement gives in another form than the table's description
// (a name the database took for a text literal) reads as no number, never as
// the bytes of a text.
TEST_F(SqliteFields, NamesAndTextsOfEveryScriptFetchWhole) {
  bool made = false;
  const std::string said = odbc_test::RunSqliteSql(odbc_test::WorldTableSql(), &made);
  ASSERT_TRUE(made) << said;
  uint32_t t = model.AddTableSlot(odbc_test::kWorldTable, "A", 0, 0, nullptr);
  ASSERT_EQ(BuildSqlFieldList(&model, t, nullptr, nullptr, nullptr, true, nullptr, 0), 0);
  FieldDef* amount = Find(model, odbc_test::kWorldAmount);
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(FieldKind(amount), kFieldNumeric);
  std::vector<std::vector<uint8_t>> buffers;
  for (FieldDef* f = model.fieldList; f; f = f->next) {
    buffers.emplace_back(4 * model.GetFieldStorageSize(f) + 16, 0);
    f->value = buffers.back().data();
  }
  SqlRunState* st = GetSqlRunState(&model);
  st->queryTables[0] = static_cast<uint8_t>(t);
  st->queryTableCount = 1;
  const std::string from = std::string(" from \"") + odbc_test::kWorldTable + "\" order by id";
  for (const std::string& select : {"select *" + from, "select id, 'x' as \"" + std::string(odbc_test::kWorldAmount) +
                                                           "\", city, name, code" + from}) {
    ASSERT_EQ(da->ExecSql(select.c_str()), 0) << DbLastErrorText();
    ASSERT_EQ(BindResultColumns(&model, true, 0), 0);
    std::string got;
    while (da->FetchNext() == 0) {
      ConvertFetchedRow(&model);
      std::string fetched;
      ASSERT_TRUE(FetchedColumnText(&model, Find(model, "code"), 4, &fetched));
      got += std::string(reinterpret_cast<char*>(Find(model, "name")->value)) + "|" +
             reinterpret_cast<char*>(Find(model, "city")->value) + "|" +
             ((amount->totalFlags & kTotalNullValue) ? std::string("-") : std::to_string(static_cast<int>(Number(amount->value)))) +
             "|" + fetched + "\n";
    }
    da->EndStatement();
    const bool literal = select.find("'x'") != std::string::npos;
    EXPECT_EQ(got, odbc_test::RunSqliteSql("select name || '|' || city || '|' || " +
                                           std::string(literal ? "'-'" : "cast(\"" + std::string(odbc_test::kWorldAmount) + "\" as integer)") +
                                           " || '|' || code" + from + ";"))
        << select;
  }
}

// A column the user's statement computes comes from this driver as text of
// 255 characters: it takes the kind its values show (a count and a sum as
// whole numbers, an average with its decimals, a date), a text the width of
// its longest value, a code with leading zeros stays text; the values then
// read as the database's own answer gives them.
TEST_F(SqliteFields, ComputedColumnsTakeTheKindTheirValuesShow) {
  bool made = false;
  odbc_test::RunSqliteSql("insert into vt_kinds (i, r, c, dt) values (8, 2.25, 'it''s', '1999-01-02');", &made);
  ASSERT_TRUE(made);
  const char* sql = "select c, count(*) as n, sum(i) as total, avg(r) as mean, max(dt) as latest, c || '!' as shout, "
                    "'007' as code from vt_kinds group by c order by c desc";
  uint32_t t = model.AddTableSlot("", "A", 0, 0, nullptr);
  ASSERT_EQ(BuildSqlFieldList(&model, t, sql, nullptr, nullptr, true, nullptr, 0), 0);
  struct Want {
    const char* name;
    uint32_t kind;
    int decimals;  // numbers
    int width;     // texts
  };
  const Want wants[] = {{"c", 0, 0, 10},          {"n", kFieldNumeric, 0, 0},  {"total", kFieldNumeric, 0, 0},
                        {"mean", kFieldNumeric, 3, 0}, {"latest", kFieldDate, 0, 0}, {"shout", 0, 0, 5},
                        {"code", 0, 0, 3}};
  for (const Want& w : wants) {
    const FieldDef* f = Find(model, w.name);
    ASSERT_NE(f, nullptr) << w.name;
    EXPECT_EQ(FieldKind(f), w.kind) << w.name;
    EXPECT_EQ(w.kind == kFieldNumeric ? f->displayDecimals : 0, w.decimals) << w.name;
    EXPECT_EQ(w.kind == 0 ? f->head.width : 0, w.width) << w.name;
  }
  // The first row fetched as a run reads it, beside sqlite3's answer.
  ASSERT_TRUE(RunAndBind(t, sql));
  ASSERT_EQ(da->FetchNext(), 0);
  ConvertFetchedRow(&model);
  const std::string answer = odbc_test::RunSqliteSql(".mode list\n" + std::string(sql) + " limit 1;");
  char mine[200];
  auto text = [&](const char* name) { return reinterpret_cast<const char*>(Find(model, name)->value); };
  std::snprintf(mine, sizeof mine, "%s|%g|%g|%g|%s|%s|%s\n", text("c"), Number(Find(model, "n")->value),
                Number(Find(model, "total")->value), Number(Find(model, "mean")->value), "1999-01-02", text("shout"),
                text("code"));
  EXPECT_EQ(mine, answer);
  EXPECT_EQ(Day(Find(model, "latest")->value), DayOf(1999, 1, 2));
  da->EndStatement();
}
