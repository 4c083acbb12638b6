/*
 * Tests for the output line stream. Each test writes bytes with PutEscapeSequence, PutBareEscape,
 * PutStreamText, PutFontAndColorSequences, BuildTextLine or ShiftLineColumns, then reads them back
 * through StreamReader via Tokens and checks codes, arguments, token lengths and visible text.
 * Cells converts UTF-8 text into the parallel per-cell arrays that BuildTextLine reads.
 */
#include "engine/output_stream.h"
#include "platform/text/utf8_text.h"

#include "tests/engine/stub_page_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The copy has exactly the line's size, or one byte when the line is empty, and the walk stops at
// the first kEnd token. Token offsets index the caller's line, which is byte-identical to the
// copy.
std::vector<StreamToken> Tokens(const Bytes& line) {
  // A heap copy of exactly the given size, so the sanitizer sees any overread.
  std::unique_ptr<BYTE[]> copy(new BYTE[line.size() ? line.size() : 1]);
  if (!line.empty()) std::memcpy(copy.get(), line.data(), line.size());
  StreamReader r(copy.get(), static_cast<int>(line.size()));
  std::vector<StreamToken> out;
  for (StreamToken t = r.Next(); t.kind != StreamToken::kEnd; t = r.Next()) out.push_back(t);
  return out;
}

// Only valid when t came from Tokens on this same line, because offset and length refer to its
// bytes.
std::string TextOf(const Bytes& line, const StreamToken& t) {
  return std::string(reinterpret_cast<const char*>(line.data()) + t.offset, t.length);
}

TEST(PutEscapeSequence, LengthFollowsTheFFFFRule) {
  BYTE buf[16];
  // ESC, the code and one two-byte argument make 4 bytes; three arguments make 2 + 6 = 8; two make
  // 6.
  EXPECT_EQ(PutEscapeSequence(buf, 1, 96) - buf, 4);
  EXPECT_EQ(PutEscapeSequence(buf, 3, 0, 0, 100) - buf, 8);
  EXPECT_EQ(PutEscapeSequence(buf, 3, 0, 0) - buf, 6);
  // A second argument of 0xFFFF ends the sequence even when a third is given.
  EXPECT_EQ(PutEscapeSequence(buf, 3, 1, 0xFFFF, 7) - buf, 4);
  // The first place carries any value, 0xFFFF included, little-endian.
  BYTE* end = PutEscapeSequence(buf, 8, 0xFFFF);
  EXPECT_EQ(end - buf, 4);
  EXPECT_EQ(Bytes(buf, end), (Bytes{0x1B, 8, 0xFF, 0xFF}));
  end = PutEscapeSequence(buf, 1, 0x1234);
  EXPECT_EQ(Bytes(buf, end), (Bytes{0x1B, 1, 0x34, 0x12}));
  // A bare escape is only ESC and its code.
  EXPECT_EQ(PutBareEscape(buf, 5) - buf, 2);
}

// The line of a text item, a left field and a right-aligned amount.
Bytes WorkedLine() {
  // Sizes: position 4, font 8, colour 8, "City:" 5, position 4, "Boston" 6, right-open 2, "10.00"
  // 5, right-close 4, which totals the 46 checked below.
  BYTE buf[64];
  BYTE* p = buf;
  p = PutEscapeSequence(p, kEscPosition, 0);
  p = PutEscapeSequence(p, kEscFont, 0, 0, 100);
  p = PutEscapeSequence(p, kEscColour, 0, 0, 0);
  p += PutStreamText(p, "City:", 5);
  p = PutEscapeSequence(p, kEscPosition, 96);
  p += PutStreamText(p, "Boston", 6);
  p = PutBareEscape(p, kEscRightOpen);
  p += PutStreamText(p, "10.00", 5);
  p = PutEscapeSequence(p, kEscRightClose, 480);
  return Bytes(buf, p);
}

TEST(PutEscapeSequence, WrittenLineDecodesToTheSameRunsAndPositions) {
  Bytes line = WorkedLine();
  ASSERT_EQ(line.size(), 46u);
  auto t = Tokens(line);
  // Nine tokens: position, font, colour, text, position, text, right-open, text, right-close.
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[0].code, kEscPosition);
  EXPECT_EQ(t[0].args[0], 0);
  EXPECT_EQ(t[1].code, kEscFont);
  EXPECT_EQ(t[1].argCount, 3);
  EXPECT_EQ(t[1].args[2], 100);
  EXPECT_EQ(TextOf(line, t[3]), "City:");
  EXPECT_EQ(t[4].args[0], 96);
  EXPECT_EQ(TextOf(line, t[5]), "Boston");
  EXPECT_EQ(t[6].code, kEscRightOpen);
  EXPECT_EQ(t[6].length, 2);
  EXPECT_EQ(TextOf(line, t[7]), "10.00");
  EXPECT_EQ(t[8].code, kEscRightClose);
  EXPECT_EQ(t[8].args[0], 480);
}

