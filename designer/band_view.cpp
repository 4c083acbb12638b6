/*
 * Paints the band pane beside the layout and turns its mouse input into line marking or
 * line-height drags. Pane y minus GetRulerOffset is the layout view's y, and adding the layout's
 * scrollY gives the layout y that BandAtY and the line records use. A left press either starts a
 * drag on a freeform line's edge through m_lineDrag or starts marking. Mouse moves, and timer
 * ticks while the pointer is above or below the view, move the marking's reach, m_nMarking, away
 * from m_nAnchor. The release then stops the timer and puts the caret on the anchor.
 */
#include "designer/band_view.h"

#include "designer/design_view.h"
#include "designer/designer_cursors.h"
#include "designer/ruler_view.h"
#include "foundation/doc_base.h"
#include "foundation/text_helpers.h"
#include "layout/band_line_layout.h"
#include "platform/win/capture.h"
#include "platform/win/gdi.h"
#include "platform/win/resources.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr const char* kBandClass = "KmBandPane";
// Width of the right-hand gutter that holds "?" and the edge marks; shading, dotted lines and
// names stop at c.right - kGutter.
constexpr int kGutter = 12;
constexpr UINT_PTR kMarkScrollTimer = 1;
// Each tick moves the marking one line, so a held pointer marks up to 20 lines a second.
constexpr UINT kMarkScrollMilliseconds = 50;

// LineTo leaves out its end point, so pixels x1 to x2 - 1 are painted; the caller's pen is
// selected back and the pen stays the caller's to delete.
void HLine(HDC dc, int x1, int x2, int y, HGDIOBJ pen) {
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y, nullptr);
  LineTo(dc, x2, y);
  SelectObject(dc, old);
}
}  // namespace

CBandView::~CBandView() { DestroyOwnWindow(); }

BOOL CBandView::Create(HWND parent, UINT id) {
  if (!RegisterPaneClass(kBandClass)) return FALSE;
  // The pane is visible as soon as it is created; a failed class registration returns FALSE before
  // any window is made.
  return CreateChild(kBandClass, WS_VISIBLE, parent, id);
}

LayoutTables* CBandView::Layout() const { return m_pDoc ? m_pDoc->m_pLayout : nullptr; }
// NamesWidth and OnDraw both take this font, so the measured width matches the drawn names, and
// the stock font stands in while the document has none.
HGDIOBJ CBandView::NamesFont() const {
  if (m_pDoc != nullptr && m_pDoc->m_hUiFont != nullptr) return m_pDoc->m_hUiFont;
  return GetStockObject(ANSI_VAR_FONT);
}
bool CBandView::ReportOpen() const { return m_pView && m_pView->ReportOpen(); }
// With no view attached the pane counts as busy, so the mouse handlers that check it do nothing
// before CacheDocument.
bool CBandView::Busy() const { return m_pView == nullptr || m_pView->OutputRunning() || m_pView->Modal(); }

int CBandView::NamesWidth() const {
  // Zero means no names column: no report, no window or no device context.
  if (!ReportOpen() || m_hWnd == nullptr) return 0;
  HDC dc = GetDC(m_hWnd);
  if (dc == nullptr) return 0;
  HGDIOBJ oldFont = SelectObject(dc, NamesFont());
  int widest = 0;
  // Every used line is measured, not only a band's last line, and the first free or missing record
  // ends the walk.
  for (int i = 0; i <= m_pView->LastUsedLine(); ++i) {
    const BandLineRec* r = m_pView->Line(i);
    if (r == nullptr || r->kind == kBandFree) break;
    char name[64];
    GetBandName(name, sizeof name, r->kind, [this](int level) { return m_pView->Host().GroupFieldName(level); });
    SIZE size{0, 0};
    // A failed measurement is skipped rather than counted as zero.
    if (GetTextExtentPoint32A(dc, name, static_cast<int>(std::strlen(name)), &size)) widest = std::max<int>(widest, size.cx);
  }
  // The old font goes back into the device context before it is released.
  SelectObject(dc, oldFont);
  ReleaseDC(m_hWnd, dc);
  // The name starts one pixel in and keeps a pixel clear of the gutter.
  return widest > 0 ? widest + 3 + kGutter : 0;
}

