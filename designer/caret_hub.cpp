// The caret: where the next object goes. It moves with the cursor keys, the
// mouse and Tab (which steps the current object), and every change of the
// layout ends in UpdateCaretAndStatus, which redraws the caret and brings the
// ruler marker, the scroll bars and the status line up to date.
#include "designer/band_view.h"
#include "designer/design_view.h"
#include "designer/ruler_view.h"
#include "foundation/command_table.h"
#include "foundation/doc_base.h"
#include "layout/layout_helpers.h"
#include "platform/win/caret.h"
#include "platform/win/dialog.h"

#include <algorithm>

namespace {
// The caret is 2 pixels wide, and UpdateCaret caps its height at 32.
constexpr int kCaretWidth = 2;
constexpr int kMaxCaretHeight = 32;

// An automatic line, or a free one, is one text line: the caret spans the whole line and sits on
// its baseline; a sized line holds text lines of TextLineHeight and the caret moves between them
// by caretY.
bool Automatic(const BandLineRec& r) { return r.heightMode == 0 || r.kind == kBandFree; }
}  // namespace

void CKmView::DestroyCaretIfOwned() {
  // The program has one caret; the view makes it anew at every update.
  POINT p;
  if (GetCaretPos(&p)) DestroyCaret();
}

void CKmView::UpdateCaretAndStatus(BOOL clearCurrent) {
  // The counter goes up on every call, even when nothing is updated.
  ++m_caretUpdates;
  // In keyboard marking the caret, scroll bars and status stay as they were.
  if (!ReportOpen() || (Mode() & kModeMarkByKeys)) return;
  // While text is being typed, the caret, ruler marker and scroll bars are left to the editor.
  if (!EditorOpen()) {
    UpdateCaret();
    SetRulerMarker(m_nCaretX - ScrollX());
    // The vertical bar counts tens of pixels (scrollY 250 gives 25); the horizontal bar counts
    // pixels.
    if (IsWindow(m_hVScroll)) SetScrollPos(m_hVScroll, SB_CTL, ScrollY() / 10, TRUE);
    if (IsWindow(m_hHScroll)) SetScrollPos(m_hHScroll, SB_CTL, ScrollX(), TRUE);
  }
  // With clearCurrent the prompt is shown for no object.
  if (clearCurrent) Layout()->currentItem = nullptr;
  m_pHost->ShowPrompt(Layout()->currentItem);
  m_pHost->ShowPosition();
}

void CKmView::UpdateCaret() {
  DestroyCaretIfOwned();
  // The height stays 0 whenever no caret is made, so PlaceCaretAfterMove can rely on it.
  m_nCaretHeight = 0;
  if (!ReportOpen() || !IsWindow(m_hWnd)) return;
  const BandLineRec* r = Line(CaretLine());
  if (r == nullptr) return;
  const int vx = m_nCaretX - ScrollX(), vy = CaretY() - ScrollY();
  // A caret scrolled out of the client area is not drawn.
  if (vx < 0 || vx >= ClientWidth() || vy < 0 || vy > ClientHeight()) return;
  const bool automatic = Automatic(*r);
  // An automatic line's caret spans the line up to its bottom; a sized line's spans one text line
  // up to CaretY.
  int height = automatic ? r->pixelHeight : TextLineHeight();
  const int foot = (automatic ? r->bottom : CaretY()) - ScrollY();
  int top = foot - height;
  // Clipped at the top: foot 10 and height 16 give top -6, so the height becomes 10 from row 0.
  if (top < 0) {
    height += top;
    top = 0;
  }
  // The clamp keeps the caret between 1 and 32 pixels high.
  height = std::clamp(height, 1, kMaxCaretHeight);
  m_nCaretHeight = height;
  CreateCaret(m_hWnd, nullptr, kCaretWidth, height);
  SetCaretPos(std::max(0, vx), foot - height);
  ShowCaret(m_hWnd);
}

