// The database library against the SQLite test database.
#include "tests/data/access/qe_fixture.h"
#include "tests/support/odbc_env.h"
#include "platform/qe/qe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>


TEST_F(QeLayer, DescribesColumnsInTheLayersOwnTerms) {
  QEHANDLE s = Exec("select id, name, balance, since, seen, opens, active, notes, photo from customers");
  // Types are reported in the layer's own terms: integer as LONG, text as CHAR, real as DOUBLE and
  // date/time as DATETIME. A bit column has DB type BIT and is read as SHORT. Notes are MEMO, and
  // the photo column lies in the binary range.
  ASSERT_EQ(qeNumCols(s), 9);
  EXPECT_EQ(qeColType(s, 1), QE_TYPE_LONG);
  EXPECT_EQ(qeColType(s, 2), QE_TYPE_CHAR);
  EXPECT_EQ(qeColType(s, 3), QE_TYPE_DOUBLE);
  EXPECT_EQ(qeColType(s, 4), QE_TYPE_DATETIME);
  EXPECT_EQ(qeColDateStart(s, 4), 0);
  EXPECT_EQ(qeColDateEnd(s, 4), 9);
  EXPECT_EQ(qeColDateEnd(s, 5), 25);
  EXPECT_EQ(qeColDateStart(s, 6), 11);
  EXPECT_EQ(qeColDBType(s, 7), QE_DB_BIT);
  EXPECT_EQ(qeColType(s, 7), QE_TYPE_SHORT);
  EXPECT_EQ(qeColDBType(s, 8), QE_DB_MEMO);
  EXPECT_GE(qeColDBType(s, 9), QE_DB_BINARY);
  EXPECT_LE(qeColDBType(s, 9), QE_DB_LONGBINARY);
  EXPECT_GE(qeColWidth(s, 2), 41);
  EXPECT_GE(qeColWidth(s, 1), 4);
  EXPECT_GE(qeColWidth(s, 3), 8);
  char name[QE_COLNAME_MAX];
  EXPECT_EQ(qeColNameBuf(s, name, 2), 0);
  EXPECT_STREQ(name, "name");
  // Column 10 of 9 fails, empties the name buffer and sets qeErr.
  EXPECT_NE(qeColNameBuf(s, name, 10), 0);  // past the last column
  EXPECT_STREQ(name, "");
  EXPECT_NE(qeErr(), 0);
  EXPECT_EQ(qeEndSQL(s), 0);
  // The second qeEndSQL on the same handle fails.
  EXPECT_NE(qeEndSQL(s), 0);  // a handle is good once

  // A name longer than the layer's limit is cut, never written past it.
  std::string alias(300, 'a');
  s = Exec(("select 1 as " + alias).c_str());
  char big[QE_COLNAME_MAX + 16];
  // The 0x5A fill marks bytes the call never wrote. The alias comes back as QE_COLNAME_MAX-1
  // characters, and the byte at index QE_COLNAME_MAX keeps the fill.
  std::memset(big, 0x5A, sizeof big);
  EXPECT_EQ(qeColAliasBuf(s, big, 1), 0);
  EXPECT_EQ(std::strlen(big), static_cast<size_t>(QE_COLNAME_MAX - 1));
  EXPECT_EQ(static_cast<unsigned char>(big[QE_COLNAME_MAX]), 0x5A);
  qeEndSQL(s);
}

