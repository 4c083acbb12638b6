// Moving the selection with the mouse or the cursor keys: the grab, the
// steps snapped to character cells and band lines, the limits at the
// layout's edges, the end of a move with its band lines given again, and the
// undo record of the last move.
#include "designer/band_view.h"
#include "designer/chart_anchor.h"
#include "designer/design_view.h"
#include "designer/layout_editing.h"
#include "foundation/doc_base.h"
#include "layout/item_tables.h"
#include "layout/layout_helpers.h"
#include "platform/win/capture.h"
#include "platform/win/cursor.h"
#include "platform/win/resources.h"

#include <algorithm>
#include <cstdio>

namespace {
// An item counts only when it is neither deleted nor held for the clipboard.
bool Live(const ReportItemHead& h) { return (h.flags & (kItemDeleted | kItemInClipboard)) == 0; }

// Walks the item order list from orderHead through nextInOrder, so callers see the selected live
// items in layout order.
template <class Fn>
void ForEachSelected(LayoutTables& t, Fn fn) {
  for (ReportItemHead* h = t.orderHead; h != nullptr; h = h->nextInOrder)
    if ((h->flags & kItemSelected) && Live(*h)) fn(*h);
}

// A line item is horizontal unless its borders carry kBorderVertical; items of other kinds are
// never horizontal lines.
bool IsHorizontalLine(const ReportItemHead& h) {
  if (!(h.flags & kItemKindLine)) return false;
  return !(reinterpret_cast<const LineBoxItem&>(h).borders & kBorderVertical);
}

// Where a text's baseline is, or a graphic object's top.
int ReferenceY(const ReportItemHead& h) { return IsTextLike(h) ? h.bottom - h.descent : h.top; }
}  // namespace

// True when no selected item is a graphic and each one sits on a band line of automatic height. An
// empty selection also gives true, because nothing clears the flag.
bool CKmView::AllOnAutoLines() const {
  LayoutTables* t = Layout();
  bool all = true;
  ForEachSelected(*t, [&](ReportItemHead& h) {
    const BandLineRec* r = Line(h.bandLine);
    if (IsGraphicItem(h) || r == nullptr || r->heightMode != kHeightAutomatic) all = false;
  });
  return all;
}

int CKmView::LineUnder(int layoutY) const { return BandAtY(Layout()->Lines(), layoutY); }

// Only texts moved by the cursor keys, with snapping on and Alt up, go line by line; mouse moves
// and graphics move by pixels.
bool CKmView::SnapsToLines(const ReportItemHead& item) const {
  return (Mode() & kModeKeyMove) && SnapOn() && !AltKeyDown() && IsTextLike(item);
}

// The four pointers are the selected items with the smallest bottom, largest bottom, smallest left
// and largest right. Strict comparisons keep the first item in order on ties, and an empty
// selection leaves all four null. The move methods read them as the selection's edges.
void CKmView::FindReferenceObjects() {
  m_pTopmost = m_pBottommost = m_pLeftmost = m_pRightmost = nullptr;
  ForEachSelected(*Layout(), [&](ReportItemHead& h) {
    if (m_pTopmost == nullptr || h.bottom < m_pTopmost->bottom) m_pTopmost = &h;
    if (m_pBottommost == nullptr || h.bottom > m_pBottommost->bottom) m_pBottommost = &h;
    if (m_pLeftmost == nullptr || h.left < m_pLeftmost->left) m_pLeftmost = &h;
    if (m_pRightmost == nullptr || h.right > m_pRightmost->right) m_pRightmost = &h;
  });
}

