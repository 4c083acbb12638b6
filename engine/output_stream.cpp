/*
 * Writes pieces of the output-driver byte stream: font and colour sequences, report text with
 * control bytes blanked, the line of one field built from its cells, and column shifts of a
 * finished line. BuildTextLine writes a position or a right-alignment opening, an optional
 * centring opening, the colour, then per-cell characters. It adds a font sequence only where font,
 * style or size changes, and it closes the alignment at the end. ShiftLineColumns later rewrites
 * the x arguments of such a line in place.
 */
#include "engine/output_stream.h"

#include "foundation/byte_order.h"
#include "platform/text/utf8_text.h"

#include <cstring>

int PutFontAndColorSequences(PageDriver* driver, PageOutputState* state, int fontNumber,
                             BYTE styleByte, WORD size, COLORREF colour, BYTE* buffer) {
  // Only the low four style bits reach the stream; the driver may rewrite them when it has entry
  // 1.
  WORD style = styleByte & 0x0F;
  if (driver && driver->HasEntry(1)) driver->AdjustFontStyle(state, fontNumber, &style);
  // Neither place may carry 0xFFFF, which would end the sequence early.
  if (style == kNoArg) style = 0;
  // A size of 0xFFFF becomes 0xFFFE so all three arguments are written and the sequence stays 8
  // bytes.
  if (size == kNoArg) size = kNoArg - 1;
  BYTE* p = PutEscapeSequence(buffer, kEscFont, static_cast<WORD>(fontNumber), style, size);
  // The colour splits low byte first: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
  p = PutEscapeSequence(p, kEscColour, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return static_cast<int>(p - buffer);
}

int PutStreamText(BYTE* buffer, const char* text, int n) {
  for (int i = 0; i < n; ++i) buffer[i] = StreamTextByte(static_cast<BYTE>(text[i]));
  return n;
}

int BuildTextLine(const FieldCell* chars, const WORD* fonts, const WORD* sizes,
                  const FieldLinePlacement& place, BYTE* out) {
  int end = 0;
  while (end < kFieldCells && chars[end] != 0) ++end;
  // Trailing blanks (control characters count as blanks) are not drawn.
  while (end > 0 && CellChar(chars[end - 1]) <= ' ') --end;
  if (end == 0) return 0;

  const bool centred = place.alignment == kFieldAlignCentre;
  const bool right = place.alignment == kFieldAlignRight;
  BYTE* p = out;
  // A right-aligned line gets no position; its right edge comes from rightX in the closing
  // sequence.
  if (!right) p = PutEscapeSequence(p, kEscPosition, place.x);
  if (centred && !place.continued) p = PutEscapeSequence(p, kEscCentreField, place.width);
  if (right) p = PutBareEscape(p, kEscRightOpen);
  p = PutEscapeSequence(p, kEscColour, place.colour & 0xFF, (place.colour >> 8) & 0xFF,
                        (place.colour >> 16) & 0xFF);

  // Room is checked for each whole piece, the closing sequence kept aside.
  const int closing = right ? 4 : (centred && !place.continued) ? 2 : 0;
  const BYTE* limit = out + kFieldTextLineMax - closing;
  int lastFont = -1, lastStyle = -1, lastSize = -1;
  for (int i = 0; i < end; ++i) {
    int style = CellStyle(chars[i]);
    bool change = fonts[i] != lastFont || style != lastStyle || sizes[i] != lastSize;
    const uint32_t cp = CellChar(chars[i]);
    char bytes[utf8::kMaxCharBytes];
    // A control character is written as one blank byte rather than encoded.
    const size_t k = cp < 0x20 ? 1 : utf8::Encode(cp, bytes);
    if (cp < 0x20) bytes[0] = ' ';
    int need = static_cast<int>(k) + (change ? 8 : 0);
    // The loop stops at the first piece that does not fit, so every later character is dropped,
    // not just that one.
    if (p + need > limit) break;
    if (change) {
      WORD size = sizes[i] == kNoArg ? kNoArg - 1 : sizes[i];
      p = PutEscapeSequence(p, kEscFont, fonts[i], static_cast<WORD>(style), size);
      lastFont = fonts[i];
      lastStyle = style;
      lastSize = sizes[i];
    }
    std::memcpy(p, bytes, k);
    p += k;
  }
  if (centred && !place.continued) p = PutBareEscape(p, kEscCentreField);
  if (right) p = PutEscapeSequence(p, kEscRightClose, place.rightX);
  return static_cast<int>(p - out);
}

void ShiftLineColumns(BYTE* text, int length, int fromColumn, int toColumn, int columnWidth) {
  // Moving from column 0 to column 2 with width 300 adds 600 to each x argument.
  const int delta = (toColumn - fromColumn) * columnWidth;
  if (!text || length <= 0 || delta == 0) return;
  StreamReader reader(text, length);
  for (StreamToken t = reader.Next(); t.kind != StreamToken::kEnd; t = reader.Next()) {
    if (t.kind != StreamToken::kEscape) continue;
    if (t.code != kEscPosition && t.code != kEscCentreClose && t.code != kEscRightClose) continue;
    WORD x = static_cast<WORD>(t.args[0] + delta);
    // The first argument sits after ESC and code, low byte first.
    text[t.offset + 2] = static_cast<BYTE>(x & 0xFF);
    text[t.offset + 3] = static_cast<BYTE>(x >> 8);
  }
}
