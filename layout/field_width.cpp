/*
 * Keeps a field's width in step between characters (head.width and displayWidth) and an optional
 * measured width whose unit is flagged in flags2, and derives the sample text and alignment a
 * field shows. SetFieldWidth writes both widths together. UpdateUnitFieldWidths later turns the
 * measured width back into characters at a new pitch. CalcFieldFillText reads the measured width
 * through FieldWidthHundredths and asks the printer library how many fill characters fit it.
 */
#include "layout/field_width.h"
#include "platform/text/utf8_text.h"

#include "expr/value_format.h"
#include "foundation/units.h"
#include "core/composite.h"
#include "platform/printer/page_driver.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kNoUnitKinds = 0x30304;   // numbers, logicals, dates, date-times, times
constexpr uint32_t kPictureKinds = 0x30204;  // kinds whose sample is their picture

// Clamps into the 16-bit range: -3 gives 0 and 70000 gives 65535.
WORD Word16(long v) { return static_cast<WORD>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// Both width fields always receive the same clamped value: 300 becomes 254 and -1 becomes 0.
void SetChars(FieldDef& f, int chars) {
  chars = std::max(0, std::min(chars, kMaxFieldChars));
  f.head.width = static_cast<uint8_t>(chars);
  f.displayWidth = static_cast<uint32_t>(chars);
}

// The picture text cut to what the caller's buffer holds.
int PictureText(const FormatSettings& fmt, FieldDef& f, uint32_t fill, char* buffer) {
  // The picture is built in a large local buffer first, then cut to the byte count utf8::FitChars
  // answers for the 254-character and kFillTextSize - 1 byte limits, so the caller's buffer is
  // never overrun.
  char picture[4096];
  picture[0] = 0;
  BuildFieldPicture(fmt, &f, picture, nullptr, fill);
  const size_t n = utf8::FitChars(picture, kMaxFieldChars, kFillTextSize - 1);
  std::memcpy(buffer, picture, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}
}  // namespace

int FieldWidthUnit(const FieldDef& f) {
  // When both unit bits are set, hundredths win. Without either bit this still answers tenths of a
  // millimetre, so callers check HasUnitWidth first.
  return (f.flags2 & kField2WidthHundredths) ? kMeasureHundredths : kMeasureTenthsMm;
}

int FieldWidthHundredths(const FieldDef& f) {
  if (!HasUnitWidth(f) || f.head.measuredWidth <= 0) return 0;
  // The width is a 16-bit measure; a larger stored value counts as the largest.
  if (FieldWidthUnit(f) == kMeasureHundredths) return Word16(f.head.measuredWidth);
  return static_cast<int>(ConvertMeasure(Word16(f.head.measuredWidth), kMeasureHundredths, kMeasureTenthsMm, 10, 0));
}

void SetFieldWidth(FieldDef& f, int chars, bool fixed, int measure, int pitch) {
  SetChars(f, chars);
  // Both unit bits and the measured width are cleared first, so a fixed field or a non-text kind
  // leaves with HasUnitWidth false.
  f.flags2 &= ~kField2WidthUnits;
  f.head.measuredWidth = 0;
  if (fixed || (f.flags & kNoUnitKinds) != 0) return;
  const int unit = measure ? kMeasureHundredths : kMeasureTenthsMm;
  // Converted from the already clamped width, so asking for 300 characters stores the measure of
  // 254.
  f.head.measuredWidth = static_cast<int32_t>(ConvertMeasure(f.head.width, unit, kMeasureChars, pitch, 0));
  f.flags2 |= measure ? kField2WidthHundredths : kField2WidthTenthsMm;
}

int CalcFieldFillText(const FormatSettings& fmt, FieldDef& f, bool measured, uint32_t fill, char* buffer,
                      const FillTextDriver& d) {
  std::memset(buffer, 0, kFillTextSize);
  if ((f.flags & kPictureKinds) != 0 || !measured) return PictureText(fmt, f, fill, buffer);
  const int hundredths = FieldWidthHundredths(f);
  char one[utf8::kMaxCharBytes];
  const size_t k = utf8::Encode(fill, one);
  int chars = 0;
  // The printer library is used only when it is loaded, answers entries 3 and 4, and the field has
  // a unit width; otherwise the stored character width is used.
  if (d.driver != nullptr && d.driver->HasEntry(3) && d.driver->HasEntry(4) && hundredths > 0) {
    long remaining = d.driver->SetFontSize(d.state, Word16(hundredths));
    // A character the library cannot measure (width 0 or less) would never
    // use up the width: the 254-character cap ends the loop.
    const int w = d.driver->CharWidth(d.state, static_cast<int>(fill), f.head.fontIndex, f.head.fontStyle & 0x0F,
                                      f.head.pointSize);
    // The loop needs strictly more than one character's width left. With 100 left and w 30 it
    // gives 3 characters (100, 70, 40, then 10 remaining); with 90 it gives 2, because 30 is not
    // more than 30.
    while (chars < kMaxFieldChars && w < remaining) {
      ++chars;
      remaining -= w;
    }
    if (chars == 0) chars = 1;
  } else {
    chars = std::clamp<int>(f.head.width, 0, kMaxFieldChars);
  }
  // Each copy writes the fill's k UTF-8 bytes, so 254 characters of 4 bytes still end inside
  // kFillTextSize.
  for (int i = 0; i < chars; ++i) std::memcpy(buffer + i * k, one, k);
  const int n = chars * static_cast<int>(k);
  buffer[n] = 0;
  return n;
}

int GetObjectWidth(const FormatSettings& fmt, FieldDef& f) {
  // Non-picture kinds answer their stored width. Picture kinds take the picture path, because
  // measured is false.
  if ((f.flags & kPictureKinds) == 0) return f.head.width;
  char buffer[kFillTextSize];
  return CalcFieldFillText(fmt, f, false, ' ', buffer);
}

int FieldAlignment(const FieldDef& f) {
  // A nibble of 0 means left; otherwise the value minus one: 1 left, 2 centred, 3 right.
  auto nibble = [](uint32_t v) { return v ? static_cast<int>(v) - 1 : 0; };
  const uint32_t kind = f.flags & kFieldKindMask;
  // A number prints right-aligned unless its format says left or centred.
  if (kind & kFieldNumeric) {
    const uint32_t a = (f.formatCode >> 12) & 0xF;
    // A top nibble of 1 is left and 2 is centred; 0 or any other value is right.
    return a == 1 ? 0 : a == 2 ? 1 : 2;
  }
  if (kind & (kFieldDate | kFieldDateTime | kFieldTime)) return nibble((f.formatCode >> 8) & 0xF);
  const uint32_t style = (f.formatCode >> 4) & 0xF;
  if (style == 4) {  // the stretching kind
    const uint32_t third = (f.formatCode >> 8) & 0xF;
    // For the stretching kind a third nibble of 2 is left; otherwise it maps as nibble does.
    return third == 2 ? 0 : nibble(third);
  }
  return nibble(style);
}

int PlacedFieldChars(const FormatSettings& fmt, const FieldDef& f, int chars) {
  if (FieldKind(&f) != kFieldLogical) return chars;
  // Both lengths are bounded by their arrays, so a text that fills its array without a NUL is
  // still measured safely.
  const int texts = static_cast<int>(std::max(strnlen(fmt.logT, sizeof fmt.logT), strnlen(fmt.logF, sizeof fmt.logF)));
  // With chars 4 and the texts "True" and "False", the answer is 5; texts 20 long are capped at
  // 15.
  return std::max(chars, std::min(texts, kLogicalFieldChars));
}

void UpdateUnitFieldWidths(CKmComposite* model, int pitch, const std::function<void(FieldDef&)>& sizeToText) {
  if (model == nullptr) return;
  for (FieldDef* f = model->fieldList; f != nullptr; f = f->next) {
    if (!HasUnitWidth(*f)) continue;
    const int unit = FieldWidthUnit(*f);
    // A field flagged for a unit but still without a measured width gets one from its characters
    // at pitch 10 before the conversion back.
    if (f->head.measuredWidth <= 0)
      f->head.measuredWidth = static_cast<int32_t>(ConvertMeasure(f->head.width, unit, kMeasureChars, 10, 0));
    // The conversion to characters at the new pitch can round to 0, so at least 1 character is
    // kept.
    int chars = static_cast<int>(ConvertMeasure(Word16(f->head.measuredWidth), kMeasureChars, unit, pitch, 0));
    SetChars(*f, std::max(chars, 1));
    // A logical field wider than 15 is cut to 15, and its measured width is recomputed from those
    // 15 at this pitch, so both widths agree.
    if ((f->flags & kFieldLogical) && f->head.width > kLogicalFieldChars) {
      SetChars(*f, kLogicalFieldChars);
      f->head.measuredWidth =
          static_cast<int32_t>(ConvertMeasure(kLogicalFieldChars, unit, kMeasureChars, pitch, 0));
    }
    if (sizeToText) sizeToText(*f);
  }
}
