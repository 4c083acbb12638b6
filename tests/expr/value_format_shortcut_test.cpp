// FormatFieldValue's shortcuts (the usual numbers written straight into the
// buffer, the date of the call before kept, texts copied eight bytes at a
// time) against its general path, over
// random values, fields, output modes and regional settings: every case must
// give the same characters, suffix and length.
#include "expr/value_format.h"

#include "expr/calendar.h"
#include "expr/value_helpers.h"
#include "core/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

// An xorshift generator over 64 bits of state. A zero state would stay zero at every step, so each
// test seeds it with a nonzero constant, and the same seed gives the same run of cases every time.
struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Draws from 0 to n - 1 by remainder, so n must be positive. The small bias toward low results
  // does not matter when picking cases.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

// Picks one of ten families, so everyday amounts, half-way points, edges, specials and arbitrary
// bit patterns all turn up in one run.
double RandomNumber(Random& r) {
  const uint64_t bits = r.Next();
  switch (r.Below(10)) {
    case 0:  // an amount in cents
      // The remainder runs from 0 to 20,000,000,000. Less ten billion and divided by 100, this
      // gives -100,000,000.00 to 100,000,000.00 in steps of one cent.
      return static_cast<double>(static_cast<int64_t>(bits % 20000000001ull) - 10000000000) / 100.0;
    case 1:  // a count
      return static_cast<double>(static_cast<int64_t>(bits % 20000001ull) - 10000000);
    case 2: {  // a few units of the last place from a half-way point
      // An integer below 10^9 plus one half, scaled by 10^0 to 10^-9, lies half-way between two
      // values of its last place: 12345.5 / 100 = 123.455.
      double v = (static_cast<double>(bits % 1000000000ull) + 0.5) / std::pow(10.0, r.Below(10));
      // k runs from -4 to 4 and steps toward zero. The value moves |k| representable doubles away
      // from zero when k > 0, toward zero when k < 0, and stays put when k = 0.
      for (int k = r.Below(9) - 4; k != 0; k += k > 0 ? -1 : 1) v = std::nextafter(v, k > 0 ? HUGE_VAL : 0.0);
      return (bits >> 63) ? -v : v;
    }
    case 3:  // any size
      // bits >> 11 is a 53-bit integer, and the exponent from -110 to 19 scales it from about
      // 2^-110 up to below 2^72. The low bit, which the shift dropped, picks the sign.
      return std::ldexp(static_cast<double>(bits >> 11), r.Below(130) - 110) * ((bits & 1) ? -1 : 1);
    case 4:  // about the thousandth where the shortcut stops
      // Magnitudes from 0 to 0.0099999 in steps of 1e-7.
      return static_cast<double>(bits % 100000ull) / 1e7 * ((bits & 1) ? -1 : 1);
    case 5: {
      const double edges[] = {0.0, -0.0, 0.5, -0.5, 9.995, 999.9999999, 0.005, 1e15, 8.9e15, 9.1e15, 1e40, 2e40,
                              1e100, 1e-100, 123456789.125, -0.004};
      // The draw below 16 matches the sixteen entries of the array.
      return edges[r.Below(16)];
    }
    case 6: {
      // The null number is kept apart from infinities and NaN. The other tests show it formats as
      // an empty text, where the others give stars.
      const double specials[] = {GetNullNumber(), GetPositiveInfinity(), -GetPositiveInfinity(), std::nan("")};
      return specials[r.Below(4)];
    }
    case 7: {  // just under and over powers of ten
      const double p = std::pow(10.0, r.Below(16));
      // p runs from 10^0 to 10^15, and bits % 3 subtracts zero, one or two steps of 10^0 to 10^-9.
      // For example, p = 1000 with a step of 10^-2 taken twice gives 999.98.
      return p - std::pow(10.0, -r.Below(10)) * (bits % 3);
    }
    case 8: {  // any finite double
      double v;
      std::memcpy(&v, &bits, sizeof v);
      // Infinities and NaNs from the raw bits are replaced by 1.0, so this family stays finite;
      // the specials come from case 6 alone.
      return std::isfinite(v) ? v : 1.0;
    }
    default:  // a share, as percent fields hold
      // -1.0000 to 1.0000 in steps of 0.0001.
      return static_cast<double>(static_cast<int64_t>(bits % 20001ull) - 10000) / 10000.0;
  }
}