TEST(PutEscapeSequence, CentredFieldAndCentredRunAlternateCorrectly) {
  BYTE buf[64];
  BYTE* p = PutEscapeSequence(buf, kEscPosition, 10);
  p = PutEscapeSequence(p, kEscCentreField, 0x1B1B);  // argument bytes equal to ESC
  p += PutStreamText(p, "Mid", 3);
  p = PutBareEscape(p, kEscCentreField);
  p = PutBareEscape(p, kEscCentreOpen);
  p += PutStreamText(p, "Run", 3);
  // A centred run ends with exactly four bytes, read back as one sequence.
  p = PutEscapeSequence(p, kEscCentreClose, 300);
  p += PutStreamText(p, "x", 1);
  Bytes line(buf, p);
  auto t = Tokens(line);
  // Eight tokens: position, centre field with its argument, "Mid", bare centre field, centre-open,
  // "Run", centre-close, "x".
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[1].argCount, 1);
  EXPECT_EQ(t[1].args[0], 0x1B1B);
  EXPECT_EQ(TextOf(line, t[2]), "Mid");
  EXPECT_EQ(t[3].code, kEscCentreField);
  EXPECT_EQ(t[3].argCount, 0);
  EXPECT_EQ(t[6].code, kEscCentreClose);
  EXPECT_EQ(t[6].length, 4);
  EXPECT_EQ(TextOf(line, t[7]), "x");
}

TEST(PutEscapeSequence, HostileLinesEndTheWalkInsideTheBuffer) {
  // A sequence cut off inside its arguments, a lone ESC, an unknown code.
  auto cut = Tokens({'A', 0x1B, 3, 0, 0, 0});
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].kind, StreamToken::kText);
  EXPECT_EQ(Tokens({'A', 'B', 0x1B}).size(), 1u);
  // An unknown code is read as a two-byte escape, and the following 'Z' stays text.
  auto unknown = Tokens({0x1B, 0x63, 'Z'});
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_EQ(unknown[0].length, 2);
  EXPECT_TRUE(Tokens({}).empty());
  // A null buffer or a negative length ends the walk at once.
  StreamReader none(nullptr, 50);
  EXPECT_EQ(none.Next().kind, StreamToken::kEnd);
  StreamReader negative(reinterpret_cast<const BYTE*>("abc"), -3);
  EXPECT_EQ(negative.Next().kind, StreamToken::kEnd);
}

TEST(PutEscapeSequence, FontAndColourAreSixteenBytesAfterTheLibrarysStyle) {
  StubPageDriver driver;
  PageOutputState state;
  BYTE buf[32];
  // A font sequence and a colour sequence of 8 bytes each; the colour's bytes come out lowest
  // first: 0x11, 0x22, 0x33.
  EXPECT_EQ(PutFontAndColorSequences(&driver, &state, 2, 0xF3, 120, 0x00332211, buf), 16);
  auto t = Tokens(Bytes(buf, buf + 16));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].args[0], 2);
  EXPECT_EQ(t[0].args[1], 3);  // low four bits of the style byte
  EXPECT_EQ(t[0].args[2], 120);
  EXPECT_EQ(t[1].args[0], 0x11);
  EXPECT_EQ(t[1].args[1], 0x22);
  EXPECT_EQ(t[1].args[2], 0x33);
  // With the stub's forcedStyle set, the style argument comes out as 1 although 3 was passed.
  driver.forcedStyle = 1;
  PutFontAndColorSequences(&driver, &state, 2, 0x03, 120, 0, buf);
  EXPECT_EQ(Tokens(Bytes(buf, buf + 16))[0].args[1], 1);
  // Without ordinal 1 the style is kept.
  driver.missing.insert(1);
  PutFontAndColorSequences(&driver, &state, 2, 0x02, 120, 0, buf);
  EXPECT_EQ(Tokens(Bytes(buf, buf + 16))[0].args[1], 2);
}

// Zero-initialised so that unset cells hold character, font and size 0.
struct Cells {
  FieldCell chars[kFieldCells] = {};
  WORD fonts[kFieldCells] = {};
  WORD sizes[kFieldCells] = {};
  // One cell a character of the UTF-8 text.
  void Set(const std::string& text, WORD size = 100) {
    size_t i = 0;
    // Fills one cell per decoded character and stops at the end of the text or after kFieldCells
    // cells; utf8::Next advances p.
    for (const char* p = text.data(); p < text.data() + text.size() && i < kFieldCells; ++i) {
      chars[i] = MakeFieldCell(utf8::Next(p, text.data() + text.size()), 0);
      sizes[i] = size;
    }
  }
};