void CKmView::PlaceCaretAfterMove() {
  if (!ReportOpen()) return;
  // A horizontal move always drops the current object.
  Layout()->currentItem = nullptr;
  m_pHost->ShowPrompt(nullptr);
  const int vx = m_nCaretX - ScrollX();
  POINT p;
  // When a caret exists and stays in view it is only moved, keeping m_nCaretHeight; otherwise it
  // is made anew by the full update.
  if (vx >= 0 && vx < ClientWidth() && GetCaretPos(&p)) {
    const BandLineRec* r = Line(CaretLine());
    const int foot = (r && Automatic(*r) ? r->bottom : CaretY()) - ScrollY();
    SetCaretPos(vx, foot - m_nCaretHeight);
    SetRulerMarker(vx);
  } else {
    UpdateCaretAndStatus(TRUE);
  }
  m_pHost->ShowPosition();
}

void CKmView::SetRulerMarker(int viewX) {
  // The marker moves only with the horizontal ruler setting on and a ruler view present.
  if (m_pDoc && m_pDoc->m_settings.shHzRul && m_pRulerView) m_pRulerView->HorizontalBar().SetMarker(viewX);
}

// --- horizontal keys ---

void CKmView::CaretLeft(UINT command) {
  if (!ReportOpen()) return;
  const int cell = CellWidth();
  // Alt+Left inverts the snap setting for this move.
  const bool snap = command == kCmdAltLeft ? !SnapOn() : SnapOn();
  int x = m_nCaretX;
  if (x <= 0) {
    Beep();
    return;
  }
  int step = snap ? cell : 1;
  if (command == kCmdCtrlLeft) step *= 5;
  // Off the grid the first step reaches the cell boundary: cell 8 and x 21 give step 5, so x
  // becomes 16.
  if (snap && x % cell != 0) step = x % cell;
  // The step never passes 0; Ctrl with a cell of 8 at x 24 gives 40, cut to 24.
  step = std::min(step, x);
  LayoutTables& t = *Layout();
  // The view scrolls left by the step when the caret would leave it, never below 0.
  if (x - step < t.scrollX) {
    t.scrollX = std::max(0, t.scrollX - step);
    RedrawLayoutAndHRuler();
  }
  m_nCaretX = x - step;
  PlaceCaretAfterMove();
}

void CKmView::CaretRight(UINT command) {
  if (!ReportOpen()) return;
  const int cell = CellWidth();
  const bool snap = command == kCmdAltRight ? !SnapOn() : SnapOn();
  const int width = LayoutWidth();
  int x = m_nCaretX;
  if (x >= width) {
    Beep();
    return;
  }
  int step = snap ? cell : 1;
  if (command == kCmdCtrlRight) step *= 5;
  // Off the grid the step reaches the next boundary: cell 8 and x 21 give step 3, so x becomes 24.
  if (snap && x % cell != 0) step = cell - x % cell;
  // The caret never passes the layout width.
  step = std::min(step, width - x);
  LayoutTables& t = *Layout();
  const int visible = ClientWidth() - 2;
  if (x + step - t.scrollX > visible) {
    const int largest = std::max(0, width - visible);
    const int old = t.scrollX;
    // The scroll moves at least by the step and is capped at width - visible: width 1000, visible
    // 500, x 496 and step 8 give scrollX 8.
    t.scrollX = std::min(largest, t.scrollX + std::max(step, x + step - t.scrollX - visible));
    // Only a real scroll redraws the layout and the ruler.
    if (t.scrollX != old) RedrawLayoutAndHRuler();
  }
  m_nCaretX = x + step;
  PlaceCaretAfterMove();
}

void CKmView::CaretHome() {
  if (!ReportOpen()) return;
  m_nCaretX = 0;
  if (Layout()->scrollX != 0) {
    Layout()->scrollX = 0;
    RedrawLayoutAndHRuler();
  }
  PlaceCaretAfterMove();
}

void CKmView::CaretEnd() {
  if (!ReportOpen()) return;
  LayoutTables& t = *Layout();
  const int line = CaretLine();
  int x = 0;
  ForEachLayoutItem(t, [&](ReportItemHead& item) {
    // The caret goes one pixel past the rightmost item on its line; a line with no item keeps 0
    // and skips the snapping.
    if (item.bandLine == line) x = std::max(x, item.right + 1);
  });
  if (x != 0) x = SnapToCharCell(t.metrics, x);
  m_nCaretX = x;
  const int visible = ClientWidth() - 2;
  const int old = t.scrollX;
  // A caret beyond the visible width scrolls it in with a cell to spare; otherwise the view goes
  // back to 0.
  t.scrollX = x > visible ? SnapToCharCell(t.metrics, x - visible) + CellWidth() : 0;
  if (t.scrollX != old) RedrawLayoutAndHRuler();
  PlaceCaretAfterMove();
}