// Starts a move by mouse, with the pointer at x and y in view coordinates, or by keys, and returns
// false when nothing can move. A hit on a selection handle goes to HitTestHandles and counts as a
// started drag.
bool CKmView::BeginObjectDrag(bool byMouse, int x, int y, bool duplicate) {
  LayoutTables* t = Layout();
  if (t == nullptr) return false;
  if (byMouse && HitTestHandles(x, y, true)) return true;
  ReportItemHead* hit = nullptr;
  if (byMouse) {
    // A mouse drag never duplicates and needs the pointer inside the client area and over an item;
    // a key move needs a selection.
    if (duplicate || x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight()) return false;
    hit = HitTestObject(x, y);
    if (hit == nullptr) return false;
  } else if (CountSelected() == 0) {
    return false;
  }
  DestroyCaretIfOwned();
  if (!byMouse) {
    SetLayoutMode(kModeKeyMove);
    char text[160];
    // The status text is resource 102 used as a format string, filled with resource 303 or 101
    // depending on duplicate, and cut to fit the 160-byte buffer.
    std::snprintf(text, sizeof text, LoadResString(102).c_str(), LoadResString(duplicate ? 303 : 101).c_str());
    m_pHost->ShowMessage(text);
  } else {
    UnmarkAllLines();
    // Clicking an unselected item makes it the only selection; clicking a selected one keeps the
    // whole selection for the move.
    if (!(hit->flags & kItemSelected)) SelectOnly(*hit);
    m_nLastX = x;
    m_nLastY = y;
    SetLayoutMode(kModeMoveSelection);
    SetCapture(m_hWnd);
    SetCursor(m_pHost->Cursors().Get(kCursorMove));
    m_pHost->ShowMessage(LoadResString(103).c_str());
  }
  // The scroll position taken here is the base that AlignObjects compares against to tell whether
  // a step scrolled.
  m_nScrollXAtStep = t->scrollX;
  m_nScrollYAtStep = t->scrollY;
  m_nPendingDx = m_nPendingDy = 0;
  m_bDuplicate = duplicate;
  // Duplicate Fields moves copies; the sources stay, no longer selected.
  if (duplicate) InstallLayoutHooks();
  // When no copy could be made, the mode, status and caret are put back and no move starts.
  if (duplicate && CopySelectedItems(*this, true, 0) == 0) {
    m_bDuplicate = false;
    SetLayoutMode(0);
    m_pHost->ShowMessage("");
    UpdateCaretAndStatus(FALSE);
    return false;
  }
  // Taken before anything moves. FinishMouseAction shifts whole lines only when this held at the
  // start and still holds at the end.
  m_bLineShift = AllOnAutoLines();
  StartUndoRecord();
  // One snapshot is kept per moved item, so the release can tell whether anything moved and the
  // undo record can bring the items back.
  ForEachSelected(*t, [&](ReportItemHead& h) { m_moveSnapshot.push_back(SnapshotOf(h)); });
  FindReferenceObjects();
  if (m_pTopmost == nullptr) return false;
  // The grab is the pointer's offset from the topmost item's left and top in view coordinates;
  // SnapMoveX and SnapMoveY subtract it from later pointer positions. With the item at layout left
  // 150, scrollX 50 and the pointer at x 130, m_nGrabX is 30.
  m_nGrabX = x - (m_pTopmost->left - t->scrollX);
  m_nGrabY = y - (m_pTopmost->top - t->scrollY);
  if (CountSelected() == 1) t->currentLine = std::min<int>(m_pTopmost->bandLine, kBandLineCount - 1);
  // The first step runs at once, so the selection follows the press point.
  if (byMouse) MoveStep(x, y);
  return true;
}

void CKmView::MoveStep(int x, int y) {
  // A handle being dragged takes the step instead of the selection.
  if (TrackHandle(x, y)) return;
  if (m_pTopmost == nullptr) return;
  const int dx = SnapMoveX(x);
  const int dy = SnapMoveY(x, y, kSnapNearest);
  if (dx < 0) MoveSelectionLeft(-dx, false);
  if (dx > 0) MoveSelectionRight(dx, false);
  // The selection goes where the pointer goes: a step inside the view
  // scrolls nothing (the next step would take the scroll for the pointer's).
  if (dy < 0 && y < m_nLastY) MoveSelectionUp(-dy, false);
  if (dy > 0 && y > m_nLastY && y >= 0) MoveSelectionDown(dy, false);
  m_nLastX = x;
  m_nLastY = y;
  if (m_nPendingDx || m_nPendingDy) AlignObjects(false);
  // Past the left, top or bottom edge, or within a pixel of the right edge, the timer keeps
  // stepping the selection and scrolling.
  const bool outside = x < 0 || x >= ClientWidth() - 1 || y < 0 || y > ClientHeight();
  SetAutoScroll(outside, x, y);
}