// Concatenates only text tokens, so escape sequences never show in the result.
std::string VisibleText(const Bytes& line) {
  std::string s;
  for (const StreamToken& t : Tokens(line))
    if (t.kind == StreamToken::kText) s += TextOf(line, t);
  return s;
}

TEST(FieldTextLine, AlignmentsWriteTheirOpeningAndClosingSequences) {
  Cells c;
  c.Set("Total   ");
  BYTE out[kFieldTextLineMax];
  FieldLinePlacement left;
  left.x = 40;
  // With only x set, the line opens with a position sequence.
  int n = BuildTextLine(c.chars, c.fonts, c.sizes, left, out);
  Bytes l(out, out + n);
  auto t = Tokens(l);
  EXPECT_EQ(t.front().code, kEscPosition);
  EXPECT_EQ(VisibleText(l), "Total");  // trailing blanks cut

  // A centred line puts a centre-field sequence carrying the width right after the position and
  // ends with a bare centre-field sequence.
  FieldLinePlacement centre = left;
  centre.alignment = kFieldAlignCentre;
  centre.width = 200;
  n = BuildTextLine(c.chars, c.fonts, c.sizes, centre, out);
  t = Tokens(Bytes(out, out + n));
  EXPECT_EQ(t[1].code, kEscCentreField);
  EXPECT_EQ(t[1].args[0], 200);
  EXPECT_EQ(t.back().code, kEscCentreField);
  EXPECT_EQ(t.back().argCount, 0);
  // A continued line writes neither centre-field sequence.
  centre.continued = true;
  n = BuildTextLine(c.chars, c.fonts, c.sizes, centre, out);
  for (const StreamToken& tok : Tokens(Bytes(out, out + n))) EXPECT_NE(tok.code, kEscCentreField);

  FieldLinePlacement right;
  right.alignment = kFieldAlignRight;
  right.rightX = 500;
  n = BuildTextLine(c.chars, c.fonts, c.sizes, right, out);
  t = Tokens(Bytes(out, out + n));
  EXPECT_EQ(t.front().code, kEscRightOpen);
  EXPECT_EQ(t.back().code, kEscRightClose);
  EXPECT_EQ(t.back().args[0], 500);

  Cells blank;
  blank.Set("      ");
  // Cells that are all blank produce no bytes at all.
  EXPECT_EQ(BuildTextLine(blank.chars, blank.fonts, blank.sizes, left, out), 0);
}

// A font change on every cell adds a sequence per character, which forces the line against its
// byte limit.
TEST(FieldTextLine, FontChangeOnEveryCellStaysWithinTheLineWithItsClose) {
  Cells c;
  for (int i = 0; i < kFieldCells; ++i) {
    c.chars[i] = 'a' + i % 26;
    c.fonts[i] = i % 2;
    c.sizes[i] = 100;
  }
  for (int align : {kFieldAlignLeft, kFieldAlignCentre, kFieldAlignRight}) {
    FieldLinePlacement p;
    p.alignment = align;
    p.width = 100;
    p.rightX = 100;
    // A vector of exactly kFieldTextLineMax bytes, so any write past the limit goes outside the
    // buffer.
    std::vector<BYTE> out(kFieldTextLineMax);  // exactly the room the caller gives
    int n = BuildTextLine(c.chars, c.fonts, c.sizes, p, out.data());
    EXPECT_LE(n, kFieldTextLineMax) << align;
    // The line must fill nearly all of its room and still end with the alignment's closing
    // sequence; the shown text must be a prefix of the cells' letters.
    EXPECT_GT(n, kFieldTextLineMax - 9) << align;
    Bytes line(out.begin(), out.begin() + n);
    auto t = Tokens(line);
    if (align == kFieldAlignRight) {
      EXPECT_EQ(t.back().code, kEscRightClose);
    }
    if (align == kFieldAlignCentre) {
      EXPECT_EQ(t.back().code, kEscCentreField);
    }
    std::string all;
    for (int i = 0; i < kFieldCells; ++i) all += static_cast<char>('a' + i % 26);
    std::string shown = VisibleText(line);
    EXPECT_GT(shown.size(), 50u);
    EXPECT_EQ(all.substr(0, shown.size()), shown);
  }
}

