/*
 * Places, sizes and snaps report items on the layout's character grid and on the raster of their
 * band lines. An item's alignment is found from its field, text, line/box or picture entry, and it
 * picks the anchor x (left edge, centre or right edge) that column moves, snapping and resizing
 * keep fixed. Text width is measured with GDI on a screen device context. Vertical snapping uses
 * the band line record the item sits on. The grid snapping routines return coordinates unchanged
 * when the metrics turn snapping off or Alt is held, and resizing ends by clamping the item into
 * the page width.
 */
#include "layout/layout_helpers.h"
#include "platform/text/utf8_text.h"

#include "layout/field_width.h"
#include "core/composite.h"
#include "expr/document_format.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"

#include <algorithm>

namespace {
// Maps the high nibble of an alignment byte to 0 for left, 1 for centre and 2 for right; any other
// nibble counts as left.
int AlignmentOfByte(BYTE a) {
  switch (a & 0xF0) {
    case kAlignCentre: return 1;
    case kAlignRight: return 2;
    default: return 0;
  }
}

// Walks the text list and matches by the address of the embedded head, so only the head stored
// inside a text item matches, never a copy of it.
TextItem* TextOf(LayoutTables& t, const ReportItemHead& item) {
  for (TextItem* x = t.textHead; x != nullptr; x = x->nextText)
    if (&x->head == &item) return x;
  return nullptr;
}

// One character cell in pixels, never below 1, so the divisions and remainders by it elsewhere
// cannot be by zero.
int Cell(const LayoutTables& t) { return std::max(1, CharCellWidth(t.metrics, 1)); }

// Only a used record of the table has a raster.
const BandLineRec* LineRec(const LayoutTables& t, int line) {
  const BandLineTable& table = t.Lines();
  // Null when there is no table or the line is outside the fixed record count; callers then leave
  // their coordinates unchanged.
  if (table.lines == nullptr || line < 0 || line >= kBandLineTableRecords) return nullptr;
  return &table.lines[line];
}

// Without a raster, GetBandLineY snaps only to the record's edges and SnapObjectToCells skips
// vertical snapping.
bool IsSized(const BandLineRec& r) { return r.kind != kBandFree && r.heightMode != 0; }
}  // namespace

bool TestObjectFlag40(const ReportItemHead& item) {
  return (item.flags & kItemKindLine) != 0 && (reinterpret_cast<const LineBoxItem&>(item).borders & kBorderVertical) == 0;
}

int ItemAlignment(LayoutTables& t, const ReportItemHead& item) {
  // Looked up in order: field definition, text list, lines and boxes, then pictures; an item found
  // nowhere is left aligned (0).
  if (const FieldDef* f = FieldOfItem(&item)) return FieldAlignment(*f);
  if (TextItem* x = TextOf(t, item)) return AlignmentOfByte(x->alignment);
  for (int i = 0; i < t.linesBoxes.Count(); ++i)
    if (&t.linesBoxes.At(i)->head == &item) return AlignmentOfByte(t.linesBoxes.At(i)->alignment);
  for (int i = 0; i < t.pictures.Count(); ++i)
    if (&t.pictures.At(i)->head == &item) return AlignmentOfByte(t.pictures.At(i)->alignment);
  return 0;
}

std::string FieldShownText(const LayoutTables& t, const ReportItemHead& item) {
  FieldDef* f = FieldOfItem(const_cast<ReportItemHead*>(&item));
  if (f == nullptr) return std::string();
  FormatSettings fmt;
  // With an owning document, its format settings are taken whole; otherwise the defaults stay and
  // only the model is set.
  if (t.model != nullptr && t.model->owner != nullptr) TakeDocumentFormat(fmt, *t.model->owner);
  else fmt.model = t.model;
  char buffer[kFillTextSize + 1] = {};
  const int n = CalcFieldFillText(fmt, *f, false, kLayoutFieldFill, buffer);
  // The returned count is clamped to 0..kFillTextSize, so a negative result gives an empty string
  // and an overlong one cannot read past the buffer.
  return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, kFillTextSize)));
}

int LayoutWidthPixels(const LayoutTables& t) { return CharCellWidth(t.metrics, kLayoutColumns); }

// Anchor per alignment: left 100 and right 161 give 100 for left, 130 for centre (integer halving)
// and 161 for right.
int GetAlignedX(LayoutTables& t, const ReportItemHead& item) {
  switch (ItemAlignment(t, item)) {
    case 1: return item.left + (item.right - item.left) / 2;
    case 2: return item.right;
    default: return item.left;
  }
}

// Column by integer division of the anchor: an anchor of 130 with an 8-pixel cell is column 16.
int GetAlignedColumn(LayoutTables& t, const ReportItemHead& item) { return GetAlignedX(t, item) / Cell(t); }

