// Typing text on the layout: the in-place editor opens at the caret (a new
// text) or over the current text, Enter stores what was typed (a new text
// item, changed characters, or the text deleted when emptied), Esc throws it
// away.
#include "designer/band_view.h"
#include "designer/design_view.h"
#include "dialogs/edit_text.h"
#include "engine/doc_upkeep.h"
#include "foundation/doc_base.h"
#include "foundation/heap_strings.h"
#include "layout/fonts.h"
#include "layout/layout_helpers.h"
#include "platform/text/utf8_text.h"
#include "platform/win/beep.h"
#include "platform/win/dialog.h"
#include "platform/win/resources.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {
// Counted in characters, not bytes: it is the editor's limit, and CommitTextEdit cuts the typed
// text at the byte offset of this many UTF-8 characters, so a multi-byte character is never split.
constexpr int kTextLimit = 254;  // characters
constexpr uint32_t kNotText = 0x7D0;
constexpr unsigned char kBoxFaceFill = 250;

// The face name is compared with kBoxDrawingFace without regard to case. A null font, or one whose
// LOGFONT cannot be read, counts as not matching, so the editor then fills with a plain blank.
bool IsBoxFace(HFONT font) {
  LOGFONTA lf{};
  if (font == nullptr || GetObjectA(font, sizeof lf, &lf) == 0) return false;
  return strcasecmp(lf.lfFaceName, kBoxDrawingFace) == 0;
}

// Measures the first n bytes of text in the given font on the window's screen DC and selects the
// old font back before releasing the DC. If no DC can be had the result is 0 by 0, and callers
// then treat the text as fitting.
SIZE Extent(HWND w, HFONT font, const char* text, int n) {
  SIZE s{0, 0};
  HDC dc = GetDC(w);
  if (dc == nullptr) return s;
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32A(dc, text, n, &s);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  return s;
}
}  // namespace

// A firstChar of 0 opens the editor over the current item, which must carry none of the kNotText
// bits. Any other value starts a new text at the caret, beginning with that character. Nothing
// opens while an editor is already open, no report is open, or any layout mode is set. Only a font
// too tall for the client area beeps here; callers beep on the other refusals.
bool CKmView::BeginTextEdit(int firstChar) {
  LayoutTables* t = Layout();
  if (t == nullptr || m_pDoc == nullptr || EditorOpen() || !ReportOpen() || Mode() != 0) return false;
  TextItem* edited = nullptr;
  if (firstChar == 0) {
    ReportItemHead* current = t->currentItem;
    if (current == nullptr || (current->flags & kNotText)) return false;
    edited = reinterpret_cast<TextItem*>(current);
  }
  DocFonts* fonts = m_pDoc->m_pFonts;
  // Font chain: the item's own font, else the document's regular default, else the stock
  // ANSI_VAR_FONT. CommitTextEdit repeats the same chain, so the width it measures matches what
  // the editor showed.
  HFONT font = edited && edited->head.fontHandle ? static_cast<HFONT>(edited->head.fontHandle)
               : fonts && fonts->regularDefault ? fonts->regularDefault
                                                : static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
  // The fill goes to the editor. On commit every blank is stored as the editor's FillChar.
  const char fill = static_cast<char>(IsBoxFace(font) ? kBoxFaceFill : ' ');
  std::string start;
  if (edited) {
    // The length is bounded by the text's heap block size, so a block without a terminator is
    // never read past its end.
    start.assign(edited->text ? edited->text : "", edited->text ? strnlen(edited->text, HeapBlockSize(edited->text)) : 0);
  } else if (firstChar == ' ') {
    // A Space key on an empty spot starts the text with the fill character rather than a plain
    // blank.
    start.assign(1, fill);
  } else {
    // The character typed, whole, in any script.
    utf8::Append(start, static_cast<uint32_t>(firstChar));
  }
  TEXTMETRICA tm{};
  HDC dc = GetDC(m_hWnd);
  if (dc) {
    HGDIOBJ old = ::SelectObject(dc, font);
    GetTextMetricsA(dc, &tm);
    ::SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
  }
  // Editor height is the font height plus 4, at least 1. For example, a tmHeight of 16 gives 20.
  // With no DC the metrics stay zero and the height is 4.
  const int height = std::max<int>(1, tm.tmHeight + 4);
  if (height > ClientHeight()) {
    MessageBeep(0);
    return false;
  }
  const int descent = tm.tmDescent + 2;
  const int line = edited ? edited->head.bandLine : CaretLine();
  // The baseline in layout coordinates: bottom minus descent for an existing text, otherwise the
  // caret's Y.
  const int base = edited ? edited->head.bottom - edited->head.descent : CaretY();
  int x = 0;
  if (edited) {
    EnsureXVisible(edited->head.right, true);
    x = edited->head.left - ScrollX();
  } else {
    x = m_nCaretX - ScrollX();
    // A new text's caret X is scrolled into view when it lies left of the window or within one
    // inch (dpiX) of the right edge. For example, with a client width of 800 and dpiX of 96, any x
    // above 704 scrolls.
    if (x < 0 || x > ClientWidth() - t->metrics.dpiX) {
      EnsureXVisible(m_nCaretX, false);
      x = m_nCaretX - ScrollX();
    }
  }
  x = std::max(x, 0);
  DestroyCaretIfOwned();
  EnsureLineVisible(line, nullptr);
  // Places the editor so its bottom lies descent pixels below the baseline. For example, base 300,
  // scroll 100, height 20 and descent 6 give a top of 186. If that runs past the bottom of the
  // client area, one line-down scroll is tried and the top is computed again. It is then kept at 1
  // or more.
  int top = base - ScrollY() - height + descent;
  if (top > 0 && top + height > ClientHeight()) {
    VScrollLayout(SB_LINEDOWN, 0);
    top = base - ScrollY() - height + descent;
  }
  if (top <= 0) top = 1;
  const SIZE text = Extent(m_hWnd, font, start.c_str(), static_cast<int>(start.size()));
  const SIZE mm = Extent(m_hWnd, font, "MM", 2);
  // Room for the text plus the width of "MM", capped at the client's right edge, and never less
  // than 1.
  const int width = std::max(1, std::min<int>(text.cx + mm.cx, ClientWidth() - 1 - x));
  m_rcEditor = RECT{x - 8, top, x + width, top + height};
  m_pEditor = std::make_unique<CEditText>(m_hWnd);
  // If StartEdit fails the editor is discarded before any view state is set, so EditorOpen stays
  // false.
  if (!m_pEditor->StartEdit(font, m_rcEditor, kTextLimit, start.c_str(), fill)) {
    m_pEditor.reset();
    return false;
  }
  m_hEditor = m_pEditor->Window();
  // Null here marks a new text; CommitTextEdit decides between placing and changing by this value.
  m_pEditedText = edited;
  InvalidateRect(m_hWnd, nullptr, TRUE);
  m_pHost->ShowMessage(LoadResString(192).c_str());
  // The format bar's font controls go grey while the editor is open.
  m_pHost->UpdateFormatBar();
  return true;
}