// The stream carries the characters as UTF-8; a line of 253 characters of
// three bytes each fits whole.
TEST(FieldTextLine, CharactersOfEveryScriptGoAsUtf8) {
  Cells c;
  c.Set("Łódź 東京 Москва 😀 ");
  FieldLinePlacement p;
  BYTE out[kFieldTextLineMax];
  int n = BuildTextLine(c.chars, c.fonts, c.sizes, p, out);
  EXPECT_EQ(VisibleText(Bytes(out, out + n)), "Łódź 東京 Москва 😀");
  std::string wide;
  // kFieldCells - 1 characters of three UTF-8 bytes each.
  for (int i = 0; i < kFieldCells - 1; ++i) wide += "東";
  Cells w;
  w.Set(wide);
  n = BuildTextLine(w.chars, w.fonts, w.sizes, p, out);
  EXPECT_EQ(VisibleText(Bytes(out, out + n)), wide);
}

TEST(FieldTextLine, EscapeByteInDataIsNeverReadAsASequence) {
  Cells c;
  // ESC and 0x03 become blanks; the trailing 0x01 becomes a blank that is cut as trailing, which
  // leaves "a  bc".
  c.Set(std::string("a\x1B\x03" "bc\x01", 6));
  FieldLinePlacement p;
  BYTE out[kFieldTextLineMax];
  int n = BuildTextLine(c.chars, c.fonts, c.sizes, p, out);
  Bytes line(out, out + n);
  EXPECT_EQ(VisibleText(line), "a  bc");
  BYTE buf[8];
  // ESC written as stream text is read as part of one text token, not as the start of a sequence.
  PutStreamText(buf, "\x1B\x0C" "ab", 4);
  EXPECT_EQ(Tokens(Bytes(buf, buf + 4)).size(), 1u);
}

TEST(ColumnShift, MovesEveryPositionAndParsesEveryCode) {
  BYTE buf[96];
  BYTE* p = PutEscapeSequence(buf, kEscPosition, 10);
  // Arguments whose bytes are 27 must not be taken for a new sequence.
  p = PutEscapeSequence(p, kEscVerticalOffset, 0x1B1B);
  p = PutEscapeSequence(p, kEscCentreField, 0x081B);
  p += PutStreamText(p, "A", 1);
  p = PutBareEscape(p, kEscCentreField);
  p = PutEscapeSequence(p, kEscFont, 0x1B, 0x1B, 0x1B);
  p = PutEscapeSequence(p, kEscColour, 27, 27, 27);
  p = PutBareEscape(p, kEscCentreOpen);
  p += PutStreamText(p, "B", 1);
  p = PutEscapeSequence(p, kEscCentreClose, 150);
  p = PutBareEscape(p, kEscRightOpen);
  p += PutStreamText(p, "C", 1);
  p = PutEscapeSequence(p, kEscRightClose, 400);
  Bytes before(buf, p);
  int n = static_cast<int>(p - buf);
  // Moving from column 1 to column 3 with a column width of 250 adds (3 - 1) * 250 = 500 to the
  // first argument of every position, centre-close and right-close sequence.
  ShiftLineColumns(buf, n, 1, 3, 250);
  Bytes after(buf, p);
  auto tb = Tokens(before), ta = Tokens(after);
  ASSERT_EQ(tb.size(), ta.size());
  for (size_t i = 0; i < tb.size(); ++i) {
    ASSERT_EQ(tb[i].code, ta[i].code);
    // Only these three codes carry an x coordinate; every other argument must stay the same.
    bool moves = ta[i].kind == StreamToken::kEscape &&
                 (ta[i].code == kEscPosition || ta[i].code == kEscCentreClose || ta[i].code == kEscRightClose);
    for (int a = 0; a < ta[i].argCount; ++a)
      EXPECT_EQ(ta[i].args[a], static_cast<WORD>(tb[i].args[a] + (moves && a == 0 ? 500 : 0))) << i;
  }
  EXPECT_EQ(VisibleText(after), "ABC");
  // Moving back restores the line byte for byte.
  ShiftLineColumns(buf, n, 3, 1, 250);
  EXPECT_EQ(Bytes(buf, p), before);
}

TEST(ColumnShift, TruncatedLineIsLeftAlone) {
  // A position sequence holding one of its two argument bytes cannot be parsed, so no byte of the
  // line may change.
  Bytes line = {'x', 0x1B, kEscPosition, 0x10};
  std::unique_ptr<BYTE[]> copy(new BYTE[line.size()]);
  std::memcpy(copy.get(), line.data(), line.size());
  ShiftLineColumns(copy.get(), static_cast<int>(line.size()), 1, 2, 100);
  EXPECT_EQ(Bytes(copy.get(), copy.get() + line.size()), line);
}

}  // namespace