// Past the right edge, the item shifts left by the overrun (not below 0) and takes the given
// width: left 600, right 700, limit 640, width 100 gives 540..640. A negative left shifts the item
// right to 0 and keeps its extent.
void ClampToPageWidth(LayoutTables& t, ReportItemHead& item, int width) {
  const int limit = LayoutWidthPixels(t);
  if (item.right > limit) {
    item.left = std::max(0, item.left - (item.right - limit));
    item.right = item.left + width;
  } else if (item.left < 0) {
    item.right -= item.left;
    item.left = 0;
  }
}

// Works like the page clamp, but vertically against the last band line's bottom, keeping the
// height; nothing happens without a band table.
void ClampToBandArea(LayoutTables& t, ReportItemHead& item) {
  const BandLineRec* last = LineRec(t, kBandLineTableRecords - 1);
  if (last == nullptr) return;
  const int height = item.bottom - item.top;
  if (item.bottom > last->bottom) {
    item.top = std::max(0, item.top - (item.bottom - last->bottom));
    item.bottom = item.top + height;
  } else if (item.top < 0) {
    item.bottom -= item.top;
    item.top = 0;
  }
}

void MoveObjectToColumn(LayoutTables& t, ReportItemHead& item, int column) {
  // The column becomes pixels; the item keeps its width and its alignment anchor lands on x.
  const int x = CharCellWidth(t.metrics, column);
  const int width = item.right - item.left;
  switch (ItemAlignment(t, item)) {
    case 1: item.left = x - width / 2; break;
    case 2: item.left = x - width; break;
    default: {
      const int limit = LayoutWidthPixels(t);
      // A left-aligned item aimed at or past the page edge goes on the last cell instead.
      item.left = x >= limit ? limit - Cell(t) : x;
      break;
    }
  }
  // Centre and right alignment can push left below zero; it is clamped to 0 and the width is kept.
  if (item.left < 0) item.left = 0;
  item.right = item.left + width;
}

void SnapObjectToCells(LayoutTables& t, ReportItemHead& item) {
  // Horizontal snapping always happens; vertical snapping needs a sized raster and snapping on,
  // then moves the bottom to the nearest raster line and keeps the height.
  MoveObjectToColumn(t, item, SnapToCharCell(t.metrics, GetAlignedX(t, item)) / Cell(t));
  const BandLineRec* r = LineRec(t, item.bandLine);
  if (r == nullptr || !IsSized(*r) || !t.metrics.snapping) return;
  // The nearest raster line, so that snapping an item already on the raster
  // leaves it where it is.
  const int height = item.bottom - item.top;
  item.bottom = NearestLineInBand(t, item.bandLine, item.bottom);
  item.top = item.bottom - height;
}

// GetAsyncKeyState sets the high bit, read as a negative short, while the key is down.
bool AltKeyDown() { return GetAsyncKeyState(VK_MENU) < 0; }

// Snaps in document space (x plus scrollX) and converts back. With cell 8, scrollX 3 and x 10: v
// is 13, remainder 5, down 8. kSnapXUp gives 13, kSnapXDown gives 5, and any other mode rounds to
// nearest (2*5 > 8) and gives 13; an exact half rounds down.
int SnapXToGrid(const LayoutTables& t, int x, int mode, bool altDown) {
  if (!t.metrics.snapping || altDown) return x;
  const int cell = Cell(t);
  const long v = static_cast<long>(x) + t.scrollX;
  long r = v % cell;
  // The C++ remainder keeps the dividend's sign; adding a cell brings it into 0..cell-1 so
  // negative positions floor too: v -5 gives r 3 and down -8.
  if (r < 0) r += cell;
  const long down = v - r;
  long snapped = down;
  if (mode == kSnapXUp) snapped = r == 0 ? v : down + cell;
  else if (mode != kSnapXDown && 2 * r > cell) snapped = down + cell;
  return static_cast<int>(snapped - t.scrollX);
}

int MeasureTextWidth(const LayoutTables& t, HFONT font, const char* text, int length) {
  // Bad input, no device context or a failed measurement all fall back to one cell width.
  if (text == nullptr || length < 0) return Cell(t);
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return Cell(t);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{0, 0};
  const BOOL ok = GetTextExtentPoint32A(dc, text, length, &size);
  // The old font goes back into the shared screen DC before the DC is released.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return ok ? size.cx : Cell(t);
}

int LineTopInBand(const LayoutTables& t, int line, int y) {
  const BandLineRec* r = LineRec(t, line);
  if (r == nullptr) return y;
  // The :: prefix calls the global helper of the same name with the record's bottom, its pixel
  // height and the metrics line height, not this overload.
  return ::LineTopInBand(r->bottom, r->pixelHeight, LineHeightPixels(t.metrics), y);
}