TEST_F(QeLayer, BoundRowsNullsTruncationAndDateTimeText) {
  QEHANDLE s = Exec("select id, name, balance, since, seen, opens, active from customers order by id");
  int32_t id = 0;
  char name[11];
  double balance = 0;
  char since[11], seen[27], opens[16];
  int16_t active = 0;
  // Each cell gives its buffer's size going in (4 for int32, 8 for double, 2 for int16, array
  // sizes for text) and the fetched length coming out.
  int32_t cells[7] = {4, sizeof name, 8, sizeof since, sizeof seen, sizeof opens, 2};
  void* bufs[7] = {&id, name, &balance, since, seen, opens, &active};
  for (int c = 0; c < 7; ++c) ASSERT_EQ(qeBindCol(s, c + 1, bufs[c], &cells[c]), 0) << c;

  // Row 1: "Anders" sets the name's cell to 6. Date and time values arrive as text in the formats
  // shown.
  ASSERT_EQ(qeFetchNext(s), 0) << qeErrMsg();
  EXPECT_EQ(id, 1);
  EXPECT_STREQ(name, "Anders");
  EXPECT_EQ(cells[1], 6);
  EXPECT_DOUBLE_EQ(balance, 1250.5);
  EXPECT_STREQ(since, "1999-08-24");
  EXPECT_STREQ(seen, "1999-08-24 13:05:09.250000");
  EXPECT_STREQ(opens, "08:30:00.000000");
  EXPECT_EQ(active, 1);

  ASSERT_EQ(qeFetchNext(s), 0);
  EXPECT_STREQ(name, "O'Hara");
  ASSERT_EQ(qeFetchNext(s), 0);  // the row of nulls
  // Null values set their cells to QE_LEN_NULL, while the id's cell keeps 4.
  for (int c = 1; c < 7; ++c) EXPECT_EQ(cells[c], QE_LEN_NULL) << c;
  EXPECT_EQ(cells[0], 4);
  ASSERT_EQ(qeFetchNext(s), 0);  // a name longer than the buffer
  // The 11-byte buffer holds 10 characters and the terminator, and its cell says QE_LEN_TRUNCATED.
  EXPECT_EQ(cells[1], QE_LEN_TRUNCATED);
  EXPECT_STREQ(name, "A name tha");
  ASSERT_EQ(qeFetchNext(s), 0);
  EXPECT_NE(qeFetchNext(s), 0);
  // After the fifth row the next fetch fails with QE_END_OF_DATA.
  EXPECT_EQ(qeErr(), QE_END_OF_DATA);
  qeEndSQL(s);
}

TEST_F(QeLayer, SmallBuffersAreNeverOverrun) {
  // A two-byte buffer for a double and a 32-bit integer, as for unused sort columns.
  QEHANDLE s = Exec("select balance, id, name from customers where id = 1");
  // The 0xAA fill marks bytes that were not written. Two bytes for an 8-byte double and a 4-byte
  // integer, and one byte for text, all report QE_LEN_TRUNCATED. The text buffer gets only its
  // terminator.
  std::vector<unsigned char> a(2, 0xAA), b(2, 0xAA), c(1, 0xAA);
  int32_t la = 2, lb = 2, lc = 1;
  ASSERT_EQ(qeBindCol(s, 1, a.data(), &la), 0);
  ASSERT_EQ(qeBindCol(s, 2, b.data(), &lb), 0);
  ASSERT_EQ(qeBindCol(s, 3, c.data(), &lc), 0);
  ASSERT_EQ(qeFetchNext(s), 0);
  EXPECT_EQ(la, QE_LEN_TRUNCATED);
  EXPECT_EQ(lb, QE_LEN_TRUNCATED);
  EXPECT_EQ(lc, QE_LEN_TRUNCATED);
  EXPECT_EQ(c[0], 0);
  qeEndSQL(s);
  int32_t bad = -5;
  s = Exec("select id from customers");
  // Binding fails with a negative length or a null buffer.
  EXPECT_NE(qeBindCol(s, 1, a.data(), &bad), 0);
  EXPECT_NE(qeBindCol(s, 1, nullptr, &la), 0);
  qeEndSQL(s);
}