void CBandView::OnUpdate(int hint) {
  // Any other hint leaves the pane as it is.
  if (hint == kHintBandPane) RedrawBandPane();
}

void CBandView::RedrawBandPane() {
  // Does nothing before the window exists or after it is gone.
  if (IsWindow(m_hWnd)) InvalidateRect(m_hWnd, nullptr, TRUE);
}

int CBandView::GetRulerOffset() const {
  if (m_pView == nullptr || m_pView->RulerView() == nullptr || m_pDoc == nullptr || !m_pDoc->m_settings.shHzRul)
    return 0;
  // The offset is kept only while the ruler setting is on and the bar is shown, so pane rows line
  // up with layout view rows below it.
  return m_pView->RulerView()->HorizontalBar().Shown() ? kRulerThickness : 0;
}

int CBandView::LineAtY(int y) const {
  LayoutTables* t = Layout();
  if (t == nullptr || t->Lines().lines == nullptr) return -1;
  // Example: offset 20, scrollY 100 and pane y 50 give layout y 130; a point below the report is
  // capped to the last used line.
  const int line = std::min(BandAtY(t->Lines(), y - GetRulerOffset() + t->scrollY), m_pView->LastUsedLine());
  const BandLineRec* r = m_pView->Line(line);
  // A free or missing record yields -1, so callers only ever get used lines.
  return r && r->kind != kBandFree ? line : -1;
}

// --- drawing ---

void CBandView::DrawEdgeMark(HDC dc, int right, int y, bool down) {
  // Draws a five-row triangle 9, 7, 5, 3 and 1 pixels wide ending at right; down puts the widest
  // row at y and the tip four rows below, otherwise the tip is four rows above.
  HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  for (int row = 0; row < 5; ++row) {
    const int yy = down ? y + row : y - row;
    HLine(dc, right - 9 + row, right - row, yy, blue);
  }
  DeleteObject(blue);
}

