/*
 * Checks the date and time text readers against regional settings. GetDateOrder derives the field
 * order and separator from the short-date picture, and ParseDateText, ParseWorkDate, ReadTimeText
 * and ParseDateTimeLiteral then read text in that order. Dates are compared with day numbers built
 * through YMDToJulian, and times with microsecond counts, so both helpers below must match the
 * readers' units. Settings change in place within a test, so each GetDateOrder call has to follow
 * the picture it is meant to read.
 */
#include "expr/date_text.h"
#include "foundation/intl_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Default settings with the order derived; the tests below read month first with them.
DateSettings Mdy() {
  DateSettings s;
  GetDateOrder(s);
  return s;
}

// Builds each expected day number through YMDToJulian, which must return 0, so no test compares
// against a hand-written number.
uint32_t Day(int y, int m, int d) {
  DateParts p;
  p.year = y;
  p.month = static_cast<uint8_t>(m);
  p.day = static_cast<uint8_t>(d);
  DayNumber n = 0;
  EXPECT_EQ(YMDToJulian(p, n), 0);
  return static_cast<uint32_t>(n);
}

// Microseconds since midnight: 10:30 gives (10*60+30)*60 = 37800 seconds, times 1e6 = 37800000000,
// the value ReadTimeText returns for "10:30".
double Hms(int h, int m, int s) { return ((h * 60.0 + m) * 60 + s) * 1e6; }

}  // namespace

TEST(DateText, OrderFromThePicture) {
  DateSettings s;
  // The picture's letters are read in either case and in any count, as "M/D/Y" and "mm yy dd"
  // show; the character between them sets the separator, a blank for "mm yy dd". The empty picture
  // yields "mdy" but leaves the '-' from the picture before it.
  std::string pics[] = {"dd.MM.yyyy", "yyyy-MM-dd", "", "M/D/Y", "d/y/m", "y.d.m", "mm yy dd"};
  const char* orders[] = {"dmy", "ymd", "mdy", "mdy", "dym", "ydm", "myd"};
  const char seps[] = {'.', '-', '-', '/', '/', '.', ' '};
  for (int i = 0; i < 7; ++i) {
    std::snprintf(s.shortDate, sizeof s.shortDate, "%s", pics[i].c_str());
    GetDateOrder(s);
    EXPECT_EQ(std::string(s.dateOrder, 3), orders[i]) << pics[i];
    EXPECT_EQ(s.dateSeparator, seps[i]) << pics[i];  // empty keeps the previous one
  }
  // Five characters and the terminator; the order is written with '/' even though the separator
  // here is '.'.
  char text[6];
  std::snprintf(s.shortDate, sizeof s.shortDate, "dd.MM.yyyy");
  FormatDateOrder(s, text);
  EXPECT_STREQ(text, "d/m/y");
}

TEST(DateText, DigitGroups) {
  int32_t v = 0;
  // Returns 0 on success and 1 on failure; blanks around the digits are allowed, but a blank
  // between them or an all-blank group is not.
  EXPECT_EQ(ParseDigitGroup(" 12 ", 4, v, false), 0);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(ParseDigitGroup("1 2", 3, v, false), 1);
  EXPECT_EQ(ParseDigitGroup("  ", 2, v, false), 1);
  EXPECT_EQ(ParseDigitGroup("*", 2, v, false), 1);
  // With wildcards allowed, '*' stores -2 and '@' stores -1, each standing alone among blanks; a
  // digit beside a wildcard, or two wildcards, fail.
  EXPECT_EQ(ParseDigitGroup(" *", 2, v, true), 0);
  EXPECT_EQ(v, -2);
  EXPECT_EQ(ParseDigitGroup("@ ", 2, v, true), 0);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(ParseDigitGroup("1*", 2, v, true), 1);
  EXPECT_EQ(ParseDigitGroup("**", 2, v, true), 1);
  EXPECT_EQ(ParseDigitGroup("123", 2, v, false), 0);  // only width characters are read
  EXPECT_EQ(v, 12);
}