// Drops whole characters from the end with utf8::Prev while left plus the width exceeds
// LayoutWidth, and returns the bytes kept. For example, left 700, a layout width of 720 and
// 8-pixel characters: "abc" measures 724, so one character is dropped, leaving 716 and a result of
// 2. The result is 0 when not even one character fits.
int CKmView::FitTextToLayoutWidth(const char* text, int length, int left, HFONT font) {
  // Measured from the text's place on the layout, whatever the scrolling;
  // a character at a time, never a part of one.
  const char* end = text + length;
  while (end > text && left + Extent(m_hWnd, font, text, static_cast<int>(end - text)).cx > LayoutWidth())
    utf8::Prev(text, end);
  return static_cast<int>(end - text);
}

// Expects Layout() and m_pDoc to be non-null, since both are dereferenced. The item gets n + 1
// bytes for n bytes of text. Its width is the character count, which fits uint8_t under the 254
// limit. It is left-aligned at the caret X, and bottom and top are derived from the caret Y after
// SizeObjectToText has set height and descent.
TextItem* CKmView::PlaceNewText(const char* text, int n) {
  LayoutTables& t = *Layout();
  DocFonts* fonts = m_pDoc->m_pFonts;
  TextItem* x = NewTextItem(m_pDoc, static_cast<uint32_t>(n + 1));
  if (x == nullptr) {
    m_pDoc->ShowErrorId(616, this);
    return nullptr;
  }
  std::memcpy(x->text, text, static_cast<size_t>(n));
  x->head.colour = m_pDoc->m_settings.color;
  if (fonts) AttachObjectFont(t, *fonts, x->head, false);
  x->head.bandLine = static_cast<uint8_t>(CaretLine());
  x->head.width = static_cast<uint8_t>(utf8::CharCount(std::string_view(text, static_cast<size_t>(n))));
  x->head.flags = kItemFixedPosition;
  x->head.column = 0;
  x->head.left = m_nCaretX;
  x->alignment = kAlignLeft;
  SizeObjectToText(t, x->head);
  x->head.bottom = CaretY() + x->head.descent;
  x->head.top = x->head.bottom - x->head.height;
  InsertBandLines(t.Lines(), kBandRecord, x->head.bandLine);
  const BandLineRec& r = t.Lines().lines[x->head.bandLine];
  // The second relayout argument is true only for a line that is not automatic and whose pixel
  // height does not exceed the text's height plus descent. For example, a pixelHeight of 20
  // against 16 + 4 is not tall, so true is passed.
  const bool tall = r.heightMode != kHeightAutomatic && r.pixelHeight > x->head.height + x->head.descent;
  RelayoutAfterFontChange(t, !tall && r.heightMode != kHeightAutomatic, kNoAnchor);
  BuildLayoutItemOrder(t);
  t.currentItem = &x->head;
  return x;
}