int NearestLineInBand(const LayoutTables& t, int line, int y) {
  const BandLineRec* r = LineRec(t, line);
  if (r == nullptr) return y;
  return ::NearestLineInBand(r->bottom, r->pixelHeight, LineHeightPixels(t.metrics), y);
}

// Unsized records snap to their top row (bottom - pixelHeight + 1) for kSnapTop, else to their
// bottom, minus scrollY. Sized ones clamp into top..bottom and snap inside: top 10, bottom 50,
// step 8 and y 25 give down 18 and up 26, so kSnapTop gives 18, kSnapBottom 26, and the nearer
// line otherwise, 26, with ties going down.
int GetBandLineY(LayoutTables& t, int line, int y, int mode, bool altDown) {
  const BandLineRec* r = LineRec(t, line);
  if (r == nullptr || !t.metrics.snapping || altDown) return y;
  if (!IsSized(*r)) return (mode == kSnapTop ? r->bottom - r->pixelHeight + 1 : r->bottom) - t.scrollY;
  const int top = r->bottom - r->pixelHeight;
  const int step = LineHeightPixels(t.metrics);
  if (y <= top) return top;
  if (y >= r->bottom || step <= 0) return r->bottom;
  const int down = top + (y - top) / step * step;
  // A y already on a raster line keeps up equal to it, and up never passes the bottom.
  const int up = std::min(down == y ? y : down + step, r->bottom);
  if (mode == kSnapTop) return down;
  if (mode == kSnapBottom) return up;
  return y - down <= up - y ? down : up;
}

int MeasureObjectText(LayoutTables& t, const ReportItemHead& item, const std::string& text, int* height,
                      int* descent, int* chars) {
  int h = 0, d = 0, w = 0;
  // Graphic items measure their own inclusive bounds, adding 1 on each axis.
  if (IsGraphicItem(item)) {
    w = item.right - item.left + 1;
    h = item.bottom - item.top + 1;
  } else {
    HDC dc = GetDC(nullptr);
    SIZE size{0, 0};
    TEXTMETRICA tm{};
    if (dc != nullptr) {
      HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(item.fontHandle));
      if (!GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size)) size.cx = Cell(t);
      if (GetTextMetricsA(dc, &tm)) {
        // Line height includes external leading; if the metrics call fails, the extent's height is
        // used.
        h = tm.tmHeight + tm.tmExternalLeading;
        d = tm.tmDescent;
      }
      SelectObject(dc, old);
      ReleaseDC(nullptr, dc);
    } else {
      size.cx = Cell(t);
    }
    if (h == 0) h = size.cy;
    w = size.cx;
    // A field with a unit width overrides the measured width with hundredths × cell × GridPitch /
    // 100, computed in 64 bits so the product cannot overflow int.
    const FieldDef* f = FieldOfItem(&item);
    // The unit width is kept in hundredths of an inch or tenths of a
    // millimetre; both measure as hundredths here.
    if (f != nullptr && HasUnitWidth(*f) && FieldWidthHundredths(*f) > 0)
      w = static_cast<int>(static_cast<long long>(FieldWidthHundredths(*f)) * Cell(t) * GridPitch(t.metrics) / 100);
  }
  if (height) *height = h;
  if (descent) *descent = d;
  // chars counts UTF-8 characters, not bytes.
  if (chars) *chars = static_cast<int>(utf8::CharCount(text));
  return w;
}

void SizeObjectToText(LayoutTables& t, ReportItemHead& item) {
  std::string text;
  // Text items measure their own text, fields their formatted fill text and graphics their bounds;
  // any other item is left untouched.
  TextItem* x = TextOf(t, item);
  if (x != nullptr) text = x->text != nullptr ? x->text : "";
  else if (FieldOfItem(&item) != nullptr) text = FieldShownText(t, item);
  else if (!IsGraphicItem(item)) return;
  // The anchor is taken before measuring, so the aligned edge or centre stays put while the width
  // changes.
  const int anchor = GetAlignedX(t, item);
  int height = 0, descent = 0, chars = 0;
  const int w = MeasureObjectText(t, item, text, &height, &descent, &chars);
  switch (ItemAlignment(t, item)) {
    case 1: item.left = anchor - w / 2; break;
    case 2: item.left = anchor - w; break;
    default: break;
  }
  item.right = item.left + w;
  ClampToPageWidth(t, item, w);
  if (IsGraphicItem(item)) return;
  item.height = height;
  item.descent = descent;
  // Only text items store their character count, capped at 255 for the byte field.
  if (x != nullptr) item.width = static_cast<uint8_t>(std::min(chars, 255));
  // A new height moves the top; the bottom stays.
  item.top = item.bottom - height;
}