// Builds the settings for one case: the defaults, one of two consistent regional sets, or
// arbitrary separators and currencies. A negative currency form, the width limit and a pad
// character are then drawn for any of them.
FormatSettings RandomSettings(Random& r) {
  FormatSettings doc;
  switch (r.Below(4)) {
    case 0:
      break;  // the defaults
    case 1:
      // Decimal comma, thousands point and the currency written after the number.
      doc.intl.sDecimal = ',';
      doc.intl.sThousand = '.';
      std::strcpy(doc.intl.sCurrency, " €");
      doc.intl.currencyBefore = 0;
      break;
    case 2:
      doc.intl.sDecimal = '.';
      doc.intl.sThousand = '\'';
      std::strcpy(doc.intl.sCurrency, "SFr. ");
      break;
    // The separators may be a NUL, a digit, a blank or a lone 0xB7 byte. Both paths must handle
    // them identically even when the resulting text is ambiguous.
    default: {  // what a hand-edited settings file may hold
      const char decimals[] = {'\0', '*', '5', '0', ' ', '\xB7', '.'};
      const char thousands[] = {'\0', ' ', '9', '*', '\xB7', ','};
      const char* currencies[] = {"", "kr", " £", "$$$$$$$$$$$$$$$", "·", "₽", "zł"};
      doc.intl.sDecimal = decimals[r.Below(7)];
      doc.intl.sThousand = thousands[r.Below(6)];
      std::strcpy(doc.intl.sCurrency, currencies[r.Below(7)]);
      doc.intl.currencyBefore = r.Below(2);
      break;
    }
  }
  // Forms 0 to 16, plus 99, which matches no form; the other tests show that unknown forms keep
  // the sign in front.
  const int forms[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 99};
  doc.intl.iNegCurr = static_cast<uint8_t>(forms[r.Below(18)]);
  // One case in eight lifts the width limit.
  doc.noWidthLimit = r.Below(8) == 0;
  // 183 is listed three times, so three draws in ten pick it. The rest are separator-like
  // characters and one value above a single byte.
  const uint32_t pads[] = {183, 183, 183, '0', ',', '.', '-', '$', '(', 0x20AC};
  doc.padChar = pads[r.Below(10)];
  return doc;
}

// Formats with both paths and compares all that a caller can read.
void ExpectSame(const FormatSettings& doc, const FieldDef& f, const void* value, Random& r, const std::string& what) {
  // Report mode is listed twice, so half the cases format for a report and the rest split between
  // plain and fitted text.
  const int modes[] = {kOutputReport, kOutputReport, kOutputText, kOutputTextFitted};
  const int mode = modes[r.Below(4)];
  // One case in three passes -1 as the position, the others 300.
  const int position = r.Below(3) == 0 ? -1 : 300;
  // Three cases in four ask for a suffix; the rest pass nullptr to both paths.
  const bool withSuffix = r.Below(4) != 0;
  char fast[600], general[600], fastSuffix[64], generalSuffix[64];
  // Both buffers start with the same filler, so a byte written by one path and left untouched by
  // the other shows up as a difference.
  std::memset(fast, 'x', sizeof fast);
  std::memset(general, 'x', sizeof general);
  const int n = FormatFieldValue(doc, &f, fast, value, position, mode, withSuffix ? fastSuffix : nullptr);
  const int m = FormatFieldValueGeneral(doc, &f, general, value, position, mode, withSuffix ? generalSuffix : nullptr);
  ASSERT_EQ(n, m) << what;
  // Compares n + 1 bytes with explicit lengths. The terminator is included, and the report-mode
  // prefix holds zero bytes, where a C-string comparison would stop early.
  ASSERT_EQ(std::string(fast, static_cast<size_t>(n) + 1), std::string(general, static_cast<size_t>(m) + 1)) << what;
  if (withSuffix) {
    ASSERT_STREQ(fastSuffix, generalSuffix) << what;
  }
}