// Called from EndTextEdit only when Layout() and m_pDoc are non-null. The text is cut to
// kTextLimit characters, then to the layout width, and blanks become the fill. An empty result
// deletes an existing text; a new one that is left empty adds nothing. The result is false only
// when memory runs out, and *relaid is set when the layout was redone.
bool CKmView::CommitTextEdit(bool* relaid) {
  LayoutTables& t = *Layout();
  DocFonts* fonts = m_pDoc->m_pFonts;
  std::string typed = m_pEditor->Text();
  typed.resize(utf8::ByteOffset(typed, kTextLimit));
  TextItem* edited = m_pEditedText;
  HFONT font = edited && edited->head.fontHandle ? static_cast<HFONT>(edited->head.fontHandle)
               : fonts && fonts->regularDefault ? fonts->regularDefault
                                                : static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
  const int left = edited ? edited->head.left : m_nCaretX;
  const int n = FitTextToLayoutWidth(typed.c_str(), static_cast<int>(typed.size()), left, font);
  typed.resize(static_cast<size_t>(n));
  // Blanks are stored as the editor's fill character.
  for (char& c : typed)
    if (c == ' ') c = m_pEditor->FillChar();
  if (n == 0) {
    if (edited != nullptr) {
      // A move-undo record that names the text being deleted is dropped, so Undo never touches the
      // deleted item.
      for (const MoveSnapshotEntry& e : m_moveSnapshot)
        if (e.object == &edited->head) ForgetMoveSnapshot();
      if (t.currentItem == &edited->head) t.currentItem = nullptr;
      DeleteTextItem(m_pDoc, edited);
      m_pEditedText = nullptr;
      RelayoutAfterFontChange(t, false, kNoAnchor);
      BuildLayoutItemOrder(t);
      t.currentItem = nullptr;
      *relaid = true;
      m_pDoc->SetModifiedFlag(TRUE);
    }
    return true;
  }
  if (edited == nullptr) {
    if (PlaceNewText(typed.data(), n) == nullptr) return false;
    *relaid = true;
  } else {
    // Unchanged text leaves the item alone, but it still becomes current and the document is still
    // marked modified.
    const std::string before(edited->text ? edited->text : "");
    if (before != typed) {
      // The heap block grows only when n + 1 bytes do not fit. On failure the old text stays,
      // error 616 is shown and false is returned.
      if (static_cast<size_t>(n) + 1 > HeapBlockSize(edited->text)) {
        void* grown = HeapReAllocZero(edited->text, static_cast<DWORD>(n + 1));
        if (grown == nullptr) {
          m_pDoc->ShowErrorId(616, this);
          return false;
        }
        edited->text = static_cast<char*>(grown);
      }
      // Zeroing the whole block before copying supplies the terminator and clears the tail of a
      // longer old text. For example, "Hello" in a 6-byte block replaced by "Hi" leaves "Hi"
      // followed by four zeros.
      std::memset(edited->text, 0, HeapBlockSize(edited->text));
      std::memcpy(edited->text, typed.data(), static_cast<size_t>(n));
      edited->head.width = static_cast<uint8_t>(utf8::CharCount(typed));
      SizeObjectToText(t, edited->head);
    }
    t.currentItem = &edited->head;
  }
  m_pDoc->SetModifiedFlag(TRUE);
  return true;
}

void CKmView::ShowEditedTextStyle() {
  if (!EditorOpen() || m_pEditor == nullptr || m_pEditedText == nullptr) return;
  // Only the low three bits of the text's font style go to the editor, and only when an existing
  // text is being edited.
  m_pEditor->SetStyle(m_pEditedText->head.fontStyle & 7);
  KeepKeysInEditor();
}

// Returns true when no editor is open. With commit false the typed text is dropped. The commit
// runs before the editor is destroyed because CommitTextEdit reads the editor's text and fill
// character.
bool CKmView::EndTextEdit(bool commit) {
  if (!EditorOpen() || m_pEditor == nullptr) return true;
  bool relaid = false;
  bool stored = true;
  if (commit && Layout() != nullptr && m_pDoc != nullptr) stored = CommitTextEdit(&relaid);
  SetFocus(m_hWnd);
  DestroyTextEditor(m_pEditor.get());
  m_pEditor.reset();
  m_hEditor = nullptr;
  m_pEditedText = nullptr;
  // The band pane and vertical ruler are redrawn only when the commit redid the layout.
  if (relaid && m_pBandView) m_pBandView->RedrawBandPane();
  if (relaid && m_pDoc) m_pDoc->UpdateViewsByHint(kHintVerticalRuler, this);
  InvalidateRect(m_hWnd, nullptr, TRUE);
  // Clears the message that BeginTextEdit put up.
  m_pHost->ShowMessage("");
  m_pHost->UpdateFormatBar();
  UpdateCaretAndStatus(FALSE);
  return stored;
}
