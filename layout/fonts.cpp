/*
 * Builds a document's font table from the printer's faces and keeps its two default fonts. It also
 * gives layout items GDI font handles that are shared between items of the same face index, style
 * and size, and deletes a handle once no item holds it. ReloadFonts releases item fonts, rebuilds
 * the table through EnumPrinterFonts, BuildFontTable and LoadDefaultFonts, then reattaches and
 * measures through RecalcObjectExtents. Because table indexes change when the table is rebuilt,
 * ReleaseObjectFonts records each item's face in a process-wide counted atom map, and
 * AttachObjectFont looks that face up again. DocFonts' ownership bits decide which default handles
 * may be deleted.
 */
#include "layout/fonts.h"

#include "foundation/heap_strings.h"
#include "foundation/text_helpers.h"
#include "core/composite.h"
#include "platform/printer/printer_info.h"
#include "platform/text/utf8_text.h"
#include "layout/band_line_layout.h"
#include "layout/layout_helpers.h"
#include "platform/win/muldiv.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>

namespace {

// Style bits as CreateFontForEntry reads them: 1 bold, 2 italic, 4 underline, 8 strikeout.
constexpr int kStyleMask = 0xF;
// Underline alone is left out because an underlined item with the default face and size can use
// the underline default.
constexpr int kStyledBits = 0xB;  // bold, italic, strikeout

// Face names are program text: any script, compared ignoring case.
bool SameFace(const char* a, const char* b) { return utf8::EqualNoCase(a, b); }

// A face name longer than the record holds is cut between characters.
void CopyFace(char* to, const std::string& face) {
  // The whole field is zeroed first, so the copied face is always NUL-terminated.
  std::memset(to, 0, LF_FACESIZE);
  std::memcpy(to, face.data(), utf8::FitBytes(face, LF_FACESIZE - 1));
}

// Maps each atom to its face and the number of items holding it. Atoms are handed out upward from
// 0xC000 and are not reused after erasure.
struct FaceAtoms {
  std::map<WORD, std::pair<std::string, int>> byAtom;
  WORD next = 0xC000;
};
FaceAtoms& Atoms() {
  // One map for the whole process, shared by every document.
  static FaceAtoms atoms;
  return atoms;
}

// Height includes external leading. When no screen DC is available or the metrics call fails, the
// outputs keep their values.
void MeasureFont(HFONT font, int* height, int* descent) {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm{};
  if (GetTextMetricsA(dc, &tm)) {
    *height = tm.tmHeight + tm.tmExternalLeading;
    *descent = tm.tmDescent;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

bool IsDefault(const DocFonts& f, HFONT h) {
  return h != nullptr && (h == f.regularDefault || h == f.underlineDefault);
}

// Fields first, then texts: the order the font operations walk.
std::vector<ReportItemHead*> FontItems(LayoutTables& t) {
  std::vector<ReportItemHead*> out = PlacedFields(t.model);
  for (TextItem* x = t.textHead; x != nullptr; x = x->nextText) out.push_back(&x->head);
  return out;
}

TextItem* AsText(LayoutTables& t, ReportItemHead& h) {
  for (TextItem* x = t.textHead; x != nullptr; x = x->nextText)
    if (&x->head == &h) return x;
  return nullptr;
}

}  // namespace

void BuildFontTable(DocFonts& f, const LayoutMetrics& m, const std::vector<PrinterFace>& faces, int dpiX,
                    int dpiY) {
  f.table.clear();
  f.printerDpiX = static_cast<WORD>(dpiX);
  f.printerDpiY = static_cast<WORD>(dpiY);
  for (const PrinterFace& pf : faces) {
    // Raster faces are kept only when they are device fonts; nameless faces are skipped.
    if (pf.face.empty() || (pf.raster && !pf.device)) continue;
    // Faces are compared ignoring case, so the first of two spellings wins.
    const bool known = std::any_of(f.table.begin(), f.table.end(),
                                   [&](const FontEntry& e) { return SameFace(e.logFont.lfFaceName, pf.face.c_str()); });
    if (known) continue;
    FontEntry e;
    CopyFace(e.logFont.lfFaceName, pf.face);
    e.logFont.lfWeight = FW_NORMAL;
    e.logFont.lfPitchAndFamily = pf.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH;
    e.logFont.lfCharSet = ANSI_CHARSET;
    if (pf.device) e.fontFlags |= kFontDevice;
    if (pf.trueType) e.fontFlags |= kFontTrueType;
    // Normal or medium sets the regular weight; the last weight heavier than medium in the list
    // becomes the bold weight.
    for (int w : pf.weights) {
      if (w == FW_NORMAL || w == FW_MEDIUM) e.regularWeight = FW_NORMAL;
      if (w > FW_MEDIUM) e.boldWeight = w;
    }
    e.italicWeight = pf.hasItalic ? FW_NORMAL : 0;
    // At most kMaxRasterSizes distinct sizes between 1 and 255 are kept; a face without any is
    // treated as scalable by NearestFontSize.
    if (pf.raster)
      for (int s : pf.rasterSizes) {
        if (e.sizeCount >= kMaxRasterSizes) break;
        if (s <= 0 || s > 255 || std::count(e.sizes, e.sizes + e.sizeCount, s) != 0) continue;
        e.sizes[e.sizeCount++] = static_cast<BYTE>(s);
      }
    f.table.push_back(e);
  }
  // Items store positions in this sorted table, which is why faces must be recorded by name before
  // a rebuild.
  std::sort(f.table.begin(), f.table.end(), [](const FontEntry& a, const FontEntry& b) {
    return utf8::CompareNoCase(a.logFont.lfFaceName, b.logFont.lfFaceName) < 0;
  });
  // Defaults are chosen only after sorting, because defaultIndex is a position in the final table.
  LoadDefaultFonts(f, m);
}

void EnumPrinterFonts(DocFonts& f, const LayoutMetrics& m, const char* printer) {
  std::string name = printer != nullptr ? printer : "";
  // A missing or unknown printer falls back to the system default printer; with none, the faces
  // list stays empty and the table ends up empty.
  if (name.empty() || !PrinterExists(name.c_str())) {
    std::string driver, port;
    if (!GetDefaultPrinterNames(&name, &driver, &port)) name.clear();
  }
  std::vector<PrinterFace> faces;
  if (!name.empty())
    for (const PrinterFontFamily& fam : GetPrinterFontFamilies(name.c_str())) {
      PrinterFace pf;
      pf.face = fam.face;
      pf.fixedPitch = fam.fixedPitch;
      pf.trueType = fam.scalable;
      pf.device = !fam.scalable;  // a printer's own bitmap faces count as device fonts
      faces.push_back(pf);
    }
  // The printer library lays out at the screen's resolution.
  BuildFontTable(f, m, faces, kScreenDpi, kScreenDpi);
}

void FreeFontTable(DocFonts& f) { f.table.clear(); }

// Only defaults the document created are deleted; the stock fallback font is left.
DocFonts::~DocFonts() {
  if ((ownership & kOwnRegularDefault) && regularDefault != nullptr) DeleteObject(regularDefault);
  if ((ownership & kOwnUnderlineDefault) && underlineDefault != nullptr) DeleteObject(underlineDefault);
}

int FindFontByFace(const DocFonts& f, const char* face, bool fallBackToDefault) {
  if (face != nullptr)
    for (size_t i = 0; i < f.table.size(); ++i)
      if (SameFace(f.table[i].logFont.lfFaceName, face)) return static_cast<int>(i);
  // With fallBackToDefault false, an unknown or null face gives -1.
  return fallBackToDefault ? f.defaultIndex : -1;
}

// Sizes are decipoints, and listed sizes are whole points. Asked 105 becomes s 10; with 8 and 12
// listed both are 2 away, and the tie goes to the smaller, giving 80. Asked 125 truncates to 12
// points.
int NearestFontSize(const DocFonts& f, int index, int size) {
  const int asked = size != 0 ? size : (f.defaultSize != 0 ? f.defaultSize : 120);
  if (f.table.empty() || index < 0 || index >= static_cast<int>(f.table.size())) return asked;
  const FontEntry& e = f.table[index];
  if (e.sizeCount == 0) return asked;
  const int s = asked / 10;
  int below = 0, above = 10000;
  for (int i = 0; i < e.sizeCount && i < kMaxRasterSizes; ++i) {
    const int v = e.sizes[i];
    if (v == s) return s * 10;
    if (v < s && v > below) below = v;
    if (v > s && v < above) above = v;
  }
  if (below == 0 && above == 10000) return asked;
  // With nothing listed below, the smallest listed size is used rather than 0.
  if (below == 0) return above * 10;
  if (above == 10000) return below * 10;
  return (above - s < s - below ? above : below) * 10;
}

int FindDefaultFixedFont(const DocFonts& f) {
  // Courier New first, then the first fixed-pitch ANSI or OEM face; otherwise index 0, even when
  // the table is empty.
  const int courier = FindFontByFace(f, "Courier New", false);
  if (courier >= 0) return courier;
  for (size_t i = 0; i < f.table.size(); ++i) {
    const LOGFONTA& lf = f.table[i].logFont;
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH && (lf.lfCharSet == ANSI_CHARSET || lf.lfCharSet == OEM_CHARSET))
      return static_cast<int>(i);
  }
  return 0;
}

int ScreenFontHeight(const LayoutMetrics& m, int size) {
  const int px = DecipointsToPixels(m, size);
  // A negative height asks GDI to match the character height. A size that rounds to 0 pixels
  // becomes -1, because a height of 0 would make GDI pick its default size.
  return px == 0 ? -1 : -px;
}

HFONT CreateFontForEntry(const DocFonts& f, const LayoutMetrics& m, int index, int style, int size) {
  if (index < 0 || index >= static_cast<int>(f.table.size())) return nullptr;
  const FontEntry& e = f.table[index];
  LOGFONTA lf = e.logFont;
  lf.lfHeight = ScreenFontHeight(m, size);
  lf.lfWidth = 0;
  // Bold and italic are applied only when the entry recorded a bold weight or an italic.
  lf.lfWeight = (style & 1) && e.boldWeight != 0 ? e.boldWeight : FW_NORMAL;
  lf.lfItalic = (style & 2) && e.italicWeight != 0 ? 1 : 0;
  lf.lfUnderline = (style & 4) ? 1 : 0;
  lf.lfStrikeOut = (style & 8) ? 1 : 0;
  lf.lfOutPrecision = lf.lfClipPrecision = lf.lfQuality = 0;
  return CreateFontIndirectA(&lf);
}

void LoadDefaultFonts(DocFonts& f, const LayoutMetrics& m) {
  // Owned defaults are freed and the bits cleared before new ones are made, so a reload never
  // leaks or double-deletes them.
  if ((f.ownership & kOwnRegularDefault) && f.regularDefault) DeleteObject(f.regularDefault);
  if ((f.ownership & kOwnUnderlineDefault) && f.underlineDefault) DeleteObject(f.underlineDefault);
  f.regularDefault = f.underlineDefault = nullptr;
  f.ownership = 0;
  f.defaultIndex = 0;
  // The first device font is the default face unless the settings face is found; an unknown
  // settings face falls back to this choice.
  for (size_t i = 0; i < f.table.size(); ++i)
    if (f.table[i].fontFlags & kFontDevice) {
      f.defaultIndex = static_cast<WORD>(i);
      break;
    }
  if (!f.table.empty() && !f.settingsFace.empty())
    f.defaultIndex = static_cast<WORD>(FindFontByFace(f, f.settingsFace.c_str(), true));
  f.defaultSize = static_cast<WORD>(NearestFontSize(f, f.defaultIndex, f.settingsSize));
  // When creation fails, the stock font is used and ownership stays clear, so it is never deleted.
  if ((f.regularDefault = CreateFontForEntry(f, m, f.defaultIndex, 0, f.defaultSize)) != nullptr)
    f.ownership |= kOwnRegularDefault;
  else
    f.regularDefault = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
  if ((f.underlineDefault = CreateFontForEntry(f, m, f.defaultIndex, 4, f.defaultSize)) != nullptr)
    f.ownership |= kOwnUnderlineDefault;
  else
    f.underlineDefault = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
  MeasureFont(f.regularDefault, &f.defaultLineHeight, &f.defaultDescent);
}

WORD AddFaceAtom(const char* face) {
  // Atom 0 stands for no atom: an empty face or a full atom range gets it.
  if (face == nullptr || *face == 0) return 0;
  FaceAtoms& a = Atoms();
  for (auto& kv : a.byAtom)
    if (SameFace(kv.second.first.c_str(), face)) {
      // An equal face, ignoring case, shares the atom and raises its count, so each AddFaceAtom
      // needs one DeleteFaceAtom.
      ++kv.second.second;
      return kv.first;
    }
  if (a.next == 0xFFFF) return 0;
  const WORD atom = a.next++;
  a.byAtom[atom] = {face, 1};
  return atom;
}

bool GetFaceAtomName(WORD atom, std::string* face) {
  auto it = Atoms().byAtom.find(atom);
  if (it == Atoms().byAtom.end()) return false;
  if (face != nullptr) *face = it->second.first;
  return true;
}

void DeleteFaceAtom(WORD atom) {
  auto it = Atoms().byAtom.find(atom);
  // Erased when its last holder lets go; an unknown atom is ignored.
  if (it != Atoms().byAtom.end() && --it->second.second <= 0) Atoms().byAtom.erase(it);
}

HFONT FindFontHandle(LayoutTables& t, int index, int style, int size) {
  // Lets a new item reuse the handle of any field or text with the same index, style and size
  // instead of creating another.
  for (ReportItemHead* h : FontItems(t))
    if (h->fontHandle != nullptr && h->fontIndex == index && (h->fontStyle & kStyleMask) == style &&
        h->pointSize == size)
      return static_cast<HFONT>(h->fontHandle);
  return nullptr;
}

bool IsFontShared(LayoutTables& t, const DocFonts& f, HFONT h, bool any, uint32_t mask) {
  // With any false, a default counts as shared and items with a mask flag are not counted as
  // holders; with any true, every holder counts.
  if (!any && IsDefault(f, h)) return true;
  int holders = 0;
  for (ReportItemHead* item : FontItems(t)) {
    if (item->fontHandle != h) continue;
    if (!any && (item->flags & mask) != 0) continue;
    ++holders;
  }
  return holders > 0;
}

namespace {

// The handle an item gave up for another goes when no item holds it.
void DropFormerFont(LayoutTables& t, DocFonts& f, HFONT former, const ReportItemHead& item) {
  // The item already holds its new handle, so only other items count as holders of the former one.
  if (former == nullptr || former == item.fontHandle || IsDefault(f, former) || IsFontShared(t, f, former, true, 0))
    return;
  DeleteObject(former);
}

}  // namespace

void AttachObjectFont(LayoutTables& t, DocFonts& f, ReportItemHead& item, bool onlyIfStyled) {
  if (f.table.empty()) return;
  if (onlyIfStyled && (item.fontStyle & kStyledBits) == 0) return;
  const HFONT former = static_cast<HFONT>(item.fontHandle);
  std::string face;
  // The face comes from a recorded atom first, which consumes one count. Next, an item being
  // attached again keeps its table face. Otherwise the default face is used.
  if (item.faceAtom != 0 && GetFaceAtomName(item.faceAtom, &face)) {
    DeleteFaceAtom(item.faceAtom);
  } else if (former != nullptr && item.fontIndex >= 0 && item.fontIndex < static_cast<int>(f.table.size())) {
    // Attached again (extents recomputed after an edit): it keeps its face.
    face = f.table[item.fontIndex].logFont.lfFaceName;
  } else {
    face = f.table[f.defaultIndex < f.table.size() ? f.defaultIndex : 0].logFont.lfFaceName;
  }
  // Cleared whether or not the atom was found, so a stale atom is not used twice.
  item.faceAtom = 0;
  // A face missing from the rebuilt table falls back to the default index.
  const int index = FindFontByFace(f, face.c_str(), true);
  if (TextItem* x = AsText(t, item); x != nullptr && x->text != nullptr && index >= 0 &&
                                     index < static_cast<int>(f.table.size())) {
    const bool wasBoxFace = SameFace(face.c_str(), kBoxDrawingFace);
    const bool isBoxFace = SameFace(f.table[index].logFont.lfFaceName, kBoxDrawingFace);
    if (wasBoxFace && !isBoxFace) {
      // The text grows as its OEM letters become UTF-8: a block of its new size.
      const std::string text = OemTextToAnsi(x->text, ' ');
      // When the reallocation fails, the text stays as it was.
      if (void* grown = HeapReAllocZero(x->text, static_cast<DWORD>(text.size() + 1))) {
        x->text = static_cast<char*>(grown);
        std::memcpy(x->text, text.c_str(), text.size() + 1);
      }
    } else if (!wasBoxFace && isBoxFace) {
      // Bytes equal to the model's SpaceDotChar, or 183 without a model, become byte 250, which
      // OemTextToAnsi turns back into a blank.
      const int sub = t.model != nullptr ? t.model->SpaceDotChar : 183;
      for (char* c = x->text; *c != 0; ++c)
        if (static_cast<unsigned char>(*c) == static_cast<unsigned char>(sub)) *c = static_cast<char>(250);
    }
  }
  // A point size of 0 means the document's default size, and the result is snapped to a size the
  // face lists.
  const int size = NearestFontSize(f, index, item.pointSize != 0 ? item.pointSize : f.defaultSize);
  const int style = item.fontStyle & kStyleMask;
  // Its own former font is no match: the item's look may have changed since.
  item.fontHandle = nullptr;
  // Only a non-default face or size, or bold, italic or strikeout, gets a handle of its own;
  // anything else uses one of the two defaults.
  if (index != f.defaultIndex || size != f.defaultSize || (style & kStyledBits) != 0) {
    HFONT h = FindFontHandle(t, index, style, size);
    // A newly created handle belongs to the items; ReleaseUnusedFonts, ReleaseObjectFonts or
    // DropFormerFont deletes it.
    if (h == nullptr) h = CreateFontForEntry(f, t.metrics, index, style, size);
    if (h != nullptr) {
      item.fontHandle = h;
      item.pointSize = size;
      item.fontIndex = index;
      item.fontStyle = static_cast<uint8_t>(style);
      MeasureFont(h, &item.height, &item.descent);
      DropFormerFont(t, f, former, item);
      return;
    }
  }
  // Also the path when creating a font failed; the item's style bits are left as they were.
  item.fontHandle = (style & 4) ? f.underlineDefault : f.regularDefault;
  item.pointSize = f.defaultSize;
  item.fontIndex = f.defaultIndex;
  item.height = f.defaultLineHeight;
  item.descent = f.defaultDescent;
  DropFormerFont(t, f, former, item);
}

void AttachAllFonts(LayoutTables& t, DocFonts& f, bool onlyIfStyled) {
  for (ReportItemHead* h : FontItems(t)) AttachObjectFont(t, f, *h, onlyIfStyled);
}

// Deletes each non-default handle whose every holder carries a mask flag, and clears it in all of
// them.
void ReleaseUnusedFonts(LayoutTables& t, DocFonts& f, uint32_t mask) {
  std::vector<ReportItemHead*> items = FontItems(t);
  for (ReportItemHead* item : items) {
    HFONT h = static_cast<HFONT>(item->fontHandle);
    if ((item->flags & mask) == 0 || h == nullptr || IsDefault(f, h)) continue;
    bool usedElsewhere = false;
    for (ReportItemHead* other : items)
      if (other->fontHandle == h && (other->flags & mask) == 0) usedElsewhere = true;
    if (usedElsewhere) continue;
    DeleteObject(h);
    for (ReportItemHead* other : items)
      if (other->fontHandle == h) other->fontHandle = nullptr;
  }
}

// Deletes every handle items hold except unowned defaults and clears it in each holder. Unless
// recreate is set, an open report records each holder's face as an atom for AttachObjectFont to
// find after a rebuild.
void ReleaseObjectFonts(LayoutTables& t, DocFonts& f, bool recreate, bool reportOpen) {
  std::vector<ReportItemHead*> items = FontItems(t);
  for (ReportItemHead* item : items) {
    HFONT h = static_cast<HFONT>(item->fontHandle);
    if (h == nullptr) continue;
    const bool regular = h == f.regularDefault, underline = h == f.underlineDefault;
    // A default the document does not own (the stock font) is not deleted.
    const bool owned = (!regular && !underline) || (regular && (f.ownership & kOwnRegularDefault)) ||
                       (underline && (f.ownership & kOwnUnderlineDefault));
    if (owned) DeleteObject(h);
    if (regular) {
      f.regularDefault = nullptr;
      f.ownership &= ~kOwnRegularDefault;
    }
    if (underline) {
      f.underlineDefault = nullptr;
      f.ownership &= ~kOwnUnderlineDefault;
    }
    for (ReportItemHead* other : items) {
      if (other->fontHandle != h) continue;
      other->fontHandle = nullptr;
      const int idx = other->fontIndex;
      if (!recreate && reportOpen && idx >= 0 && idx < static_cast<int>(f.table.size()))
        other->faceAtom = AddFaceAtom(f.table[idx].logFont.lfFaceName);
      else
        other->faceAtom = 0;
    }
  }
  // Without recreate the defaults stay null until LoadDefaultFonts runs again.
  if (recreate) LoadDefaultFonts(f, t.metrics);
}

void ValidateDefaultFont(LayoutTables& t, DocFonts& f, bool reportOpen) {
  if (!f.table.empty() && reportOpen) {
    for (ReportItemHead* item : FontItems(t)) {
      if (item->fontHandle == nullptr) continue;
      // Defaults an item still holds are disowned, so LoadDefaultFonts creates new ones without
      // deleting those handles.
      if (item->fontHandle == f.regularDefault) f.ownership &= ~kOwnRegularDefault;
      if (item->fontHandle == f.underlineDefault) f.ownership &= ~kOwnUnderlineDefault;
    }
  }
  LoadDefaultFonts(f, t.metrics);
}

void ReloadFonts(LayoutTables& t, DocFonts& f, const char* printer, bool redo) {
  // Releasing first records faces while the old indexes still name them; the rebuilt table may
  // order faces differently.
  if (redo) ReleaseObjectFonts(t, f, false, true);
  FreeFontTable(f);
  EnumPrinterFonts(f, t.metrics, printer);
  if (redo) {
    RecalcObjectExtents(t, f, false, false, false);
    t.Hooks().RedrawAllPanes();
  }
}

void RecalcObjectExtents(LayoutTables& t, DocFonts& f, bool onlyIfStyled, bool useWidth, bool fromColumns) {
  MeasureObjectExtents(t, f, onlyIfStyled, useWidth, fromColumns);
  // Extents and fonts have changed, so the current line and caret position are reset.
  t.currentLine = 0;
  t.Hooks().ResetCaretX();
}

void MeasureObjectExtents(LayoutTables& t, DocFonts& f, bool onlyIfStyled, bool useWidth, bool fromColumns) {
  AttachAllFonts(t, f, onlyIfStyled);
  for (ReportItemHead* item : FontItems(t)) {
    // Measured as SizeObjectToText measures, so that an item sized by it
    // keeps its extent when a reopened report is measured again.
    std::string text;
    if (TextItem* x = AsText(t, *item)) text = x->text != nullptr ? x->text : "";
    else if (FieldOfItem(item) != nullptr) text = FieldShownText(t, *item);
    else continue;
    int h = 0;
    const int w = MeasureObjectText(t, *item, text, &h, nullptr, nullptr);
    const LayoutMetrics& m = t.metrics;
    // 1 is centred, 2 is right and anything else left, as FieldAlignment answers.
    switch (ItemAlignment(t, *item)) {
      case 1:
        // With useWidth the text is centred on its column span: a span of 80, a column edge of 40
        // and w 30 give left 65 and right 95.
        if (useWidth) item->left = CharCellWidth(m, item->width) / 2 + CharCellWidth(m, item->column) - w / 2;
        else if (fromColumns) item->left = CharCellWidth(m, item->column) - w / 2;
        else if (item->left < 0) item->left = SnapToCharCell(m, (item->left + item->right) / 2) - w / 2;
        if (item->left < 0) item->left = 0;
        item->right = item->left + w;
        break;
      case 2:
        if (fromColumns) {
          // The right edge is the column's end (plus the width with useWidth), but at least w, so
          // left never goes below 0.
          item->right = std::max(CharCellWidth(m, item->column + (useWidth ? item->width : 0)), w);
          item->left = item->right - w;
        } else {
          item->left = item->right - w;
          if (item->left < 0) {
            item->left = 0;
            item->right = w;
          }
        }
        break;
      default:
        if (fromColumns) item->left = CharCellWidth(m, item->column);
        item->right = item->left + w;
        break;
    }
    // The height is replaced only when measuring gave one.
    if (h != 0) item->height = h;
  }
  RelayoutAfterFontChange(t, false, 0xFFFF);
  RelayoutAfterFontChange(t, false, 0xFFFF);
}