// --- vertical keys ---

namespace {
// The foot of the text line that holds y in the sized line.
int FootAt(LayoutTables& t, int line, int y, int lineHeight) {
  // Example: a text line whose top is 40 and a height of 16 give a foot of 55.
  return LineTopInBand(t, line, y) + lineHeight - 1;
}
}  // namespace

void CKmView::CaretUp(bool alt) {
  if (!ReportOpen()) return;
  LayoutTables& t = *Layout();
  const int line = CaretLine();
  const BandLineRec* r = Line(line);
  if (r == nullptr) return;
  // Keyboard marking moves a whole line at a time, even on sized lines.
  const bool marking = (Mode() & kModeMarkByKeys) != 0;
  const bool snap = alt ? !SnapOn() : SnapOn();
  const int lh = TextLineHeight();
  auto toPrevious = [&]() {
    if (line == 0) return Beep();
    t.currentLine = line - 1;
    const BandLineRec* p = Line(line - 1);
    // On an automatic line the caret takes the baseline; on a sized one it takes its bottom, the
    // last text line.
    t.caretY = Automatic(*p) ? p->baseline : p->bottom;
    return true;
  };
  if (Automatic(*r) || marking) {
    if (!toPrevious()) return;
  } else {
    const int step = snap ? lh : 1;
    const int top = r->bottom - r->pixelHeight;
    // Example: top 100, caretY 147 and height 16: 100 < 131, so the caret goes to the foot of the
    // text line holding 131, at least 101.
    if (top < t.caretY - step) {
      t.caretY = snap ? std::max(top + 1, FootAt(t, line, t.caretY - step, lh)) : t.caretY - 1;
    } else if (!toPrevious()) {
      return;
    }
  }
  // The caret's line is scrolled into view, the pane repainted, and the caret and status updated.
  EnsureLineVisible(CaretLine(), nullptr);
  if (m_pBandView) m_pBandView->RedrawBandPane();
  UpdateCaretAndStatus(TRUE);
}

void CKmView::CaretDown(bool alt) {
  if (!ReportOpen()) return;
  LayoutTables& t = *Layout();
  const int line = CaretLine();
  const BandLineRec* r = Line(line);
  if (r == nullptr) return;
  const bool marking = (Mode() & kModeMarkByKeys) != 0;
  // Below the report's last line the caret goes on down the empty lines, so
  // that the report grows where the user goes on writing; marking stays on
  // the lines that exist.
  const int limit = marking ? LastUsedLine() : kBandLineCount - 1;
  const bool snap = alt ? !SnapOn() : SnapOn();
  const int lh = TextLineHeight();
  auto toNext = [&]() {
    if (line >= limit) return Beep();
    t.currentLine = line + 1;
    const BandLineRec* n = Line(line + 1);
    if (Automatic(*n))
      t.caretY = n->baseline;
    else
      t.caretY = snap ? n->bottom - n->pixelHeight + lh : n->bottom - n->pixelHeight + 1;
    return true;
  };
  if (Automatic(*r) || marking) {
    if (!toNext()) return;
  } else {
    const int step = snap ? lh : 1;
    // A step past the bottom first lands on the bottom; only from there does the caret go to the
    // next line.
    if (t.caretY + step > r->bottom) {
      if (t.caretY < r->bottom)
        t.caretY = r->bottom;
      else if (!toNext())
        return;
    } else {
      // Example: caretY 115 on a text-line foot with height 16 gives the foot of the line holding
      // 116, capped at the line's bottom.
      t.caretY = snap ? std::min(r->bottom, FootAt(t, line, t.caretY + 1, lh)) : t.caretY + 1;
    }
  }
  EnsureLineVisible(CaretLine(), nullptr);
  if (m_pBandView) m_pBandView->RedrawBandPane();
  UpdateCaretAndStatus(TRUE);
}

