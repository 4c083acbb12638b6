/*
 * Checks the text and file helpers. These cover trimming, padding and pad-character handling that
 * keep multi-byte UTF-8 characters whole, and file-name and extension edits bounded by a buffer
 * size. They also cover path shortening for display, scaled integer formatting and parsing,
 * temporary file names and deletion, band names and kinds, OEM text conversion, name checks, and
 * shell sorts with a case-insensitive comparer. Most cases pass fixed inputs and compare exact
 * output; the last test compares ControlFreeLength with a byte-by-byte loop over many generated
 * texts.
 */
#include "foundation/file_removal.h"
#include "foundation/text_helpers.h"
#include "core/fields.h"
#include "platform/win/process.h"
#include "platform/win/string_compare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

TEST(TextHelpers, TrimmingPadsAndHighBytes) {
  // Pad arguments are code points, not bytes, so the helpers must match the whole two-byte
  // sequence.
  const uint32_t pad = 183;  // U+00B7, two bytes in UTF-8
  // Bytes above 0x7F are parts of characters, never white space.
  EXPECT_STREQ(SkipWhiteSpace(" \t\r\n\xA0x"), "\xA0x");
  EXPECT_STREQ(SkipLeadingSpace("été"), "été");
  char text[] = "Café ·· \t";
  // "Café" is 5 bytes, é being two, so the trailing dots, blank and tab go and 5 remain.
  EXPECT_EQ(TrimmedLength(text, pad), 5u);
  EXPECT_EQ(TrimTrailing(text, pad), 5u);
  EXPECT_STREQ(text, "Café");
  char padded[] = "a·b·";
  // Each two-byte pad becomes one blank: 6 bytes shrink to 4, and the new length is returned.
  EXPECT_EQ(PadCharsToBlanks(padded, std::strlen(padded), pad), 4u);
  EXPECT_STREQ(padded, "a b ");
  // The byte 0xB7 that ends Cyrillic ze (D0 B7) or an ideograph is no pad.
  const std::string ze = "зз з·", han = "\xE6\x97\xB7";  // 旷
  char zeText[16];
  std::strcpy(zeText, ze.c_str());
  // Only the real middle dot is replaced, so the length drops by one.
  EXPECT_EQ(PadCharsToBlanks(zeText, ze.size(), pad), ze.size() - 1);
  EXPECT_STREQ(zeText, "зз з ");
  // з ends in the byte B7 yet stays: 2 bytes.
  EXPECT_EQ(TrimmedLength("з", pad), 2u);
  EXPECT_EQ(TrimmedLength(han.c_str(), pad), 3u);
  EXPECT_EQ(TrimmedLength("a·", '.'), 3u);  // another pad: the middle dot stays
  EXPECT_EQ(TrimmedLength("a..", '.'), 1u);
  char buf[8] = "ab";
  // PadString fills with the given character up to length 5; a shorter target leaves the text
  // unchanged.
  PadString(buf, '*', 5);
  EXPECT_STREQ(buf, "ab***");
  PadString(buf, '-', 3);
  EXPECT_STREQ(buf, "ab***");
  char out[32];
  // Tabs and CR LF pairs are removed; a lone CR or LF stays.
  RemoveTabsAndCrLf("a\tb\r\nc\rd\ne", out);
  EXPECT_STREQ(out, "abc\rd\ne");
}

TEST(TextHelpers, FileNamesAndExtensions) {
  // The name starts after the last backslash, slash or drive colon.
  EXPECT_STREQ(FileNamePart("C:\\dir\\sub/name.rpt"), "name.rpt");
  EXPECT_STREQ(FileNamePart("C:name.rpt"), "name.rpt");
  EXPECT_STREQ(FileNamePart("name"), "name");
  char p[32] = "C:\\OUT\\SALES.TXT";
  // The last argument chooses whether an existing extension is replaced; with 0 it stays and 0 is
  // returned.
  EXPECT_EQ(ApplyFileExtension(p, sizeof p, "CSV", 0), 0);
  EXPECT_STREQ(p, "C:\\OUT\\SALES.TXT");
  EXPECT_EQ(ApplyFileExtension(p, sizeof p, "CSV", 1), 1);
  EXPECT_STREQ(p, "C:\\OUT\\SALES.CSV");
  char q[32] = "/out.d/sales";
  // The dot in the folder name is not an extension, so CSV is added.
  EXPECT_EQ(ApplyFileExtension(q, sizeof q, "CSV", 0), 1);
  EXPECT_STREQ(q, "/out.d/sales.CSV");
  // An empty extension with replace set removes the extension; without replace nothing changes.
  EXPECT_EQ(ApplyFileExtension(q, sizeof q, "", 1), 1);
  EXPECT_STREQ(q, "/out.d/sales");
  EXPECT_EQ(ApplyFileExtension(q, sizeof q, "", 0), 0);
  char e[4] = "";
  // An empty path returns 0.
  EXPECT_EQ(ApplyFileExtension(e, sizeof e, "CSV", 1), 0);
  // A result that would not fit leaves the path as it was.
  char tight[10] = "abc.TXT";
  // "abc.LONGER" needs 11 bytes with its NUL, one more than the 10 available; "abc.HTML" needs 9.
  EXPECT_EQ(ApplyFileExtension(tight, sizeof tight, "LONGER", 1), 0);
  EXPECT_STREQ(tight, "abc.TXT");
  EXPECT_EQ(ApplyFileExtension(tight, sizeof tight, "HTML", 1), 1);
  EXPECT_STREQ(tight, "abc.HTML");
}