// Answers how far in pixels the topmost item's left edge moves so that its left, middle or right
// edge, as chosen by ItemAlignment, lands on the grid; the answer is 0 when the pointer did not
// move sideways. With w 40 and centred alignment, the middle is snapped and half the width is
// taken off again. If the snapped middle is 120, newLeft is 100, and with the item at view left 90
// the answer is 10.
int CKmView::SnapMoveX(int x) {
  if (x == m_nLastX || m_pTopmost == nullptr) return 0;
  LayoutTables& t = *Layout();
  const ReportItemHead& o = *m_pTopmost;
  const int w = o.right - o.left;
  const int left = x - m_nGrabX;
  const bool alt = AltKeyDown();
  int newLeft = left;
  switch (ItemAlignment(t, o)) {
    case 1: newLeft = SnapXToGrid(t, left + w / 2, kSnapNearest, alt) - w / 2; break;
    case 2: newLeft = SnapXToGrid(t, left + w, kSnapNearest, alt) - w; break;
    default: newLeft = SnapXToGrid(t, left, kSnapNearest, alt); break;
  }
  return newLeft - (o.left - t.scrollX);
}

// A layout y snapped on the band line (GetBandLineY answers view y on
// automatic lines and layout y on sized ones).
static int SnapLayoutY(LayoutTables& t, int line, int y, int mode) {
  // The line index is clamped into the table, so an out-of-range line still reads a record.
  const BandLineRec& r = t.Lines().lines[std::clamp(line, 0, kBandLineTableRecords - 1)];
  const bool alt = AltKeyDown();
  const int v = GetBandLineY(t, line, y, mode, alt);
  return (t.metrics.snapping && !alt && r.heightMode == kHeightAutomatic) ? v + t.scrollY : v;
}

// Gives the topmost item's move in layout pixels, or 0 when the pointer did not move vertically.
// Snapping follows the line under the item's baseline for texts and under its top otherwise; with
// Alt held or snapping off the raw position is kept.
int CKmView::SnapMoveY(int, int y, int mode) {
  if (y == m_nLastY || m_pTopmost == nullptr) return 0;
  LayoutTables& t = *Layout();
  const ReportItemHead& o = *m_pTopmost;
  int top = y - m_nGrabY + t.scrollY;  // layout
  if (SnapOn() && !AltKeyDown()) {
    // A text's line is the one under its baseline (its top may reach above its line).
    const int probe = IsTextLike(o) ? top + (o.bottom - o.top - o.descent) : top;
    int line = LineUnder(probe);
    const BandLineRec* r = Line(line);
    const bool automatic = r && r->heightMode == kHeightAutomatic;
    if (IsTextLike(o)) {
      const int h = o.bottom - o.top - o.descent;
      // On an automatic line a text's baseline is put on the line's baseline, or on the next
      // line's for kSnapBottom, so its top is that baseline less the text's height above it.
      if (automatic) {
        if (mode == kSnapBottom) line = std::min(line + 1, kBandLineCount - 1);
        top = Line(line)->baseline - h;
      } else if (mode == kSnapBottom) {
        top = SnapLayoutY(t, line, top, kSnapBottom);
      } else {
        top = SnapLayoutY(t, line, top + h, mode) - h;
      }
    } else {
      const bool horizontal = IsHorizontalLine(o);
      // On an automatic line a key move goes one line down for a non-horizontal graphic at
      // kSnapBottom and one line up for a horizontal line at kSnapTop. Horizontal lines snap to a
      // line's bottom and other graphics to its top.
      if (automatic) {
        if ((Mode() & kModeKeyMove) && mode == kSnapBottom && !horizontal) line = std::min(line + 1, kBandLineCount - 1);
        if ((Mode() & kModeKeyMove) && mode == kSnapTop && horizontal) line = std::max(line - 1, 0);
        top = SnapLayoutY(t, line, top, horizontal ? kSnapBottom : kSnapTop);
      } else {
        top = SnapLayoutY(t, line, top, mode);
      }
    }
  }
  return top - o.top;
}

