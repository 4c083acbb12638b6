/*
 * Checks the bounded wsprintf-style formatter, the bounded copy and append helpers, the
 * locale-independent number conversions and MulDiv, each against fixed expected texts and return
 * values. Loose forwards its variadic arguments to wvsprintfBounded, so formats the checked entry
 * point would warn about can still be tested.
 */
#include "platform/win/c_numbers.h"
#include "platform/win/muldiv.h"
#include "platform/win/wsprintf.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {
// Without the printf attribute, so the odd formats below compile quietly.
int Loose(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfBounded(buf, size, format, args);
  va_end(args);
  return n;
}
}  // namespace

TEST(Format, ConversionsTheProgramUses) {
  char buf[128];
  // The expected A shows that %c uses only the low byte of its int: 0x141 prints as A.
  wsprintfBounded(buf, sizeof buf, "%s (%d) %u %x %04x %02d %lu %ld|%10ld|%-4d|%c",
                  "Fatal", -7, 4000000000u, 0xBEEFu, 0x1Au, 5, 123456789ul, -5l, 42l, 9, 0x141);
  EXPECT_STREQ(buf, "Fatal (-7) 4000000000 beef 001a 05 123456789 -5|        42|9   |A");
  // Each %% gives one percent, so the output is itself a format, with a width taken from the
  // argument.
  wsprintfBounded(buf, sizeof buf, "%%u.%%0%uu", 2u);
  EXPECT_STREQ(buf, "%u.%02u");
  // %hd narrows 70000 to a short, 70000 - 65536 = 4464, and a null %s prints (null).
  Loose(buf, sizeof buf, "%s %.3s %5s %X %#x %+d %hd", static_cast<const char*>(nullptr), "abcdef", "ab", 255u, 255u, 3, 70000);
  EXPECT_STREQ(buf, "(null) abc    ab FF 0xff +3 4464");
  // INT_MIN is spelled -2147483647 - 1 because 2147483648 alone is not an int literal.
  wsprintfBounded(buf, sizeof buf, "%d %d", -2147483647 - 1, 2147483647);
  EXPECT_STREQ(buf, "-2147483648 2147483647");
  // Unknown conversions and a lone percent at the end are copied, consuming nothing.
  Loose(buf, sizeof buf, "%f %q %o %d %", 12);
  EXPECT_STREQ(buf, "%f %q %o 12 %");
}

TEST(Format, OutputIsCutToTheBuffer) {
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  std::string long_arg(600, 'x');
  // A size of 8 leaves room for 7 characters and the terminator. The return value is the count
  // kept, not the count wanted, and buf[8] is left untouched.
  int n = wsprintfBounded(buf, 8, "%s%s", long_arg.c_str(), long_arg.c_str());
  EXPECT_EQ(n, 7);
  EXPECT_STREQ(buf, "xxxxxxx");
  EXPECT_EQ(buf[8], 'Z');
  // A size of 1 holds only the terminator, so the text is empty and 0 is returned.
  EXPECT_EQ(wsprintfBounded(buf, 1, "%d", 12345), 0);
  EXPECT_STREQ(buf, "");
  // A huge width is cut to the 15 characters the 16-byte buffer holds.
  EXPECT_EQ(wsprintfBounded(buf, sizeof buf, "%999999999d", 1), 15);
  EXPECT_EQ(CopyBounded(buf, 4, "abcdef"), 3u);
  EXPECT_STREQ(buf, "abc");
  // AppendBounded returns the new total length: abc plus de fills the 6 bytes.
  EXPECT_EQ(AppendBounded(buf, 6, "defgh"), 5u);
  EXPECT_STREQ(buf, "abcde");
  // Texts are cut between characters; a precision and a width count characters.
  EXPECT_EQ(CopyBounded(buf, 5, "ab\xE6\x9D\xB1" "c"), 2u);
  EXPECT_EQ(CopyBounded(buf, 6, "ab\xE6\x9D\xB1" "c"), 5u);
  // Six bytes are free, and the last character no longer fits after d, so the text stops there.
  EXPECT_EQ(wsprintfBounded(buf, 7, "x%s", "\xC5\x81\xC3\xB3" "d\xC5\xBA"), 6);
  EXPECT_STREQ(buf, "x\xC5\x81\xC3\xB3" "d");
  // %.2s keeps two characters even though they take four bytes, and %4s pads one character with
  // three spaces.
  Loose(buf, sizeof buf, "%.2s|%4s|", "\xC5\x81\xC3\xB3" "d", "\xE6\x9D\xB1");
  EXPECT_STREQ(buf, "\xC5\x81\xC3\xB3|   \xE6\x9D\xB1|");
}

TEST(Format, MessageTextIsNeverAFormat) {
  char buf[64];
  // Only %% is changed, to a single %; every other directive stays as text.
  CopyMessageText(buf, sizeof buf, "100%% done: %s %d %n");
  EXPECT_STREQ(buf, "100% done: %s %d %n");
  char small[4];
  // Each %% pair becomes one %, so three fit in four bytes and 3 is returned.
  EXPECT_EQ(CopyMessageText(small, sizeof small, "%%%%%%%%"), 3);
  EXPECT_STREQ(small, "%%%");
}

TEST(Format, NumbersIgnoreTheUserLocale) {
  // A locale with a decimal comma, when the machine has one.
  const char* de = std::setlocale(LC_ALL, "de_DE.UTF-8");
  char buf[32];
  FormatC(buf, sizeof buf, "%.2f", 1234.5);
  EXPECT_STREQ(buf, "1234.50");
  char* end = nullptr;
  EXPECT_DOUBLE_EQ(StrToDoubleC("2.75x", &end), 2.75);
  EXPECT_STREQ(end, "x");
  EXPECT_EQ(AtolC("  -120 sec"), -120);
  // A value beyond range is clamped to the largest 32-bit value.
  EXPECT_EQ(AtolC("99999999999"), 2147483647);
  EXPECT_EQ(AtolC("x"), 0);
  EXPECT_STREQ(LongToText(0x1A2B, buf, sizeof buf, 16), "1a2b");
  // In base 16, -1 prints as its 32-bit two's-complement pattern with no sign. Base 10 keeps the
  // sign.
  EXPECT_STREQ(LongToText(-1, buf, sizeof buf, 16), "ffffffff");
  EXPECT_STREQ(LongToText(-42, buf, sizeof buf, 10), "-42");
  // A 4-byte buffer keeps the first three digits.
  EXPECT_STREQ(LongToText(123456, buf, 4, 10), "123");
  if (de != nullptr) std::setlocale(LC_ALL, "C");
}

TEST(Format, MulDivRoundsHalfAwayFromZero) {
  // Halves round away from zero: 7.5 gives 8 and -7.5 gives -8.
  EXPECT_EQ(MulDiv(5, 3, 2), 8);     // 7.5
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);   // -7.5
  EXPECT_EQ(MulDiv(5, -3, -2), 8);
  EXPECT_EQ(MulDiv(7, 1, 3), 2);
  EXPECT_EQ(MulDiv(720, 96, 96), 720);
  // A zero divisor, or a result beyond 32 bits, gives -1.
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  EXPECT_EQ(MulDiv(2147483647, 2, 1), -1);
  // The product is formed wider than 32 bits, so large operands whose quotient fits come out
  // exact.
  EXPECT_EQ(MulDiv(2147483647, 2147483647, 2147483647), 2147483647);
  EXPECT_EQ(MulDiv(65535, 65535, 65535), 65535);
}