TEST(TextHelpers, ShortenedPaths) {
  char b[64];
  ShortenPathForDisplay("C:\\a.rpt", b, sizeof b);
  EXPECT_STREQ(b, "C:\\a.rpt");
  // A single folder is replaced entirely by "...".
  ShortenPathForDisplay("C:\\one\\a.rpt", b, sizeof b);
  EXPECT_STREQ(b, "C:\\...\\a.rpt");
  ShortenPathForDisplay("C:\\one\\two\\a.rpt", b, sizeof b);
  EXPECT_STREQ(b, "C:\\one\\...\\a.rpt");
  // With more folders the first and last stay, with "..." for those between; a UNC path keeps its
  // server as the first.
  ShortenPathForDisplay("C:\\one\\two\\three\\four\\a.rpt", b, sizeof b);
  EXPECT_STREQ(b, "C:\\one\\...\\four\\a.rpt");
  ShortenPathForDisplay("\\\\server\\share\\x\\y\\a.rpt", b, sizeof b);
  EXPECT_STREQ(b, "\\\\server\\...\\y\\a.rpt");
  ShortenPathForDisplay("/home/me/reports/2026/a.rpt", b, sizeof b);
  EXPECT_STREQ(b, "/home/.../2026/a.rpt");
  // With an 8-byte buffer the result is cut to 7 characters and a NUL.
  ShortenPathForDisplay("/home/me/reports/2026/a.rpt", b, 8);
  EXPECT_STREQ(b, "/home/.");
  ShortenPathForDisplay("plain.rpt", b, sizeof b);
  EXPECT_STREQ(b, "plain.rpt");
}

TEST(TextHelpers, ScaledIntegersBothWays) {
  char b[16];
  // The arguments are value, buffer, size, decimals and separator; the result is the length
  // written, 6 here.
  EXPECT_EQ(FormatScaledInt(12345, b, sizeof b, 2, ','), 6);
  EXPECT_STREQ(b, "123,45");
  FormatScaledInt(12345, b, sizeof b, 0, ',');
  EXPECT_STREQ(b, "12345");
  // Short values are zero-filled: 5 with two decimals is 0.05.
  FormatScaledInt(5, b, sizeof b, 2, '.');
  EXPECT_STREQ(b, "0.05");
  FormatScaledInt(65535, b, sizeof b, 6, '.');
  EXPECT_STREQ(b, "0.065535");
  // A 4-byte buffer holds three characters.
  FormatScaledInt(65535, b, 4, 2, '.');
  EXPECT_STREQ(b, "655");

  WORD v = 0;
  // The text is scaled by ten to the number of decimals into v. A trailing zero beyond the allowed
  // decimals is accepted, but a nonzero one returns -2; malformed text or a value over 32767
  // returns -1.
  EXPECT_EQ(strToInt("1.50", &v, 1, '.'), 15);
  EXPECT_EQ(v, 15);
  EXPECT_EQ(strToInt("1.55", &v, 1, '.'), -2);
  EXPECT_EQ(strToInt("1.5.5", &v, 2, '.'), -1);
  EXPECT_EQ(strToInt("3277", &v, 0, '.'), 3277);
  EXPECT_EQ(strToInt("32770", &v, 0, '.'), -1);
  EXPECT_EQ(strToInt("12,5", &v, 2, ','), 1250);
  EXPECT_EQ(strToInt("1a", &v, 0, '.'), -1);
  EXPECT_EQ(strToInt("", &v, 2, '.'), 0);
  // Filling decimal places may not pass 16 bits; with no decimals a fraction
  // is refused rather than glued onto the whole part.
  EXPECT_EQ(strToInt("3276", &v, 2, '.'), -1);
  // "327.67" scales to exactly 32767, the largest accepted; "6.6" with four decimals would be
  // 66000.
  EXPECT_EQ(strToInt("327.67", &v, 2, '.'), 32767);
  EXPECT_EQ(strToInt("6.6", &v, 4, '.'), -1);
  EXPECT_EQ(strToInt("3.2", &v, 4, '.'), 32000);
  EXPECT_EQ(strToInt("1.5", &v, 0, '.'), -2);
  // A zero fraction with no decimals is accepted as the whole part.
  EXPECT_EQ(strToInt("1.0", &v, 0, '.'), 1);
  EXPECT_EQ(strToInt(nullptr, &v, 0, '.'), -1);
}