TEST(DateText, PlainDatesInTheRegionalOrder) {
  DateSettings s = Mdy();
  // Short years land in the 1900s ("99" to 1999, "5" to 1905, "00" to 1900); '-' and blank
  // separate as well as '/', and year digits beyond four are left unread.
  EXPECT_EQ(ParseDateText(s, "12/31/1999"), Day(1999, 12, 31));
  EXPECT_EQ(ParseDateText(s, "12-31-99"), Day(1999, 12, 31));
  EXPECT_EQ(ParseDateText(s, " 1/ 2/5"), Day(1905, 1, 2));
  EXPECT_EQ(ParseDateText(s, "1/1/00"), Day(1900, 1, 1));
  EXPECT_EQ(ParseDateText(s, "12/31/19999"), Day(1999, 12, 31));
  EXPECT_EQ(ParseDateText(s, "12 31 1999"), Day(1999, 12, 31));
  // Each failure gives InvalidDate: a day past the month's end, a missing year, a three-digit
  // month, or a year as early as 1599.
  EXPECT_EQ(ParseDateText(s, "2/30/1999"), InvalidDate);
  EXPECT_EQ(ParseDateText(s, "12/31"), InvalidDate);
  EXPECT_EQ(ParseDateText(s, "123/1/1999"), InvalidDate);
  EXPECT_EQ(ParseDateText(s, "1/1/1599"), InvalidDate);
  // An empty or all-blank text gives EmptyDate, which is distinct from InvalidDate.
  EXPECT_EQ(ParseDateText(s, ""), EmptyDate);
  EXPECT_EQ(ParseDateText(s, "   "), EmptyDate);
  // The pad character reads as a blank.
  std::string padded = "12/31/·99";
  EXPECT_EQ(ParseDateText(s, padded.c_str()), Day(1999, 12, 31));

  std::snprintf(s.shortDate, sizeof s.shortDate, "dd.MM.yyyy");
  GetDateOrder(s);
  // After switching to day-month-year, the other accepted separators still read.
  EXPECT_EQ(ParseDateText(s, "31.12.1999"), Day(1999, 12, 31));
  EXPECT_EQ(ParseDateText(s, "31-12-1999"), Day(1999, 12, 31));
  std::snprintf(s.shortDate, sizeof s.shortDate, "yyyy-MM-dd");
  GetDateOrder(s);
  // Year first, and 2000 as a leap year accepts 29 February.
  EXPECT_EQ(ParseDateText(s, "2000-02-29"), Day(2000, 2, 29));
}

TEST(DateText, WildcardPatterns) {
  DateSettings s = Mdy();
  // A wildcard in a field yields a pattern value instead of a day number, and IsDatePattern tells
  // the two apart.
  uint32_t v = ParseDateText(s, "12/*/1999");
  EXPECT_EQ(v, 0x818F0CFEu);
  EXPECT_TRUE(IsDatePattern(v));
  EXPECT_EQ(ParseDateText(s, "@/1/*"), 0xFFFEFF01u);
  EXPECT_TRUE(IsDatePattern(ParseDateText(s, "*/*/99")));
  // The other fields of a pattern are still checked: a digit mixed with '*', month 13 and year
  // 1500 all fail.
  EXPECT_EQ(ParseDateText(s, "1*/1/1999"), InvalidDate);
  EXPECT_EQ(ParseDateText(s, "13/*/1999"), InvalidDate);
  EXPECT_EQ(ParseDateText(s, "12/*/1500"), InvalidDate);
}

TEST(DateText, WorkFormChecks) {
  uint32_t v = 0;
  // The work form is eight fixed characters, month, day and four-digit year; eight blanks give
  // EmptyDate, and a four-character text fails with 1.
  EXPECT_EQ(ParseWorkDate("        ", v), 0);
  EXPECT_EQ(v, EmptyDate);
  EXPECT_EQ(ParseWorkDate("12311999", v), 0);
  EXPECT_EQ(v, Day(1999, 12, 31));
  EXPECT_EQ(ParseWorkDate("1231", v), 1);
  // CheckWorkDate gives -1 for blanks and for a wildcard day, and 0 for month 13 or a non-digit; a
  // day that doesn't exist in its month gives neither.
  EXPECT_EQ(CheckWorkDate("        "), -1);
  EXPECT_EQ(CheckWorkDate("02301999"), 1390);
  EXPECT_EQ(CheckWorkDate("13011999"), 0);
  EXPECT_EQ(CheckWorkDate("12 *1999"), -1);
  EXPECT_EQ(CheckWorkDate("1x011999"), 0);
}

TEST(DateText, TimeText) {
  DateSettings s = Mdy();
  const double inf = INFINITY;
  // Results are microseconds since midnight, and INFINITY on failure. "2:05:09pm" is
  // (14*60+5)*60+9 = 50709 seconds; 12am is midnight and 12pm is noon.
  EXPECT_EQ(ReadTimeText(s, "10:30", 0), 37800000000.0);
  EXPECT_EQ(ReadTimeText(s, "2:05:09pm", 0), 50709000000.0);
  EXPECT_EQ(ReadTimeText(s, "12am", 0), 0.0);
  EXPECT_EQ(ReadTimeText(s, "12:00pm", 0), Hms(12, 0, 0));
  EXPECT_EQ(ReadTimeText(s, "10 a.m.", 0), inf);  // hours keep the blank
  EXPECT_EQ(ReadTimeText(s, "10a.m.", 0), Hms(10, 0, 0));
  // Hour 24, minute 75, a blank before the marker, four parts, a trailing separator, an unknown
  // marker and an overflowing number all fail.
  EXPECT_EQ(ReadTimeText(s, "24:00", 0), inf);
  EXPECT_EQ(ReadTimeText(s, "10:75", 0), inf);
  EXPECT_EQ(ReadTimeText(s, "2:05:09 pm", 0), inf);
  EXPECT_EQ(ReadTimeText(s, "1:2:3:4", 0), inf);
  EXPECT_EQ(ReadTimeText(s, "10:", 0), inf);
  EXPECT_EQ(ReadTimeText(s, "10xm", 0), inf);
  EXPECT_EQ(ReadTimeText(s, "99999999999999999999999", 0), inf);
  // With 1 as the last argument the result is in seconds and hours may pass 23: 90 hours is
  // 90*3600 = 324000.
  EXPECT_EQ(ReadTimeText(s, "90:00", 1), 324000.0);
  s.timeSeparator = '.';
  // The time separator comes from the settings, so '.' then divides hours and minutes.
  EXPECT_EQ(ReadTimeText(s, "10.30", 0), 37800000000.0);
  // A report's own afternoon marker counts only with the report flag.
  std::snprintf(s.afternoonMarker, sizeof s.afternoonMarker, "pmx");
  EXPECT_EQ(ReadTimeText(s, "2pmx", 0), inf);
  s.timeFlags |= 0x8000;
  EXPECT_EQ(ReadTimeText(s, "2pmx", 0), Hms(14, 0, 0));
}