// Program text is the driver's own UTF-8: a statement reaches the database
// as typed, and every script comes back whole, read ahead (every column
// bound) or a row at a time; a buffer too small for a value cuts it between
// characters, never past its end.
TEST_F(QeLayer, TextCrossesAsTypedInEveryScript) {
  bool made = false;
  // Builds the world table through sqlite3 and takes sqlite3's own joined answer as the expected
  // text. The ", id" pass adds a column that is never bound. The trailing newline matches the line
  // end in sqlite3's output.
  ASSERT_TRUE((odbc_test::RunSqliteSql(odbc_test::WorldTableSql(), &made), made));
  const std::string from = std::string(" from \"") + odbc_test::kWorldTable + "\"";
  const std::string ownAnswer = odbc_test::RunSqliteSql(
      "select group_concat(name || '|' || code, ';') from (select *" + from + " where city = '\xC5\x81\xC3\xB3" "d\xC5\xBA' order by id);");
  for (const char* spare : {"", ", id"}) {
    QEHANDLE s = Exec(("select name, code" + std::string(spare) + from + " where city = '\xC5\x81\xC3\xB3" "d\xC5\xBA' order by id").c_str());
    // Sized for up to four bytes per character: 40 characters for name and 4 for code, each plus
    // the terminator.
    char name[4 * 40 + 1], code[4 * 4 + 1];
    int32_t cells[2] = {sizeof name, sizeof code};
    ASSERT_EQ(qeBindCol(s, 1, name, &cells[0]), 0);
    ASSERT_EQ(qeBindCol(s, 2, code, &cells[1]), 0);
    std::string got;
    while (qeFetchNext(s) == 0) got += std::string(got.empty() ? "" : ";") + name + "|" + code;
    EXPECT_EQ(got + "\n", ownAnswer) << spare;
    qeEndSQL(s);
  }
  char columnName[QE_COLNAME_MAX];
  QEHANDLE s = Exec(("select *" + from).c_str());
  ASSERT_EQ(qeColNameBuf(s, columnName, 2), 0);
  EXPECT_STREQ(columnName, odbc_test::kWorldAmount);
  qeEndSQL(s);
  // A varchar(4) of four emoji keeps four; smaller buffers cut between them.
  for (int32_t size : {17, 16, 9, 4}) {
    s = Exec(("select code" + from + " where id = 9").c_str());
    char small[18];
    std::memset(small, 'x', sizeof small);
    int32_t cell = size;
    ASSERT_EQ(qeBindCol(s, 1, small, &cell), 0);
    ASSERT_EQ(qeFetchNext(s), 0) << qeErrMsg();
    // Worked example: whole = (size-1)/4*4, so 17 keeps 16 bytes with cell 16, 16 keeps 12, 9
    // keeps 8 and 4 keeps 0. In each case the byte at small[size] is still 'x'.
    const size_t whole = static_cast<size_t>(size - 1) / 4 * 4;
    EXPECT_EQ(std::string(small), std::string("\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82\xF0\x9F\x98\x83").substr(0, whole)) << size;
    EXPECT_EQ(cell, size == 17 ? 16 : QE_LEN_TRUNCATED) << size;
    EXPECT_EQ(small[size], 'x') << size;
    qeEndSQL(s);
  }
}

TEST_F(QeLayer, PackedDecimals) {
  unsigned char buf[8];
  // "-123.45" at precision 5 and scale 2 packs into the three bytes checked and reads back
  // exactly.
  ASSERT_TRUE(qePackDecimal("-123.45", 5, 2, buf, sizeof buf));
  EXPECT_EQ(buf[0], 0xD1);
  EXPECT_EQ(buf[1], 0x23);
  EXPECT_EQ(buf[2], 0x45);
  EXPECT_DOUBLE_EQ(qeDecimalToDouble(buf, 5, 2), -123.45);
  // Rounding at the scale: "0.005" reads back as 0.01, and "99.995" becomes 100.00, which still
  // fits five digits.
  ASSERT_TRUE(qePackDecimal("0.005", 4, 2, buf, sizeof buf));
  EXPECT_DOUBLE_EQ(qeDecimalToDouble(buf, 4, 2), 0.01);
  ASSERT_TRUE(qePackDecimal("99.995", 5, 2, buf, sizeof buf));
  EXPECT_DOUBLE_EQ(qeDecimalToDouble(buf, 5, 2), 100.0);
  EXPECT_FALSE(qePackDecimal("1000.00", 5, 2, buf, sizeof buf));  // needs six digits
  EXPECT_FALSE(qePackDecimal("12x", 5, 2, buf, sizeof buf));
  EXPECT_FALSE(qePackDecimal("1", 5, 2, buf, 2));  // buffer too small
  EXPECT_FALSE(qePackDecimal("", 5, 2, buf, sizeof buf));
  // Helpers that widen int32, int16 and float values to double.
  int32_t i = -7;
  int16_t h = 300;
  float f = 2.5f;
  EXPECT_EQ(qeLongToDouble(&i), -7.0);
  EXPECT_EQ(qeIntToDouble(&h), 300.0);
  EXPECT_EQ(qeFloatToDouble(&f), 2.5);
}