// The key step in pixels for a graphic: the text line height on sized lines, and 1 when no line is
// found. On an automatic line with bottom 59 and pixelHeight 20 (so its top is 40), an item at 45
// steps 15 down or 5 up; an item already at 40 steps up to the top of the line above.
int CKmView::NextLineStep(bool down) const {
  if (m_pTopmost == nullptr) return 1;
  const ReportItemHead& o = *m_pTopmost;
  const int line = LineUnder(o.top);
  const BandLineRec* r = Line(line);
  if (r == nullptr) return 1;
  if (r->heightMode != kHeightAutomatic) return TextLineHeight();
  // To the top of the next line down, or of this line (the one above when already there).
  const int lineTop = r->bottom - r->pixelHeight + 1;
  if (down) return std::max(1, r->bottom + 1 - o.top);
  if (o.top > lineTop) return o.top - lineTop;
  const BandLineRec* above = Line(std::max(0, line - 1));
  return std::max(1, o.top - (above->bottom - above->pixelHeight + 1));
}

// With snapping on, a key first moves the selection back onto the cell grid, measured from the
// leftmost item's aligned x. With cell 8 and anchor 19 the distance is 3, so the move is -3, or
// less if the item is nearer the left edge. Only an aligned selection moves a whole n, and without
// snapping a key moves one pixel.
void CKmView::MoveSelectionLeft(int n, bool scroll) {
  LayoutTables& t = *Layout();
  if (m_pLeftmost == nullptr) return;
  const bool keys = (Mode() & kModeKeyMove) != 0;
  if (keys) {
    const int cell = CellWidth();
    if (!SnapOn() || AltKeyDown()) {
      n = m_pLeftmost->left > 0 ? 1 : 0;
    } else {
      const int anchor = GetAlignedX(t, *m_pLeftmost);
      const int distance = ((anchor % cell) + cell) % cell;
      if (distance != 0) {
        m_nPendingDx = -std::min(distance, m_pLeftmost->left);
        AlignObjects(false);
        return;
      }
    }
  }
  // The leftmost item's left edge is never taken below 0.
  n = std::clamp(n, 0, std::max(0, m_pLeftmost->left));
  if (n == 0) return;
  // The view scrolls only when asked to, as auto scroll does, and when the item would leave the
  // view's left side.
  if (scroll && m_pLeftmost->left - n < t.scrollX) {
    t.scrollX = std::max(0, t.scrollX - n);
  }
  m_nPendingDx = -n;
  // Mouse moves leave the pending step for MoveStep to apply.
  if (keys) AlignObjects(false);
}

void CKmView::MoveSelectionRight(int n, bool scroll) {
  LayoutTables& t = *Layout();
  if (m_pRightmost == nullptr || m_pLeftmost == nullptr) return;
  const bool keys = (Mode() & kModeKeyMove) != 0;
  // room keeps the rightmost item's right edge inside the layout width.
  const int room = std::max(0, LayoutWidth() - 1 - m_pRightmost->right);
  if (keys) {
    const int cell = CellWidth();
    if (!SnapOn() || AltKeyDown()) {
      n = 1;
    } else {
      const int anchor = GetAlignedX(t, *m_pLeftmost);
      // The distance up to the next cell boundary: anchor 19 with cell 8 gives 5, while anchor 16
      // gives 0 and so a whole step.
      const int distance = (cell - ((anchor % cell) + cell) % cell) % cell;
      if (distance != 0) {
        m_nPendingDx = std::min(distance, room);
        AlignObjects(false);
        return;
      }
    }
  }
  n = std::clamp(n, 0, room);
  if (n == 0) return;
  if (scroll && m_pRightmost->right + n > t.scrollX + ClientWidth())
    t.scrollX = std::min(t.scrollX + n, std::max(0, LayoutWidth() - ClientWidth()));
  m_nPendingDx = n;
  if (keys) AlignObjects(false);
}