TEST(TextHelpers, TempNamesInThePrivateFolder) {
  char tmpl[] = "/tmp/vt-tmpname-XXXXXX";
  // Creates a fresh folder; XDG_RUNTIME_DIR points at it for the test and is then restored or
  // unset.
  std::string dir = ::mkdtemp(tmpl);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  char b[300];
  MakeTempFileName("TOT", b, sizeof b);
  char pid[16];
  // The process id appears in hex in the name.
  std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(GetCurrentProcessId()));
  // The name is the runtime folder, a program subfolder, KMW plus the id, and the given extension.
  EXPECT_EQ(std::string(b), dir + "/vortelle/KMW" + pid + ".TOT");
  FILE* f = std::fopen(b, "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Returns 1 only when a file was removed; a missing file, a folder or null give 0.
  EXPECT_EQ(DeleteFileIfExists(b), 1);
  EXPECT_EQ(DeleteFileIfExists(b), 0);
  EXPECT_EQ(DeleteFileIfExists(dir.c_str()), 0);
  EXPECT_EQ(DeleteFileIfExists(nullptr), 0);
  // With a 10-byte buffer the name is cut to 9 characters.
  MakeTempFileName("TOT", b, 10);
  EXPECT_EQ(std::strlen(b), 9u);
  if (old != nullptr) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  // Removes the temporary folder and everything in it.
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(TextHelpers, BandNamesMonthsAndKinds) {
  char b[64];
  // Codes from 20 name group heads and from 70 group feet; with no name from the callback, the
  // text shows the level, one more than the last digit.
  GetBandName(b, sizeof b, 21, [](int) { return nullptr; });
  EXPECT_STREQ(b, "2-GrpHead");
  GetBandName(b, sizeof b, 71, [](int) { return nullptr; });
  EXPECT_STREQ(b, "2-GrpFoot");
  // A name from the callback for level 0 gives the short form "1GH-" followed by that name; an
  // empty name leaves the part after the dash empty.
  GetBandName(b, sizeof b, 20, [](int level) { return level == 0 ? "REGION" : nullptr; });
  EXPECT_STREQ(b, "1GH-REGION");
  GetBandName(b, sizeof b, 77, [](int) { return ""; });
  EXPECT_STREQ(b, "8GF-");
  GetBandName(b, sizeof b, 120, nullptr);
  EXPECT_STREQ(b, "Page Footer");
  // An unknown code gives an empty text; a 4-byte buffer cuts the text to three characters.
  GetBandName(b, sizeof b, 255, nullptr);
  EXPECT_STREQ(b, "");
  GetBandName(b, 4, 10, nullptr);
  EXPECT_STREQ(b, "Pag");
  // The callback answers only for level 2, so 22 and 72 count and 21 does not; 120 is a page band
  // and needs no callback.
  auto level2 = [](int level, unsigned mask) { return level == 2 && (mask & 24) != 0; };
  EXPECT_TRUE(IsPageOrGroupBand(120, nullptr));
  EXPECT_TRUE(IsPageOrGroupBand(22, level2));
  EXPECT_TRUE(IsPageOrGroupBand(72, level2));
  EXPECT_FALSE(IsPageOrGroupBand(21, level2));
  EXPECT_FALSE(IsPageOrGroupBand(60, level2));
  EXPECT_STREQ(GetMonthAbbrev(1), "Jan");
  EXPECT_STREQ(GetMonthAbbrev(12), "Dec");
  EXPECT_STREQ(GetMonthAbbrev(13), "");
  // A numeric calculation field gives 8; no flags give 9.
  EXPECT_EQ(ObjectKindCode(kFieldNumeric | kFieldCalculation), 8);
  EXPECT_EQ(ObjectKindCode(kFieldLogical), 11);
  EXPECT_EQ(ObjectKindCode(kFieldMemo), 12);
  EXPECT_EQ(ObjectKindCode(kFieldDate), 10);
  EXPECT_EQ(ObjectKindCode(kFieldDateTime), 800);
  EXPECT_EQ(ObjectKindCode(kFieldTime), 801);
  EXPECT_EQ(ObjectKindCode(0), 9);
  // The width is the longer of the two texts, 3.
  EXPECT_EQ(LogicalTextWidth("Yes", "No"), 3);
}

TEST(TextHelpers, OemValuesPadsAndSorting) {
  // Letters and the box lines the OEM page holds keep their characters.
  EXPECT_EQ(OemTextToAnsi("\x82t\xFA\x82 x\xC4", 0xB7), "\xC3\xA9t\xC2\xB7\xC3\xA9\xC2\xB7x\xE2\x94\x80");
  char buf[255];
  std::memset(buf, 'Z', sizeof buf);
  // Pads become blanks and the copy is NUL-terminated. Byte 254, prefilled with 'Z', is also found
  // zero, so the function writes there and the buffer must have 255 bytes.
  CopyWithoutPadChars("a·bз", 6, 183, buf);
  EXPECT_STREQ(buf, "a bз");
  EXPECT_EQ(buf[254], '\0');
  std::string big(400, 'q');
  CopyWithoutPadChars(big.c_str(), big.size(), 183, buf);
  // 400 bytes are cut to 254.
  EXPECT_EQ(std::strlen(buf), 254u);
  std::string cyrillic;
  for (int i = 0; i < 200; ++i) cyrillic += "ж";
  CopyWithoutPadChars(cyrillic.c_str(), cyrillic.size(), 183, buf);
  EXPECT_EQ(std::strlen(buf), 254u);  // 127 whole characters, never half of one
  // Names of the program's own: letters of any script, digits, underscores.
  EXPECT_TRUE(IsLetterDigitName("kwota_żółć2"));
  EXPECT_TRUE(IsLetterDigitName("東京"));
  // A name may not start with a digit, hold a blank or be empty.
  EXPECT_FALSE(IsLetterDigitName("2x"));
  EXPECT_FALSE(IsLetterDigitName("a b"));
  EXPECT_FALSE(IsLetterDigitName(""));

  const char* names[] = {"zeta", "Alpha", "\xC3\x89lan", "co-op", "coop", "beta", "ELAN"};
  // Case-insensitive order puts Alpha before beta and zeta last.
  ShellSortA(names, 7, lstrcmpiA);
  EXPECT_STREQ(names[0], "Alpha");
  EXPECT_STREQ(names[1], "beta");
  EXPECT_STREQ(names[6], "zeta");
  // A hyphen counts, and an accented letter differs from the plain one though it sorts next to it.
  EXPECT_EQ(lstrcmpiA("co-op", "coop") != 0, true);
  EXPECT_EQ(lstrcmpiA("\xC3\x89lan", "elan") > 0 || lstrcmpiA("\xC3\x89lan", "elan") < 0, true);
  EXPECT_LT(lstrcmpiA("\xC3\x89lan", "Ezra"), 0);  // accents sort with their letter
  EXPECT_EQ(lstrcmpiA("ABC", "abc"), 0);
  EXPECT_EQ(lstrcmpiA("\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA"), 0) << "case in every script";
  int nums[] = {5, 3, 9, 1, 5, 0, -2};
  // ShellSortB with a difference comparer leaves the ints ascending; a count of 0 changes nothing.
  ShellSortB(nums, 7, [](int a, int b) { return a - b; });
  for (int i = 1; i < 7; ++i) EXPECT_LE(nums[i - 1], nums[i]);
  ShellSortA(nums, 0, [](int a, int b) { return a - b; });
}

TEST(TextHelpers, ControlFreeLengthFindsTheFirstControlByteAtAnyLengthAndPlace) {
  // Against a byte-by-byte look: every length up to three words, a control
  // byte (or two) anywhere or nowhere, high bytes and blanks around it.
  for (size_t n = 0; n <= 24; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      for (const unsigned char control : {0x00, 0x01, 0x1B, 0x1F}) {
        std::string text;
        // Texts repeat a pattern of 0xA0, a blank and x or y, so high bytes and blanks surround
        // each control byte.
        for (size_t k = 0; k < n; ++k) text += static_cast<char>(k % 3 == 0 ? 0xA0 : k % 3 == 1 ? ' ' : 'x' + k % 2);
        if (at < n) text[at] = static_cast<char>(control);
        // A second control byte, 0x10, five places later must not change the result.
        if (at + 5 < n) text[at + 5] = '\x10';
        size_t want = 0;
        while (want < n && static_cast<unsigned char>(text[want]) >= 0x20) ++want;
        EXPECT_EQ(ControlFreeLength(text.data(), n), want) << "length " << n << ", control at " << at;
      }
    }
  }
}