TEST_F(QeLayer, ListsLimitsRandomRowsAndErrors) {
  // Column 3 of the table list holds the table names; both the table and the view name must
  // appear.
  QEHANDLE t = qeTables(conn, "%", "%", "%", 0x13);
  ASSERT_NE(t, 0) << qeErrMsg();
  std::vector<std::string> names;
  while (qeFetchNext(t) == 0) names.push_back(qeValMultiChar(t, 3, 3, "", "", ""));
  EXPECT_EQ(qeErr(), QE_END_OF_DATA);
  EXPECT_NE(std::find(names.begin(), names.end(), "customers"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "big_orders"), names.end());
  qeEndSQL(t);

  // The DSN must appear exactly once in the source list.
  QEHANDLE src = qeSources(1);
  ASSERT_NE(src, 0);
  int found = 0;
  char dsn[33];
  while (qeFetchNext(src) == 0) {
    qeValCharBuf(src, dsn, 1, "", sizeof dsn);
    found += std::strcmp(dsn, odbc_test::kSqliteDsn) == 0;
  }
  EXPECT_EQ(found, 1);  // the user's and the system's file are the same file here
  qeEndSQL(src);

  // A row limit of 2 stops fetching after two rows. It is reset to 0 before the next steps.
  ASSERT_EQ(qeSetMaxRows(conn, 2), 0);
  QEHANDLE s = Exec("select id from customers order by id");
  int n = 0;
  while (qeFetchNext(s) == 0) ++n;
  EXPECT_EQ(n, 2);
  qeEndSQL(s);
  qeSetMaxRows(conn, 0);

  // Random rows on a forward-only result and on a scrollable one.
  for (long options : {0L, 2L}) {
    qeSetSelectOptions(conn, options);
    s = Exec("select id from customers order by id");
    int32_t id = 0, cell = 4;
    ASSERT_EQ(qeBindCol(s, 1, &id, &cell), 0);
    // In both modes the fetch goes forward to row 4 and then back to row 2. Row 99 is past the end
    // and fails.
    ASSERT_EQ(qeFetchRandom(s, 4), 0) << options;
    EXPECT_EQ(id, 4);
    ASSERT_EQ(qeFetchRandom(s, 2), 0) << options;
    EXPECT_EQ(id, 2);
    EXPECT_NE(qeFetchRandom(s, 99), 0);
    qeEndSQL(s);
  }
  qeSetSelectOptions(conn, 0);

  // Kept text runs again with an empty text.
  ASSERT_EQ(qeSetSQL(conn, "select count(*) from orders"), 0);
  s = qeExecSQL(conn, "");
  ASSERT_NE(s, 0);
  EXPECT_STREQ(qeValMultiChar(s, 1, -1, "", "", ","), "");  // before the first fetch
  ASSERT_EQ(qeFetchNext(s), 0);
  EXPECT_STREQ(qeValMultiChar(s, 1, -1, "", "", ","), "3");
  qeEndSQL(s);

  // A failing exec returns handle 0, sets QE_ERROR and gives a message naming the table.
  EXPECT_EQ(qeExecSQL(conn, "select * from no_such_table"), 0);
  EXPECT_EQ(qeErr(), QE_ERROR);
  EXPECT_NE(std::string(qeErrMsg()).find("no_such_table"), std::string::npos);
  // The 2000-character name gives a long message. qeErrMsgBuf writes a terminated text shorter
  // than QE_ERRMSG_MAX and never touches byte QE_ERRMSG_MAX.
  std::string longName(2000, 'x');
  EXPECT_EQ(qeExecSQL(conn, ("select * from " + longName).c_str()), 0);
  char msg[QE_ERRMSG_MAX + 64];
  std::memset(msg, 0x5A, sizeof msg);
  int len = qeErrMsgBuf(msg);
  EXPECT_LT(len, QE_ERRMSG_MAX);
  EXPECT_EQ(msg[len], '\0');
  EXPECT_EQ(static_cast<unsigned char>(msg[QE_ERRMSG_MAX]), 0x5A);

  std::string trace = odbc_test::Dir() + "/trace.txt";
  // The statement run while tracing must appear in the file as "qeExecSQL". Tracing into a folder
  // that does not exist fails.
  ASSERT_EQ(qeSetTraceOptions(3), 0);
  ASSERT_EQ(qeTraceOn(trace.c_str()), 0);
  qeEndSQL(Exec("select 1"));
  ASSERT_EQ(qeTraceOff(), 0);
  std::ifstream in(trace);
  std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(traced.find("qeExecSQL"), std::string::npos);
  EXPECT_NE(qeTraceOn((odbc_test::Dir() + "/no/such/folder/t.txt").c_str()), 0);

  // 9999 was never issued as a handle: a fetch on it gives QE_BAD_HANDLE and an exec gives 0. An
  // unknown DSN connects to 0 with an error code and a message.
  EXPECT_EQ(qeFetchNext(9999), QE_BAD_HANDLE);
  EXPECT_EQ(qeExecSQL(9999, "select 1"), 0);
  EXPECT_EQ(qeConnect("DSN=vt_no_such_source"), 0);
  EXPECT_NE(qeErr(), 0);
  EXPECT_STRNE(qeErrMsg(), "");
}