void CKmView::MoveSelectionUp(int n, bool scroll) {
  LayoutTables& t = *Layout();
  if (m_pTopmost == nullptr) return;
  const bool keys = (Mode() & kModeKeyMove) != 0;
  if (keys) {
    // A text on the first line cannot go up by keys. A text moves by its line's height going up
    // and by the next line's height going down.
    if (m_pTopmost->bandLine == 0 && IsTextLike(*m_pTopmost)) return;
    if (!SnapOn() || AltKeyDown()) n = 1;
    else if (IsTextLike(*m_pTopmost)) n = std::max(1, Line(m_pTopmost->bandLine)->pixelHeight);
    else n = NextLineStep(false);
  }
  // Nothing goes above the layout's top.
  n = std::clamp(n, 0, std::max(0, std::min(ReferenceY(*m_pTopmost), m_pTopmost->top)));
  if (n == 0) return;
  if (scroll && m_pTopmost->top - n < t.scrollY) t.scrollY = std::max(0, t.scrollY - n);
  m_nPendingDy = -n;
  if (keys) AlignObjects(false);
}

void CKmView::MoveSelectionDown(int n, bool scroll) {
  LayoutTables& t = *Layout();
  if (m_pTopmost == nullptr || m_pBottommost == nullptr) return;
  const bool keys = (Mode() & kModeKeyMove) != 0;
  if (keys) {
    if (m_pTopmost->bandLine >= kBandLineCount - 1) return;
    if (!SnapOn() || AltKeyDown()) n = 1;
    else if (IsTextLike(*m_pTopmost)) n = std::max(1, Line(m_pTopmost->bandLine + 1)->pixelHeight);
    else n = NextLineStep(true);
  }
  // total is the last band line's bottom, and the bottommost item never passes it. With total 500,
  // bottom 490 and n 20, the step is 10.
  const int total = Line(kBandLineCount - 1)->bottom;
  n = std::clamp(n, 0, std::max(0, total - m_pBottommost->bottom));
  if (n == 0) return;
  if (scroll && m_pBottommost->bottom + n > t.scrollY + ClientHeight())
    t.scrollY = std::min(t.scrollY + n, std::max(0, total - ClientHeight()));
  m_nPendingDy = n;
  if (keys) AlignObjects(false);
}

// The selection goes to the layout's left edge and the view scrolls fully left.
void CKmView::MoveSelectionHome() {
  if (m_pLeftmost == nullptr) return;
  m_nPendingDx = -m_pLeftmost->left;
  Layout()->scrollX = 0;
  AlignObjects(false);
}

// The selection's right edge goes to the width CharCellWidth gives for the printable width, and a
// selection wider than that stays. With that width at 600 and the right edge at 450, the step is
// 150.
void CKmView::MoveSelectionEnd() {
  if (m_pLeftmost == nullptr || m_pRightmost == nullptr || m_pDoc == nullptr) return;
  const int w = CharCellWidth(Layout()->metrics, std::max(1, m_pDoc->m_pageMetrics.printableWidth));
  if (m_pRightmost->right - m_pLeftmost->left > w) return;
  m_nPendingDx = w - m_pRightmost->right;
  Layout()->scrollX = std::max(0, w - ClientWidth());
  AlignObjects(false);
}