TEST(FormatShortcuts, NumbersMatchTheGeneralPath) {
  Random r{0x2545F4914F6CDD1Dull};
  // A fixed seed and 60,000 cases. A failure prints the value, style, width and decimals.
  for (int i = 0; i < 60000; ++i) {
    const FormatSettings doc = RandomSettings(r);
    FieldDef f;
    f.flags = kFieldNumeric;
    // The low four bits take any of 16 styles. 0x100 and 0x200 are each set in one case in four,
    // and bits 12-13 take 0 to 3.
    f.formatCode = static_cast<uint32_t>(r.Below(16)) | (r.Below(4) == 0 ? 0x100u : 0) |
                   (r.Below(4) == 0 ? 0x200u : 0) | (static_cast<uint32_t>(r.Below(4)) << 12);
    const uint32_t wideWidths[] = {0, 254, 255, 300, 0xFFFFFFFFu};
    // Most widths run 0 to 20. One in eight comes from the list of large values, which reaches the
    // largest uint32_t.
    f.displayWidth = r.Below(8) == 0 ? wideWidths[r.Below(5)] : static_cast<uint32_t>(r.Below(21));
    const uint8_t wideDecimals[] = {10, 12, 20, 254, 255};
    f.displayDecimals = r.Below(10) == 0 ? wideDecimals[r.Below(5)] : static_cast<uint8_t>(r.Below(7));
    // One case in ten makes the decimals equal to the width, capped to fit the uint8_t: a width of
    // 300 gives 255.
    if (r.Below(10) == 0) f.displayDecimals = static_cast<uint8_t>(std::min<uint32_t>(f.displayWidth, 255));
    // Both statuses are set alike, so a case does not depend on which of the two is checked
    // against the value pointer.
    f.valueStatus = f.previousStatus = r.Below(20) == 0 ? 1 : 0;
    const double x = RandomNumber(r);
    ExpectSame(doc, f, &x, r,
               "value " + std::to_string(x) + " style " + std::to_string(f.formatCode) + " width " +
                   std::to_string(f.displayWidth) + " decimals " + std::to_string(f.displayDecimals));
  }
}

TEST(FormatShortcuts, RepeatedDatesFollowStyleAndPicture) {
  Random r{0x9E3779B97F4A7C15ull};
  const char* pictures[] = {"M/D/Y", "dd.MM.yyyy", "MMMM d, yyyy", "dddd, d. MMMM yyyy", "yy'x'MM", "d/M/yy",
                            "'on' ddd MMM \"d\" d", "MM-dd", "MM-dd-yyyy", "d/M/yyyy"};
  const uint32_t styles[] = {0x9000, 0xA000, 0xA000, 0xA000, 1, 4, 5, 6, 7, 8, 9, 10, 11, 0x1000,
                             0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000};
  // One document whose pictures and pad character change in place, as a
  // settings change would change them between two lines.
  FormatSettings doc;
  // The day survives from one iteration to the next, so the next call may see the same day as the
  // call before.
  uint32_t day = 144599;
  for (int i = 0; i < 30000; ++i) {
    // The pictures are rewritten in place, so the text kept for a day must be rebuilt whenever the
    // picture it came from changes.
    if (r.Below(20) == 0) std::strcpy(doc.intl.sShortDate, pictures[r.Below(10)]);
    if (r.Below(40) == 0) std::strcpy(doc.intl.sLongDate, pictures[r.Below(10)]);
    if (r.Below(30) == 0) {
      const uint32_t pads[] = {183, '/', '.', '0', '9'};
      doc.padChar = pads[r.Below(5)];
    }
    // Only one iteration in three picks a new day. Most calls repeat the previous day, while the
    // style, pad or pictures may have changed in between.
    if (r.Below(3) == 0) {
      const uint32_t specials[] = {EmptyDate, InvalidDate, 0, static_cast<uint32_t>(kLastDay),
                                   static_cast<uint32_t>(kLastDay) + 1, 400000, 0x80000010u, 0x800001FEu};
      // A quarter of the new days are specials: the empty and invalid dates, the last day and one
      // past it, a far day, and two values with the top bit set. The rest run from 0 to kLastDay.
      day = r.Below(4) == 0 ? specials[r.Below(8)] : static_cast<uint32_t>(r.Below(kLastDay + 1));
    }
    FieldDef f;
    // One case in five is a date-time field, which also formats the time stored after the day.
    f.flags = r.Below(5) == 0 ? kFieldDateTime : kFieldDate;
    // 0xA000 appears three times among the styles. 0x10 is set half the time, and bits 8-9 take 0
    // to 3.
    f.formatCode = styles[r.Below(21)] | (r.Below(2) ? 0x10u : 0) | (static_cast<uint32_t>(r.Below(4)) << 8);
    f.timeFormat = 0x30 | 5;
    f.valueStatus = f.previousStatus = r.Below(20) == 0 ? 1 : 0;
    // Twelve bytes: the day in the first four, then the time as a double count of microseconds.
    // 13.5 * 3600e6 is 13:30.
    uint8_t value[12];
    const double t = 13.5 * 3600e6;
    std::memcpy(value, &day, 4);
    std::memcpy(value + 4, &t, 8);
    ExpectSame(doc, f, value, r,
               "day " + std::to_string(day) + " style " + std::to_string(f.formatCode) + " picture " +
                   doc.intl.sShortDate);
  }
}