void CKmView::CaretPageDown() {
  if (!ReportOpen()) return;
  LayoutTables& t = *Layout();
  // Out of keyboard marking, paging may run past the used lines.
  const int limit = (Mode() & kModeMarkByKeys) ? LastUsedLine() : kBandLineCount - 1;
  const int line = CaretLine();
  if (line >= limit) {
    Beep();
    return;
  }
  // Ten lines down, at most to the limit.
  const int next = std::min(limit, line + 10);
  const BandLineRec* r = Line(next);
  const BandLineRec* end = Line(kBandLineCount - 1);
  t.currentLine = next;
  // The view scrolls only when the target's bottom is at or below the view's bottom.
  if (r->bottom >= t.scrollY + ClientHeight()) {
    const int total = end ? end->bottom : r->bottom;
    // The target's bottom goes to mid view, capped so the table's last line stays at the view
    // bottom: client 400, bottom 900 and total 2000 give 700.
    t.scrollY = std::max(0, std::min(r->bottom - ClientHeight() / 2, total - ClientHeight()));
  }
  t.caretY = r->baseline;
  RedrawAllPanes();
  UpdateCaretAndStatus(TRUE);
}

void CKmView::CaretPageUp() {
  if (!ReportOpen()) return;
  LayoutTables& t = *Layout();
  const int line = CaretLine();
  if (line == 0 && t.scrollY == 0) {
    Beep();
    return;
  }
  const int prev = std::max(0, line - 10);
  const BandLineRec* r = Line(prev);
  t.currentLine = prev;
  if (r->bottom - r->pixelHeight < t.scrollY) {
    if (prev == 0)
      t.scrollY = 0;
    else
      t.scrollY = r->bottom > ClientHeight() ? std::max(0, r->bottom - ClientHeight() / 2) : 0;
  }
  // A sized line takes its first text line's foot.
  t.caretY = Automatic(*r) ? r->baseline : r->bottom - r->pixelHeight + TextLineHeight();
  RedrawAllPanes();
  UpdateCaretAndStatus(TRUE);
}

void CKmView::CaretTop() {
  if (!ReportOpen()) return;
  LayoutTables& t = *Layout();
  // Taken before the reset, so a full redraw happens only if the view moves.
  const bool scrolled = t.scrollY != 0 || t.scrollX != 0;
  t.currentLine = 0;
  const BandLineRec* r = Line(0);
  t.caretY = Automatic(*r) ? r->baseline : TextLineHeight();
  m_nCaretX = 0;
  t.scrollX = 0;
  t.scrollY = 0;
  RedrawAfterJump(scrolled);
}

void CKmView::CaretToLine(int line) {
  if (!ReportOpen()) return;
  LayoutTables& t = *Layout();
  // The line may be any table line, used or not.
  line = std::clamp(line, 0, kBandLineCount - 1);
  const BandLineRec* r = Line(line);
  const int oldX = t.scrollX, oldY = t.scrollY;
  m_nCaretX = 0;
  t.scrollX = 0;
  t.currentLine = line;
  t.caretY = r->baseline;
  // Example: bottom 900, height 20 and client 400 give scrollY 519.
  t.scrollY = std::max(0, r->bottom - ClientHeight() - 1 + r->pixelHeight);
  RedrawAfterJump(t.scrollY != oldY || t.scrollX != oldX);
}

void CKmView::RedrawAfterJump(bool scrolled) {
  // Without a scroll only the pane needs repainting, for the new current line.
  if (scrolled)
    RedrawAllPanes();
  else if (m_pBandView)
    m_pBandView->RedrawBandPane();
  UpdateCaretAndStatus(TRUE);
}

// --- the current object by Tab ---

void CKmView::StepCurrentObject(bool forward) {
  if (!ReportOpen()) return;
  LayoutTables& t = *Layout();
  std::vector<ReportItemHead*> order;
  // Deleted items and items in the clipboard are left out; the walk ends once 100001 items are
  // kept.
  for (ReportItemHead* h = t.orderHead; h != nullptr && order.size() <= 100000; h = h->nextInOrder)
    if (!(h->flags & (kItemDeleted | kItemInClipboard))) order.push_back(h);
  if (order.empty()) {
    Beep();
    return;
  }
  ReportItemHead* next = nullptr;
  auto at = std::find(order.begin(), order.end(), t.currentItem);
  // With no current object in the list, the search starts from the caret in list order.
  if (t.currentItem == nullptr || at == order.end()) {
    const int line = CaretLine();
    if (forward) {
      for (ReportItemHead* h : order)
        if (h->bandLine > line || (h->bandLine == line && h->bottom >= t.caretY && h->left > m_nCaretX)) {
          next = h;
          break;
        }
      if (next == nullptr) next = order.front();
    } else {
      for (auto it = order.rbegin(); it != order.rend(); ++it)
        if ((*it)->bandLine < line || ((*it)->bandLine == line && (*it)->left < m_nCaretX)) {
          next = *it;
          break;
        }
      if (next == nullptr) next = order.back();
    }
  } else if (forward) {
    // A current object steps to its neighbour in the list, wrapping at both ends.
    next = (at + 1 == order.end()) ? order.front() : *(at + 1);
  } else {
    next = (at == order.begin()) ? order.back() : *(at - 1);
  }
  MakeObjectCurrent(next);
}