// Applies the pending dx and dy. In a resize mode, unless forced, only the tracker outline shifts;
// a single selected item, which is then m_pTopmost, moves alone; otherwise every selected item
// moves. The pending step is then cleared and the scroll position becomes the base for the next
// step, so every step must end here.
void CKmView::AlignObjects(bool force) {
  LayoutTables& t = *Layout();
  const bool scrolled = t.scrollX != m_nScrollXAtStep || t.scrollY != m_nScrollYAtStep;
  const WORD mode = Mode();
  if (!force && !(mode & (kModeMoveSelection | kModeKeyMove)) &&
      (mode & (kModeGraphicResize | kModeLineBoxResize | kModeFieldWidth))) {
    ShiftRect(&m_tracker.outline, m_nPendingDx, m_nPendingDy);
  } else if (CountSelected() == 1 && m_pTopmost) {
    MoveObjectBy(*m_pTopmost, scrolled);
  } else {
    ForEachSelected(t, [&](ReportItemHead& h) { MoveObjectBy(h, scrolled); });
  }
  if (scrolled || m_nPendingDx || m_nPendingDy) InvalidateRect(m_hWnd, nullptr, TRUE);
  // Scroll bars and rulers are refreshed only after a scroll, and the band pane only after a
  // vertical one.
  if (scrolled) {
    UpdateScrollBars();
    if (t.scrollY != m_nScrollYAtStep && m_pBandView) m_pBandView->RedrawBandPane();
    if (m_pDoc) m_pDoc->UpdateViewsByHint(kHintVerticalRuler, this);
    if (m_pDoc && t.scrollX != m_nScrollXAtStep) m_pDoc->UpdateViewsByHint(kHintHorizontalRuler, this);
  }
  // During a mouse move the ruler marker follows the single item's aligned x in view coordinates.
  if (CountSelected() == 1 && m_pTopmost && (mode & kModeMoveSelection))
    SetRulerMarker(GetAlignedX(t, *m_pTopmost) - t.scrollX + 1);
  m_nPendingDx = m_nPendingDy = 0;
  if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
  m_nScrollXAtStep = t.scrollX;
  m_nScrollYAtStep = t.scrollY;
}

void CKmView::MoveObjectBy(ReportItemHead& item, bool) {
  LayoutTables& t = *Layout();
  if (m_nPendingDy != 0 && SnapsToLines(item)) {
    // Texts moved by keys go a whole band line at a time.
    int line = item.bandLine + (m_nPendingDy < 0 ? -1 : 1);
    line = std::clamp(line, 0, kBandLineCount - 1);
    const int height = item.bottom - item.top;
    item.bandLine = static_cast<uint8_t>(line);
    item.bottom = t.Lines().lines[line].bottom;
    item.top = item.bottom - height;
    item.left += m_nPendingDx;
    item.right += m_nPendingDx;
  } else {
    item.left += m_nPendingDx;
    item.right += m_nPendingDx;
    item.top += m_nPendingDy;
    item.bottom += m_nPendingDy;
  }
  if (CountSelected() == 1) t.currentLine = std::min<int>(item.bandLine, kBandLineCount - 1);
}

// The point is stored on every call, so the timer works from the latest pointer position. The 50
// ms timer is started or stopped only when the state changes, and the first scroll step runs at
// once.
void CKmView::SetAutoScroll(bool on, int x, int y) {
  m_ptOutside = POINT{x, y};
  if (on == m_bAutoScrollTimer || !IsWindow(m_hWnd)) return;
  m_bAutoScrollTimer = on;
  if (on) {
    SetTimer(m_hWnd, kAutoScrollTimer, 50, nullptr);
    OnAutoScrollTimer();
  } else {
    KillTimer(m_hWnd, kAutoScrollTimer);
  }
}

// Only one direction moves per tick, horizontal first, each moving and scrolling by the step
// given.
void CKmView::AutoScrollMove(int x, int y, int stepX, int stepY) {
  if (x < 0) MoveSelectionLeft(stepX, true);
  else if (x >= ClientWidth() - 1) MoveSelectionRight(stepX, true);
  else if (y < 0) MoveSelectionUp(stepY, true);
  else if (y > ClientHeight()) MoveSelectionDown(stepY, true);
  if (m_nPendingDx || m_nPendingDy) AlignObjects(false);
}