TEST(DateText, LiteralsOfDatesAndTimes) {
  DateSettings s = Mdy();
  double t = 0;
  uint32_t d = 0;
  const uint32_t dec31 = Day(1999, 12, 31);
  // A return of 1 is a date alone, with kNullNumber as the time; 3 is a time alone, with EmptyDate
  // as the date; 2 is both; -1 is failure.
  EXPECT_EQ(ParseDateTimeLiteral(s, "12/31/1999", t, d), 1);
  EXPECT_EQ(d, dec31);
  EXPECT_EQ(t, kNullNumber);
  EXPECT_EQ(ParseDateTimeLiteral(s, "10:30pm", t, d), 3);
  EXPECT_EQ(t, Hms(22, 30, 0));
  EXPECT_EQ(d, EmptyDate);
  // Unlike ReadTimeText, this reader allows a blank before the marker. It refuses hour 13 with
  // "pm", digits with no separator before the marker, and a trailing blank.
  EXPECT_EQ(ParseDateTimeLiteral(s, "10:30 pm", t, d), 3);
  EXPECT_EQ(t, Hms(22, 30, 0));
  EXPECT_EQ(ParseDateTimeLiteral(s, "12:00 pm", t, d), 3);
  EXPECT_EQ(t, Hms(12, 0, 0));
  EXPECT_EQ(ParseDateTimeLiteral(s, "13:00 pm", t, d), -1);
  EXPECT_EQ(ParseDateTimeLiteral(s, "10pm", t, d), 3);
  EXPECT_EQ(t, Hms(22, 0, 0));
  EXPECT_EQ(ParseDateTimeLiteral(s, "1030pm", t, d), -1);
  EXPECT_EQ(ParseDateTimeLiteral(s, "10pm ", t, d), -1);

  // Date and time may come in either order, with or without a marker.
  for (const char* text : {"12/31/1999 10:30", "10:30 12/31/1999", "12/31/1999 10:30 pm", "10:30 pm 12/31/1999"}) {
    EXPECT_EQ(ParseDateTimeLiteral(s, text, t, d), 2) << text;
    EXPECT_EQ(d, dec31) << text;
  }
  ParseDateTimeLiteral(s, "12/31/1999 10:30 pm", t, d);
  EXPECT_EQ(t, Hms(22, 30, 0));
  ParseDateTimeLiteral(s, "10:30 pm 12/31/1999", t, d);
  EXPECT_EQ(t, Hms(10, 30, 0));

  // Blank-separated digits still read as a date, and the empty text reads as the empty date.
  EXPECT_EQ(ParseDateTimeLiteral(s, "12 31 1999", t, d), 1);
  EXPECT_EQ(d, dec31);
  EXPECT_EQ(ParseDateTimeLiteral(s, "", t, d), 1);
  EXPECT_EQ(d, EmptyDate);
  EXPECT_EQ(ParseDateTimeLiteral(s, "garbage", t, d), -1);
  // Long texts are read from a bounded copy.
  std::string longText(5000, '1');
  EXPECT_EQ(ParseDateTimeLiteral(s, longText.c_str(), t, d), -1);
}

TEST(DateText, TakesTheDocumentsRegionalSettings) {
  IntlSettings intl;
  std::snprintf(intl.sShortDate, sizeof intl.sShortDate, "dd.MM.yyyy");
  std::snprintf(intl.s1159, sizeof intl.s1159, "VM");
  intl.sTime = '.';
  DateSettings s;
  // Copies the picture and derives the order and separator from it, lowercases the morning marker
  // and takes the time separator, so ParseDateText then reads day first.
  ApplyIntlDateSettings(intl, s);
  EXPECT_EQ(std::string(s.dateOrder, 3), "dmy");
  EXPECT_EQ(s.dateSeparator, '.');
  EXPECT_STREQ(s.morningMarker, "vm");
  EXPECT_EQ(s.timeSeparator, '.');
  EXPECT_EQ(ParseDateText(s, "31.12.1999"), Day(1999, 12, 31));
}