void CKmView::MakeObjectCurrent(ReportItemHead* item) {
  LayoutTables* t = Layout();
  if (t == nullptr || item == nullptr) return;
  const int oldLine = t->currentLine, oldY = t->caretY;
  t->currentItem = item;
  // An item beyond the table's last line puts the caret on that last line.
  t->currentLine = std::min<int>(item->bandLine, kBandLineCount - 1);
  const BandLineRec* r = Line(t->currentLine);
  const bool graphic = (item->flags & kItemGraphicKinds) != 0;
  m_nCaretX = GetAlignedX(*t, *item);
  // Text items, and any item on an automatic line, put the caret on their baseline (bottom 120,
  // descent 4 give 116); a graphic on a sized line uses top plus one text height.
  t->caretY = (!graphic || (r && Automatic(*r))) ? item->bottom - item->descent : item->top + TextLineHeight();
  // Graphic items are not passed on, so only the line is scrolled into view.
  EnsureLineVisible(t->currentLine, graphic ? nullptr : item);
  EnsureXVisible(m_nCaretX, true);
  // FALSE keeps the new current object for the prompt.
  UpdateCaretAndStatus(FALSE);
  // The pane is repainted only when the caret's line or y changed.
  if ((t->currentLine != oldLine || t->caretY != oldY) && m_pBandView) m_pBandView->RedrawBandPane();
}

// --- the mouse ---

void CKmView::MoveCaretToPoint(int x, int y, bool clearSelection, bool force) {
  if (!ReportOpen()) return;
  // Unless forced, a point outside the client area is ignored; a forced negative x counts as 0.
  if (!force && (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight())) return;
  LayoutTables& t = *Layout();
  int lx = std::max(x, 0) + t.scrollX;
  // Holding Alt places the caret on the exact pixel.
  if (SnapOn() && !AltKeyDown()) lx = SnapToCharCell(t.metrics, lx);
  m_nCaretX = std::min(lx, LayoutWidth());
  const int ly = y + t.scrollY;
  // Clamped to the whole table, so a click below the report puts the caret on an empty line.
  const int line = std::clamp(BandAtY(t.Lines(), ly), 0, kBandLineCount - 1);
  t.currentLine = line;
  const BandLineRec* r = Line(line);
  // On a sized line the caret takes the foot of the text line under the point, at most the line's
  // bottom.
  t.caretY = Automatic(*r) ? r->baseline : std::min<int>(r->bottom, FootAt(t, line, ly, TextLineHeight()));
  EnsureLineVisible(line, nullptr);
  bool cleared = false;
  // The single | runs both calls, so lines are unmarked even when the selection was already empty.
  if (clearSelection) cleared = ClearSelection() | UnmarkAllLines();
  if (cleared) RedrawAllPanes();
  UpdateCaretAndStatus(TRUE);
  if (m_pBandView) m_pBandView->RedrawBandPane();
}

void CKmView::SetCurrentLineAtY(int viewY) {
  if (!ReportOpen()) return;
  LayoutTables& t = *Layout();
  const int ly = viewY + t.scrollY;
  const int line = std::clamp(BandAtY(t.Lines(), ly), 0, kBandLineCount - 1);
  const BandLineRec* r = Line(line);
  // Repeating on the same automatic line does nothing; on a sized line the caret's y follows the
  // pointer each time.
  if (line != t.currentLine || !Automatic(*r)) {
    t.currentLine = line;
    t.caretY = Automatic(*r) ? r->baseline : FootAt(t, line, ly, TextLineHeight());
    if (m_pBandView) m_pBandView->RedrawBandPane();
  }
}
