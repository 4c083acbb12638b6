// The undo record of the last move or resize: where the moved or resized
// objects stood and how large they were, the band lines a move or resize
// gave to the report below its last line, and, for a band line dragged to a
// new height, every line's height and every object's place. Edit > Undo puts
// all of it back; one level, replaced by the next move or resize.
#include "core/composite.h"
#include "core/fields.h"
#include "designer/design_view.h"
#include "designer/pictures.h"
#include "foundation/doc_base.h"
#include "layout/chart_size.h"
#include "layout/container_items.h"
#include "layout/item_tables.h"
#include "layout/layout_helpers.h"
#include "layout/picture_size.h"

#include <algorithm>

CKmView::MoveSnapshotEntry CKmView::SnapshotOf(ReportItemHead& item) {
  const uint32_t displayWidth = (item.flags & kItemKindField) ? reinterpret_cast<FieldDef&>(item).displayWidth : 0;
  return MoveSnapshotEntry{&item, item.bandLine, item.left,  item.top,  item.right,
                           item.bottom, item.height, item.width, displayWidth};
}

bool CKmView::StandsAsRecorded(const MoveSnapshotEntry& e) {
  const MoveSnapshotEntry now = SnapshotOf(*e.object);
  return now.left == e.left && now.top == e.top && now.right == e.right && now.bottom == e.bottom &&
         now.line == e.line && now.width == e.width;
}

void CKmView::StartUndoRecord() {
  ForgetMoveSnapshot();
  if (LayoutTables* t = Layout()) {
    m_nUndoLastUsed = t->Lines().lastUsed;
    m_bUndoFirstFree = t->bandRecords[0].kind == kBandFree;
  }
}

void CKmView::RecordResizeUndo(ReportItemHead& item) {
  StartUndoRecord();
  m_moveSnapshot.push_back(SnapshotOf(item));
}

void CKmView::RecordLineHeightUndo() {
  LayoutTables* t = Layout();
  if (t == nullptr) return;
  StartUndoRecord();
  ForEachLayoutItem(*t, [&](ReportItemHead& h) { m_moveSnapshot.push_back(SnapshotOf(h)); });
  for (int i = 0; i < kBandLineTableRecords; ++i) {
    const BandLineRec& r = t->bandRecords[i];
    m_undoLineHeights.push_back(LineHeights{r.heightMode, r.height, r.pixelHeight, r.baseline, r.bottom});
  }
}

void CKmView::KeepUndoRecord(bool changed) {
  if (!changed) m_moveSnapshot.clear();
  if (m_moveSnapshot.empty()) ForgetMoveSnapshot();
  m_bMoveUndo = m_moveSnapshot.empty() ? FALSE : TRUE;
}

void CKmView::RestoreMoveSnapshot() {
  LayoutTables* tp = Layout();
  if (tp == nullptr) return;
  LayoutTables& t = *tp;
  auto recorded = [&](const ReportItemHead* h) {
    return std::any_of(m_moveSnapshot.begin(), m_moveSnapshot.end(),
                       [h](const MoveSnapshotEntry& e) { return e.object == h; });
  };
  if (m_undoLineHeights.size() == static_cast<size_t>(kBandLineTableRecords)) {
    // Objects the record does not name (placed since) keep their place on
    // their own lines as those lines take their old heights.
    auto follow = [&](ReportItemHead& h) {
      if (h.bandLine >= kBandLineTableRecords || recorded(&h)) return;
      const int dy = m_undoLineHeights[h.bandLine].bottom - t.bandRecords[h.bandLine].bottom;
      h.top += dy;
      h.bottom += dy;
    };
    ForEachLayoutItem(t, follow);
    if (t.model != nullptr)
      for (FieldDef* f = t.model->fieldList; f != nullptr; f = f->next)
        if (!IsPlacedField(f)) follow(f->head);
    for (int i = 0; i < kBandLineTableRecords; ++i) {
      BandLineRec& r = t.bandRecords[i];
      const LineHeights& l = m_undoLineHeights[static_cast<size_t>(i)];
      r.heightMode = l.heightMode;
      r.height = l.height;
      r.pixelHeight = l.pixelHeight;
      r.baseline = l.baseline;
      r.bottom = l.bottom;
    }
  }
  for (const MoveSnapshotEntry& e : m_moveSnapshot) {
    ReportItemHead& h = *e.object;
    const bool resized = h.right - h.left != e.right - e.left || h.bottom - h.top != e.bottom - e.top;
    h.bandLine = static_cast<uint8_t>(e.line);
    h.left = e.left;
    h.top = e.top;
    h.right = e.right;
    h.bottom = e.bottom;
    h.height = e.height;
    h.width = e.width;
    if (h.flags & kItemKindField) reinterpret_cast<FieldDef&>(h).displayWidth = e.displayWidth;
    if (!resized) continue;
    // What each kind keeps of its size beside its rectangle follows it back.
    if (h.flags & kItemKindPicture) {
      PictureItem& p = reinterpret_cast<PictureItem&>(h);
      StorePictureSize(t, p);
      RebuildPictureBitmap(*this, p);
    }
    if (ChartTableEntry* chart = (h.flags & kItemKindChart) ? t.charts.At(t.charts.Find(&h)) : nullptr)
      StoreChartSize(t.metrics, *chart);
    if (CKmCntrItem* ole = FindOleItem(t, &h)) SetOleItemSize(*ole, h.right - h.left, h.bottom - h.top, t.metrics);
  }
  // Lines the change gave the report below its last one go again, unless
  // something stands on them now.
  BandLineTable& bl = t.Lines();
  const int first = m_bUndoFirstFree ? 0 : m_nUndoLastUsed + 1;
  if (m_nUndoLastUsed < 0 || first >= kBandLineCount || t.bandRecords[first].kind == kBandFree) return;
  bool standing = false;
  ForEachLayoutItem(t, [&](ReportItemHead& h) { standing = standing || h.bandLine >= first; });
  if (standing) return;
  for (int i = first; i <= bl.lastUsed && i < kBandLineCount; ++i) {
    t.bandRecords[i].kind = kBandFree;
    ClearBandLine(bl, i);
  }
  bl.lastUsed = m_bUndoFirstFree ? 0 : m_nUndoLastUsed;
}

bool CKmView::UndoMove() {
  LayoutTables* t = Layout();
  if (t == nullptr || m_moveSnapshot.empty()) return false;
  RestoreMoveSnapshot();
  RelayoutAfterFontChange(*t, false, kNoAnchor);
  BuildLayoutItemOrder(*t);
  ForgetMoveSnapshot();
  if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
  UpdateScrollBars();
  RedrawAllPanes();
  UpdateCaretAndStatus(FALSE);
  return true;
}

void CKmView::ForgetMoveSnapshot() {
  m_moveSnapshot.clear();
  m_undoLineHeights.clear();
  m_nUndoLastUsed = -1;
  m_bMoveUndo = FALSE;
}

void CKmView::ForgetItem(const ReportItemHead& item) {
  for (const MoveSnapshotEntry& e : m_moveSnapshot)
    if (e.object == &item) {
      ForgetMoveSnapshot();
      return;
    }
}