void CBandView::OnDraw(HDC dc) {
  RECT c;
  GetClientRect(m_hWnd, &c);
  // Without a report the pane is only cleared to the window colour.
  if (!ReportOpen()) {
    FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
    return;
  }
  LayoutTables& t = *Layout();
  const int shift = GetRulerOffset();
  // A layout y minus scroll is a pane y: with scrollY 100 and shift 20, a line bottom at 130 is
  // drawn at 50.
  const int scroll = t.scrollY - shift;
  FillRect(dc, &c, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  HPEN dark = CreatePen(PS_SOLID, 1, RGB(0x55, 0x55, 0x55));
  HPEN white = static_cast<HPEN>(GetStockObject(WHITE_PEN));
  HPEN black = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  // The last row of the ruler's band separates it from the lines below.
  if (shift) HLine(dc, 0, c.right, shift - 1, black);
  HGDIOBJ old = SelectObject(dc, black);
  // A black and a dark grey column form the gutter's left edge, at c.right - 11 and c.right - 12.
  MoveToEx(dc, c.right - 11, 0, nullptr);
  LineTo(dc, c.right - 11, c.bottom);
  SelectObject(dc, dark);
  MoveToEx(dc, c.right - 12, 0, nullptr);
  LineTo(dc, c.right - 12, c.bottom);
  SelectObject(dc, old);
  HGDIOBJ oldFont = SelectObject(dc, NamesFont());
  // Transparent text lets the shading show behind the names, and baseline alignment makes each y
  // passed to ExtTextOutA a baseline.
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_BASELINE);
  // A name sits on its line's baseline unless the report's font leaves less
  // room below it than the names' g, p and y need.
  TEXTMETRICA names{};
  // The descent is needed below to keep descenders inside a line.
  GetTextMetricsA(dc, &names);

  // Shading: marked lines in the highlight colour, the current line grey.
  const int last = m_pView->LastUsedLine();
  const int caretLine = m_pView->CaretLine();
  // This pass runs past the used lines into free ones and stops at the first line starting below
  // the pane or at index kBandLineCount - 1.
  for (int i = 0; i < kBandLineTableRecords; ++i) {
    const BandLineRec* r = m_pView->Line(i);
    int top = r->bottom - r->pixelHeight - scroll;
    const int bottom = r->bottom - scroll;
    if (top > c.bottom) break;
    // Tops are held below the ruler offset; a line wholly above it ends with bottom < top and is
    // skipped.
    top = std::max<int>(top, shift);
    if (bottom < top) continue;
    // FillRect leaves out the bottom edge, so bottom + 1 paints the line's last row too.
    RECT strip{0, top, c.right - kGutter, bottom + 1};
    // A marked line is shaded as marked even when the caret is on it.
    if (r->flags & kLineMarked) {
      HBRUSH hl = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
      FillRect(dc, &strip, hl);
      DeleteObject(hl);
    } else if (i == caretLine) {
      if (r->heightMode != 0 && r->kind != kBandFree) {
        // On a sized line only the caret's text line is grey: CaretY - scroll = 79 and a text
        // height of 16 shade rows 64 to 79.
        strip.bottom = m_pView->CaretY() - scroll + 1;
        strip.top = std::max<int>(shift, strip.bottom - m_pView->TextLineHeight());
      }
      FillRect(dc, &strip, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    }
    if (i >= kBandLineCount - 1) break;
  }

  // Labels: "?" for a conditioned line, separators, band names on a band's last line.
  HPEN dotted = CreatePen(PS_DOT, 1, RGB(255, 255, 255));
  for (int i = 0; i <= last; ++i) {
    const BandLineRec* r = m_pView->Line(i);
    if (r->kind == kBandFree) break;
    const int base = r->baseline - scroll;
    if (r->bottom - r->pixelHeight - scroll > c.bottom) break;
    // An objectId other than -1 gets a "?" in the gutter, raised five pixels on a sized line and
    // clipped to the gutter below the ruler.
    if (r->objectId != -1) {
      SetTextColor(dc, RGB(0, 0, 0));
      RECT gutter{c.right - 11, shift, c.right, c.bottom};
      ExtTextOutA(dc, c.right - 10, r->heightMode ? base - 5 : base, ETO_CLIPPED, &gutter, "?", 1, nullptr);
    }
    const BandLineRec* next = m_pView->Line(i + 1);
    // Between lines of the same band a dotted line is drawn at the baseline; the band's last line
    // gets the separator and the name instead.
    if (next && next->kind == r->kind && i < last) {
      if (base >= shift) HLine(dc, 0, c.right - kGutter, base, dotted);
    } else {
      // The first row of the next line gets a black row and the row under it a white one.
      const int nextTop = r->bottom - scroll + 1;
      if (nextTop >= shift) {
        HLine(dc, 0, c.right, nextTop, black);
        HLine(dc, 0, c.right, nextTop + 1, white);
      }
      char name[64];
      GetBandName(name, sizeof name, r->kind, [this](int level) { return m_pView->Host().GroupFieldName(level); });
      // A name on a marked line takes the highlight text colour so it reads on the highlight fill.
      SetTextColor(dc, (r->flags & kLineMarked) ? GetSysColor(COLOR_HIGHLIGHTTEXT) : RGB(0, 0, 0));
      RECT clip{0, std::max(shift, r->bottom - r->pixelHeight - scroll), c.right - kGutter, r->bottom - scroll + 1};
      // Example: base 40, line bottom at pane row 42 and descent 4 put the baseline at 38, so
      // descenders end at 42 inside the clip.
      const int nameBase = std::min<int>(base, r->bottom - scroll - static_cast<int>(names.tmDescent));
      ExtTextOutA(dc, 1, nameBase, ETO_CLIPPED, &clip, name, static_cast<UINT>(std::strlen(name)), nullptr);
    }
  }
  // Freeform lines' edges, which can be dragged.
  for (int i = 0; i <= last; ++i) {
    const BandLineRec* r = m_pView->Line(i);
    if (r->kind == kBandFree) break;
    // Only sized lines have edges to drag.
    if (r->heightMode == 0) continue;
    const int top = r->bottom - r->pixelHeight - scroll;
    if (top > c.bottom) break;
    // top is the previous line's last row, so top + 1 is this line's first row; the mark there
    // points down and the mark at its last row points up.
    if (top + 1 >= shift) DrawEdgeMark(dc, c.right, top + 1, true);
    if (r->bottom - scroll - 1 >= shift) DrawEdgeMark(dc, c.right, r->bottom - scroll - 1, false);
  }
  SelectObject(dc, oldFont);
  // Only the pens made here are deleted; the stock pens stay.
  DeleteObject(dotted);
  DeleteObject(dark);
}

// --- marking ---

bool CBandView::MarkLine(int line, bool mark) {
  LayoutTables* t = Layout();
  // Line returns a const record, but the flag is written through it here.
  BandLineRec* r = const_cast<BandLineRec*>(m_pView ? m_pView->Line(line) : nullptr);
  // Without a layout or a record for the line nothing is marked and the result is false.
  if (t == nullptr || r == nullptr) return false;
  if (mark)
    r->flags |= kLineMarked;
  else
    r->flags &= static_cast<BYTE>(~kLineMarked);
  // Marking a line selects every item on it.
  bool changed = false;
  // Only items on this line whose selection differs from mark are changed, and only such a change
  // makes the result true; the flag alone does not.
  ForEachLayoutItem(*t, [&](ReportItemHead& h) {
    if (h.bandLine != line || ((h.flags & kItemSelected) != 0) == mark) return;
    m_pView->SelectObject(h, mark);
    changed = true;
  });
  // The line is redrawn whether or not any item changed.
  m_pView->InvalidateLine(line);
  return changed;
}

void CBandView::ExtendMarking(int line) {
  // A repeated line is ignored, so mouse moves within one line cost nothing.
  if (m_pView == nullptr || line == m_nMarking) return;
  // The view scrolls first, so marking past its edge keeps the reached line on screen.
  m_pView->EnsureLineVisible(line, nullptr);
  // lo and hi span the old reach and the new one, taking the anchor when no reach is set yet, so
  // lines left behind get unmarked.
  const int lo = std::min({m_nAnchor, m_nMarking < 0 ? m_nAnchor : m_nMarking, line});
  const int hi = std::max({m_nAnchor, m_nMarking < 0 ? m_nAnchor : m_nMarking, line});
  const int a = std::min(m_nAnchor, line), b = std::max(m_nAnchor, line);
  for (int i = lo; i <= hi; ++i) {
    const BandLineRec* r = m_pView->Line(i);
    if (r == nullptr || r->kind == kBandFree) continue;
    const bool want = i >= a && i <= b;
    if (((r->flags & kLineMarked) != 0) != want) MarkLine(i, want);
  }
  RedrawBandPane();
  m_nMarking = line;
}

void CBandView::BeginMarkLines(int, int y, bool clear, bool extend) {
  LayoutTables* t = Layout();
  const int line = LineAtY(y);
  // A press below the used lines, or with no layout, starts nothing.
  if (t == nullptr || line < 0) return;
  t->currentLine = line;
  // The caret moves to the pressed line's bottom.
  t->caretY = m_pView->Line(line)->bottom;
  // While the button is held, mouse messages keep coming to the pane even outside it.
  SetCapture(m_hWnd);
  if (extend && m_pView->MarkedLineCount() > 0) {
    // Shift extends the marking from the line where it began.
    m_pView->SetLayoutMode(kModeMarkByMouse);
    // With no reach set, ExtendMarking takes the previous anchor as the old reach and marks anchor
    // to line.
    m_nMarking = -1;
    ExtendMarking(line);
    return;
  }
  // Without clear, which is a Ctrl press, the selection and marked lines stay and this line is
  // added.
  if (clear) {
    m_pView->ClearSelection();
    m_pView->UnmarkAllLines();
  }
  MarkLine(line, true);
  m_pView->SetLayoutMode(kModeMarkByMouse);
  RedrawBandPane();
  // A new marking starts with anchor and reach on the pressed line.
  m_nMarking = m_nAnchor = line;
}

void CBandView::SetMarkingScroll(int outside) {
  if (outside == m_nOutside || !IsWindow(m_hWnd)) return;
  // The timer starts when the pointer first leaves the view and stops when it comes back; a switch
  // between -1 and 1 keeps it running.
  if (m_nOutside == 0) SetTimer(m_hWnd, kMarkScrollTimer, kMarkScrollMilliseconds, nullptr);
  if (outside == 0) KillTimer(m_hWnd, kMarkScrollTimer);
  m_nOutside = outside;
}

void CBandView::MarkWhileScrolling() {
  // A tick with no mouse marking under way stops the timer.
  if (m_pView == nullptr || !ReportOpen() || !(m_pView->Mode() & kModeMarkByMouse) || m_nMarking < 0) {
    SetMarkingScroll(0);
    return;
  }
  const int line = std::clamp(m_nMarking + m_nOutside, 0, m_pView->LastUsedLine());
  if (line != m_nMarking) ExtendMarking(line);
}

void CBandView::EndMouseMarking() {
  // The timer stops and the mode clears before the caret update, and SyncMarkedLines puts the
  // caret on the anchor before it is drawn.
  SetMarkingScroll(0);
  m_nMarking = -1;
  m_pView->SetLayoutMode(0);
  SyncMarkedLines();
  m_pView->UpdateCaretAndStatus(TRUE);
  ReleaseCapture();
}

void CBandView::SyncMarkedLines() {
  LayoutTables* t = Layout();
  if (t == nullptr || m_pView == nullptr) return;
  if (m_pView->MarkedLineCount() > 0) {
    // The anchor can lie past the used lines, so it is clamped to them.
    const int anchor = std::clamp(m_nAnchor, 0, m_pView->LastUsedLine());
    t->currentLine = anchor;
    t->caretY = m_pView->Line(anchor)->bottom;
    // With no marked lines the caret stays where it was.
    m_pView->EnsureLineVisible(anchor, nullptr);
  }
}

void CBandView::BeginKeyboardMarking(bool clear) {
  LayoutTables* t = Layout();
  if (t == nullptr || m_pView == nullptr) return;
  const BandLineRec* current = m_pView->Line(t->currentLine);
  if (current == nullptr || m_pView->Line(0)->kind == kBandFree) return;
  m_pView->SetLayoutMode(kModeMarkByKeys);
  // A caret below the used lines is pulled back to the last one, on its baseline.
  if (t->currentLine > m_pView->LastUsedLine()) {
    t->currentLine = m_pView->LastUsedLine();
    t->caretY = m_pView->Line(t->currentLine)->baseline;
  }
  if (clear) {
    m_pView->ClearSelection();
    m_pView->UnmarkAllLines();
  }
  MarkLine(t->currentLine, true);
  RedrawBandPane();
  m_nMarking = m_nAnchor = t->currentLine;
  if (m_pDoc) m_pDoc->SetStatusText(LoadResString(8220).c_str());
}

void CBandView::EndMarking(bool keepMode) {
  if (m_pView == nullptr) return;
  // With keepMode the layout mode and the pane stay; only the reach resets and the caret goes to
  // the anchor.
  if (!keepMode) {
    m_pView->SetLayoutMode(0);
    m_pView->UpdateCaretAndStatus(TRUE);
    RedrawBandPane();
  }
  m_nMarking = -1;
  SyncMarkedLines();
}

// --- mouse ---

void CBandView::OnLButtonDown(WPARAM keys, int x, int y) {
  // A second press while the button is held, or a mode that blocks presses, is ignored.
  if (!ReportOpen() || Busy() || m_bLButtonDown || (m_pView->Mode() & kModeBlocksPress)) return;
  // A text being typed on the layout is stored, and that is all the press does.
  if (m_pView->EditorOpen()) {
    m_pView->EndTextEdit(true);
    return;
  }
  m_bLButtonDown = TRUE;
  // A mouse press ends keyboard marking before starting its own.
  if (m_pView->Mode() & kModeMarkByKeys) EndMarking(false);
  // A press on a freeform line's edge drags the line's height instead of marking.
  m_pView->InstallLayoutHooks();
  // Press gets the view's y; when it returns true an edge drag has begun and no marking starts.
  if (m_lineDrag.Press(*Layout(), DragWindows(), y - GetRulerOffset())) return;
  // MK_CONTROL (8) keeps the existing marking and MK_SHIFT (4) extends from the anchor.
  BeginMarkLines(x, y, !(keys & 8), (keys & 4) != 0);
}

LineDragView& CBandView::DragWindows() {
  // Made on first use, since it needs the layout view's window and the edge cursor, then reused.
  if (!m_pDragWindows) {
    HCURSOR edge = m_pView->Host().Cursors().Get(kCursorBandEdge);
    m_pDragWindows = std::make_unique<WindowLineDragView>(m_hWnd, m_pView->m_hWnd, edge, edge);
  }
  return *m_pDragWindows;
}

void CBandView::OnLButtonUp() {
  if (m_lineDrag.Active()) {
    // Edit > Undo gives the line its height back, and every object its place.
    m_pView->RecordLineHeightUndo();
    m_pView->KeepUndoRecord(m_lineDrag.Release(*Layout(), DragWindows()));
    // Line heights changed, so the vertical ruler is refreshed when it is shown.
    if (m_pDoc && m_pDoc->m_settings.shVtRul) m_pDoc->UpdateViewsByHint(kHintVerticalRuler, nullptr);
  } else if (ReportOpen() && !Busy() && m_bLButtonDown && !(m_pView->Mode() & kModeBlocksRelease) &&
             (m_pView->Mode() & kModeMarkByMouse)) {
    EndMouseMarking();
  }
  // Focus goes back to the layout view so the keys act there.
  if (m_pView && IsWindow(m_pView->m_hWnd)) SetFocus(m_pView->m_hWnd);
  m_bLButtonDown = FALSE;
}

void CBandView::OnMouseMove(int, int y) {
  if (m_pView == nullptr || !ReportOpen()) return;
  // The pane and the layout view share their rows below the ruler.
  if (m_lineDrag.Active()) {
    m_lineDrag.Track(*Layout(), DragWindows(), y - GetRulerOffset());
    return;
  }
  // While idle, and with no mouse action under way, the drag checks for an edge under the pointer.
  if (!Busy() && !(m_pView->Mode() & kModeMouseAction)) m_lineDrag.HoverEdge(*Layout(), DragWindows(), y - GetRulerOffset());
  if (!(m_pView->Mode() & kModeMarkByMouse)) return;
  // Past the layout view's top or bottom the marking goes on, a line at a
  // time, whether or not the pointer moves further.
  const int viewY = y - GetRulerOffset();
  // Above the view counts only while it can scroll up; example: offset 20 and pane y 10 give view
  // y -10, so -1 when ScrollY is above 0.
  SetMarkingScroll(viewY < 0 && m_pView->ScrollY() > 0 ? -1 : viewY >= m_pView->ClientHeight() ? 1 : 0);
  // Above the pane itself the timer alone moves the marking.
  if (y < 0) return;
  const int line = LineAtY(y);
  // Below the report LineAtY gives the last used line, so the marking reaches it.
  if (line >= 0) ExtendMarking(line);
}

void CBandView::OnRButtonDown(int x, int y) {
  if (!ReportOpen() || Busy() || m_bLButtonDown) return;
  // Text being typed in place keeps the right click: no popup over it.
  if (m_pView->EditorOpen()) {
    m_pView->KeepKeysInEditor();
    return;
  }
  // The flag is set only while the popup call runs.
  m_bRButtonDown = TRUE;
  if (m_pView->Mode() & kModeMarkByKeys) EndMarking(false);
  m_pView->ShowLinePopupMenu(x, y);
  m_bRButtonDown = FALSE;
}

LRESULT CBandView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The signed macros keep positions left of or above the pane negative while the mouse is
  // captured.
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_hWnd, &ps);
      if (dc) OnDraw(dc);
      // EndPaint runs even without a device context, so the paint request is ended.
      EndPaint(m_hWnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      OnLButtonDown(wParam, x, y);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(x, y);
      return 0;
    case WM_RBUTTONDOWN:
      OnRButtonDown(x, y);
      return 0;
    case WM_RBUTTONUP:
      // The flag is cleared and the message still gets default handling.
      m_bRButtonDown = FALSE;
      break;
    case WM_TIMER:
      // Other timers go to default handling.
      if (wParam == kMarkScrollTimer) {
        MarkWhileScrolling();
        return 0;
      }
      break;
    case WM_MOUSEWHEEL:
      // The wheel over the pane scrolls the layout view, and its result is returned.
      if (m_pView) return SendMessageA(m_pView->m_hWnd, msg, wParam, lParam);
      break;
    default:
      break;
  }
  return DefWindowProcA(m_hWnd, msg, wParam, lParam);
}