// Ends a mouse or key move. A handle resize ends on its own path; otherwise the undo record is
// kept only if something moved, and the selection's band lines are assigned again.
void CKmView::FinishMouseAction() {
  LayoutTables* tp = Layout();
  if (tp == nullptr) return;
  LayoutTables& t = *tp;
  SetAutoScroll(false, 0, 0);
  if (!(Mode() & kModeKeyMove)) {
    ReleaseCapture();
    SetCursor(m_pHost->Cursors().Get(kCursorArrow));
  }
  if (EndHandleResize()) {
    SetLayoutMode(0);
    return;
  }
  // 8000 stays when the selection does not move as whole lines, and the test on that value below
  // then takes each item's line from its position.
  int shift = 8000;
  if (m_bLineShift && AllOnAutoLines() && m_pTopmost) {
    const int h = m_pTopmost->bottom - m_pTopmost->top;
    // The shift is the line under the topmost item's vertical middle less the line it was recorded
    // on.
    shift = LineUnder(m_pTopmost->bottom - h / 2) - m_pTopmost->bandLine;
  }
  // An unchanged release keeps no undo record.
  const bool changed = !std::all_of(m_moveSnapshot.begin(), m_moveSnapshot.end(), StandsAsRecorded);
  KeepUndoRecord(changed);
  if (m_bDuplicate && !changed) {
    // Copies let go where they started are not wanted: they go for good.
    m_bDuplicate = false;
    ZapItems(*this, kItemSelected);
    ForgetMoveSnapshot();
    BuildLayoutItemOrder(t);
    t.currentItem = nullptr;
    SetLayoutMode(0);
    RedrawAllPanes();
    m_pHost->UpdateFormatBar();
    m_pHost->ShowMessage("");
    UpdateCaretAndStatus(FALSE);
    return;
  }
  m_bDuplicate = false;
  int bottomLine = 0;
  int extra = 0;
  ForEachSelected(t, [&](ReportItemHead& h) {
    // Never outside the layout's width or its band area.
    ClampToPageWidth(t, h, h.right - h.left + 1);
    ClampToBandArea(t, h);
    int line = 0;
    if (shift == 8000) {
      // Without a shift, an item's line is the one under its baseline for texts, under its bottom
      // for items anchored at the bottom, and under its top otherwise.
      line = LineUnder(IsTextLike(h) ? h.bottom - h.descent : AnchoredAtBottom(t, h) ? h.bottom : h.top);
    } else {
      line = h.bandLine + shift + extra;
      if (line < 0) {
        ++extra;
        line = 0;
      }
    }
    h.bandLine = static_cast<uint8_t>(std::clamp(line, 0, kBandLineCount - 1));
    // A graphic's last line is the one under its bottom. bottomLine keeps the deepest such line,
    // capped at the last line, and is passed to InsertBandLines.
    const int last = IsTextLike(h) ? h.bandLine : LineUnder(h.bottom);
    bottomLine = std::max(bottomLine, std::min(last, kBandLineCount - 1));
  });
  InsertBandLines(t.Lines(), kBandRecord, bottomLine);
  RelayoutAfterFontChange(t, false, kNoAnchor);
  BuildLayoutItemOrder(t);
  SetLayoutMode(0);
  InvalidateRect(m_hWnd, nullptr, TRUE);
  // Only a single selected item becomes the current item.
  if (CountSelected() == 1) {
    MakeObjectCurrent(FirstSelected());
  } else {
    t.currentItem = nullptr;
  }
  m_pHost->UpdateFormatBar();
  m_pHost->ShowMessage("");
  if (m_pBandView) m_pBandView->RedrawBandPane();
  if (m_pDoc) m_pDoc->UpdateViewsByHint(kHintVerticalRuler, this);
  UpdateScrollBars();
  UpdateCaretAndStatus(FALSE);
}