TEST(FormatShortcuts, TextsMatchTheGeneralPath) {
  Random r{0xD1B54A32D192ED03ull};
  // UTF-8 characters among them: the pad U+00B7, ze (whose last byte is
  // 0xB7), a stray byte.
  const char* pieces[] = {"a", "b", " ", " ", "\n", "\x1B", "·", "0", "é", "z", "з", "東", "\xB7"};
  for (int i = 0; i < 20000; ++i) {
    FormatSettings doc = RandomSettings(r);
    // One text in four has up to 299 pieces, the rest fewer than 24. Pieces can be several bytes
    // long, so the byte length can be larger than the count.
    const size_t length = static_cast<size_t>(r.Below(4) == 0 ? r.Below(300) : r.Below(24));
    std::string text;
    // Five draws in six add a q; the sixth takes a piece, which may be a blank, a control byte or
    // a multibyte character.
    for (size_t k = 0; k < length; ++k) text += r.Below(6) == 0 ? pieces[r.Below(13)] : "q";
    FieldDef f;
    // One case in eight is logical; of the rest, one in eight is a memo and the others are plain
    // text.
    f.flags = r.Below(8) == 0 ? kFieldLogical : r.Below(8) == 0 ? kFieldMemo : 0;
    f.flags2 = r.Below(2) ? 2 : 0;
    f.formatCode = static_cast<uint32_t>(r.Below(5)) << 4;
    // One width in six is the largest uint32_t; the rest run 0 to 39.
    f.displayWidth = r.Below(6) == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(r.Below(40));
    f.valueStatus = f.previousStatus = r.Below(20) == 0 ? 1 : 0;
    if (f.flags & kFieldLogical) {
      // doc is a fresh copy on each iteration, so the false text changed here, sometimes with a
      // line feed and a trailing blank, belongs to this case only.
      std::strcpy(doc.logF, r.Below(10) == 0 ? "Nein\n " : "F");
      const uint8_t logical = static_cast<uint8_t>(r.Below(2));
      ExpectSame(doc, f, &logical, r, "logical");
    } else {
      ExpectSame(doc, f, text.c_str(), r, "text " + text);
    }
  }
}

// The kept date belongs to the thread that formatted it: two threads with
// pictures of their own, formatting the same day, each get their own text.
TEST(FormatShortcuts, KeptDateIsEachThreadsOwn) {
  // Formats one day 2000 times with one picture. It keeps the first text and clears *same if any
  // later text differs from it.
  auto run = [](const char* picture, std::string* first, bool* same) {
    FormatSettings doc;
    std::strcpy(doc.intl.sShortDate, picture);
    FieldDef f;
    f.flags = kFieldDate;
    f.formatCode = 0xA000;
    uint32_t day = 144599;
    char buf[600];
    *same = true;
    for (int i = 0; i < 2000; ++i) {
      FormatFieldValue(doc, &f, buf, &day, -1, kOutputText, nullptr);
      if (i == 0) *first = buf;
      else if (*first != buf) *same = false;
    }
  };
  std::string a, b;
  bool sameA = false, sameB = false;
  // The two threads run at the same time with different pictures for the same day. Each must keep
  // getting its own text, not the text last kept by the other thread.
  std::thread ta(run, "M/D/Y", &a, &sameA);
  std::thread tb(run, "yyyy-MM-dd", &b, &sameB);
  ta.join();
  tb.join();
  EXPECT_TRUE(sameA);
  EXPECT_TRUE(sameB);
  EXPECT_NE(a, b);
  // The yyyy-MM-dd picture gives ten characters for any four-digit year; the M/D/Y text only has
  // to differ from it.
  EXPECT_EQ(b.size(), 10u);
}

}  // namespace
