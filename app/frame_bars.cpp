/*
 * Builds and drives the frame's two tool bars, plus the Toolbars and Ruler Spacing dialogs. The
 * action bar holds command buttons. The format bar holds a font list, a point-size box, and style,
 * alignment and line buttons. Create makes both bars from fixed slot tables, lays the two combo
 * boxes over their format-bar slots, and starts a 250 ms timer that refreshes both bars from the
 * active document. Each refresh recomputes m_state, the summary of the selection's fonts, styles
 * and alignment. HandleCommand recomputes m_state again before acting, so a click works on the
 * selection as it is now. The dialogs and ApplySettings read and write the document's settings for
 * tips, bar visibility, snap and ruler pitch.
 */
#include "app/frame_bars.h"

#include "app/document.h"
#include "app/main_frame.h"
#include "data/master_joins.h"
#include "designer/layout_editing.h"
#include "foundation/dialog_runner.h"
#include "foundation/message_dialog.h"
#include "layout/page_metrics.h"
#include "foundation/settings.h"
#include "layout/band_line_layout.h"
#include "layout/fonts.h"
#include "platform/win/common_controls.h"
#include "platform/win/dialog.h"
#include "platform/win/gdi.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr UINT kActionBarId = 59392;
constexpr UINT kFormatBarId = 59396;
// Id and period of the idle refresh timer.
constexpr UINT kBarTimer = 1;
constexpr UINT kBarTimerMs = 250;
// Index of the Master Table button in ActionSlots, counting separators: New through Total, entries
// 0 to 15 come before it.
constexpr size_t kMasterSlot = 16;
// Bits of the frame's m_wState that mark the font or size box as holding the keys. UpdateFormatBar
// leaves both boxes alone while either bit is set, and FocusFrame clears both.
constexpr WORD kFontBoxFocus = 0x0400;
constexpr WORD kSizeBoxFocus = 0x0800;

// An id of 0 is a separator. The order fixes the slot indexes, so kMasterSlot has to follow any
// change ahead of Master Table.
std::vector<ToolSlot> ActionSlots() {
  const std::pair<UINT, const char*> ids[] = {
      {kCmdNew, "New"},
      {kCmdOpen, "Open"},
      {kCmdSave, "Save"},
      {0, ""},
      {kCmdPrintNow, "Print"},
      {kCmdPreview, "Print Preview"},
      {0, ""},
      {kCmdCut, "Cut"},
      {kCmdCopy, "Copy"},
      {kCmdPaste, "Paste"},
      {0, ""},
      {kCmdLineTool, "Insert Line"},
      {kCmdBoxTool, "Insert Box"},
      {kCmdPicture, "Insert Image"},
      {kCmdChart, "Insert Chart"},
      {0, ""},
      {kCmdMasterTable, "Master Table"},
      {kCmdJoins, "Joins"},
      {kCmdSortOrder, "Sort Order"},
      {kCmdGroupOrder, "Group Order"},
      {kCmdFilter, "Filter"},
      {0, ""},
      {kCmdCalculated, "Calculated Field"},
      {kCmdTotal, "Total Field"}};
  std::vector<ToolSlot> slots;
  for (const auto& [id, tip] : ids) {
    ToolSlot s;
    s.id = id;
    s.tip = tip;
    slots.push_back(s);
  }
  return slots;
}

// Widths of 140 and 50 give the combo boxes their room, and 12 widens the gap after the size box;
// buttons and other separators pass 0.
std::vector<ToolSlot> FormatSlots() {
  struct Def {
    UINT id;
    int width;
    const char* tip;
  };
  const Def defs[] = {{kCmdFontBox, 140, "Font"},         {0, 0, ""},
                      {kCmdSizeBox, 50, "Point Size"},     {0, 12, ""},
                      {kCmdBold, 0, "Bold"},               {kCmdItalic, 0, "Italic"},
                      {kCmdUnderline, 0, "Underline"},     {0, 0, ""},
                      {kCmdAlignLeft, 0, "Align Left"},    {kCmdAlignCentre, 0, "Center"},
                      {kCmdAlignRight, 0, "Align Right"},  {kCmdAlignJustify, 0, "Justify"},
                      {0, 0, ""},                          {kCmdTrim, 0, "Trim"},
                      {kCmdClearOrUndo, 0, "Delete"},      {0, 0, ""},
                      {kCmdAutoFreeform, 0, "Automatic/Freeform Lines"}, {kCmdSnap, 0, "Snap To Grid"}};
  std::vector<ToolSlot> slots;
  for (const Def& d : defs) {
    ToolSlot s;
    s.id = d.id;
    s.width = d.width;
    s.tip = d.tip;
    slots.push_back(s);
  }
  return slots;
}

// Reads one list entry into a zeroed 64-byte buffer and returns CB_GETLBTEXT's result. For a bad
// index that result is CB_ERR and out becomes empty.
LRESULT ComboText(HWND box, LRESULT index, std::string* out) {
  char text[64] = {};
  const LRESULT r = SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  *out = text;
  return r;
}

}  // namespace

FrameBars::~FrameBars() {
  if (boxFont_ != nullptr) DeleteObject(boxFont_);
}

// Re-reads the tips and action-bar switches. The format bar is left to UpdateActionBar, which
// shows it only with a report.
void FrameBars::ApplySettings() {
  if (doc_ == nullptr) return;
  SetToolTips(doc_->m_settings.toolHelp != 0);
  if (frame_ != nullptr) frame_->m_bToolTips = doc_->m_settings.toolHelp != 0;
  ShowActionBar(doc_->m_settings.actionBar != 0);
}

BOOL FrameBars::Create(CMainFrame& frame, CKmDoc& doc, int scale) {
  // frame_ and doc_ are set first because the click handlers and the timer use them.
  frame_ = &frame;
  doc_ = &doc;
  if (!m_actionBar.Create(frame.m_hWnd, kActionBarId, ActionSlots(), scale)) return FALSE;
  if (!m_formatBar.Create(frame.m_hWnd, kFormatBarId, FormatSlots(), scale)) return FALSE;
  // Action-bar clicks reach the frame as WM_COMMAND only when the frame enables the command.
  // Format-bar clicks and combo notifications go through HandleCommand.
  m_actionBar.onClick = [this](UINT id) {
    if (frame_->IsCommandEnabled(id)) SendMessageA(frame_->m_hWnd, WM_COMMAND, id, 0);
  };
  m_formatBar.onClick = [this](UINT id) { HandleCommand(id, BN_CLICKED); };
  m_formatBar.onBoxCommand = [this](UINT id, WORD code) { HandleCommand(id, code); };
  // Each combo box sits over its slot, 4 pixels narrower. Its height of 100 times scale is the
  // height of its dropped list.
  const RECT f = m_formatBar.SlotRect(kCmdFontBox), s = m_formatBar.SlotRect(kCmdSizeBox);
  m_hFontBox = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, f.left,
                               f.top, f.right - f.left - 4, 100 * scale, m_formatBar.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(kCmdFontBox)), nullptr, nullptr);
  // The font box is a pure drop-down list. The size box also takes typed text, and it sorts its
  // entries.
  m_hSizeBox = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT,
                               s.left, s.top, s.right - s.left - 4, 100 * scale, m_formatBar.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(kCmdSizeBox)), nullptr, nullptr);
  if (m_hFontBox == nullptr || m_hSizeBox == nullptr) return FALSE;
  // At most 5 characters can be typed, the same 5 that ApplySizeFromCombo reads back.
  SendMessageA(m_hSizeBox, CB_LIMITTEXT, 5, 0);
  boxFont_ = CreateFontA(12 * scale, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0x22, "MS Sans Serif");
  // If the 12-times-scale font cannot be made, the boxes keep their default font.
  if (boxFont_ != nullptr) {
    SendMessageA(m_hFontBox, WM_SETFONT, reinterpret_cast<WPARAM>(boxFont_), TRUE);
    SendMessageA(m_hSizeBox, WM_SETFONT, reinterpret_cast<WPARAM>(boxFont_), TRUE);
  }
  // The font list is filled here, and UpdateFormatBar refills it whenever it finds the list empty.
  FillFontCombo();
  SetToolTips(doc.m_settings.toolHelp != 0);
  frame.m_bToolTips = doc.m_settings.toolHelp != 0;
  ShowActionBar(doc.m_settings.actionBar != 0);
  // The bars follow the commands' rules and the selection as the program idles.
  SetTimer(m_actionBar.m_hWnd, kBarTimer, kBarTimerMs, [](HWND bar, UINT, UINT_PTR, DWORD) {
    // The bars are found through the active document, and the work is done only when the timer's
    // window is that document's action bar.
    CKmDoc* d = GetActiveKmDoc();
    if (d == nullptr || d->m_pBars == nullptr || d->m_pBars->m_actionBar.m_hWnd != bar) return;
    d->m_pBars->UpdateActionBar();
    d->m_pBars->UpdateFormatBar();
  });
  return TRUE;
}

// Stacks the visible bars from top down at full width and returns the y just below the last one.
// For example, top 0 with bars 28 and 26 pixels high gives 54, or 28 when the format bar is
// hidden.
int FrameBars::Layout(int top, int width) {
  for (CToolBarWnd* bar : {&m_actionBar, &m_formatBar}) {
    if (!IsWindow(bar->m_hWnd) || !IsWindowVisible(bar->m_hWnd)) continue;
    MoveWindow(bar->m_hWnd, 0, top, width, bar->Height(), TRUE);
    top += bar->Height();
  }
  return top;
}

bool FrameBars::ActionBarShown() const { return IsWindowVisible(m_actionBar.m_hWnd) != FALSE; }
bool FrameBars::FormatBarShown() const { return IsWindowVisible(m_formatBar.m_hWnd) != FALSE; }

void FrameBars::ShowActionBar(bool show) {
  // Nothing is done when the bar is already in the asked state, so RecalcLayout runs only on a
  // change.
  if (ActionBarShown() == show) return;
  ShowWindow(m_actionBar.m_hWnd, show ? SW_SHOWNOACTIVATE : SW_HIDE);
  if (frame_) frame_->RecalcLayout();
}

void FrameBars::ShowFormatBar(bool show) {
  if (FormatBarShown() == show) return;
  ShowWindow(m_formatBar.m_hWnd, show ? SW_SHOWNOACTIVATE : SW_HIDE);
  // The format bar is brought up to date as it appears, rather than at the next timer tick.
  if (show) UpdateFormatBar();
  if (frame_) frame_->RecalcLayout();
}

void FrameBars::SetToolTips(bool on) {
  m_actionBar.ShowTips(on);
  m_formatBar.ShowTips(on);
}

void FrameBars::UpdateActionBar() {
  if (frame_ == nullptr || doc_ == nullptr) return;
  // For an SQL report the Master Table slot turns into the SQL button, and it turns back when the
  // report is not SQL. The slot is reset only when its id differs.
  const bool sql = doc_->m_bReportOpen && doc_->m_pModel != nullptr && IsSqlReport(doc_->m_pModel);
  const UINT master = sql ? kCmdMasterBar : kCmdMasterTable;
  if (m_actionBar.Slots()[kMasterSlot].id != master)
    m_actionBar.SetSlotId(kMasterSlot, master, sql ? "View/Change SQL" : "Master Table");
  for (const ToolSlot& s : m_actionBar.Slots()) {
    if (s.id == 0) continue;
    // The Print button prints at once; it is there when File > Print is.
    const UINT rule = s.id == kCmdPrintNow ? kCmdPrint : s.id == kCmdMasterBar ? kCmdMasterTable : s.id;
    // Each button is enabled by the frame's answer for its rule command and is given check state
    // 0.
    m_actionBar.SetState(s.id, frame_->IsCommandEnabled(rule) != FALSE, 0);
  }
  // The format bar shows with a report when its switch says so.
  ShowFormatBar(doc_->m_bReportOpen && doc_->m_settings.formatBar != 0);
}

// Face names go in table order into an unsorted box, so a list index equals a font-table index.
// m_state.currentFont and the font-box handler both rely on this.
void FrameBars::FillFontCombo() {
  if (m_hFontBox == nullptr || doc_ == nullptr || doc_->m_pFonts == nullptr) return;
  SendMessageA(m_hFontBox, CB_RESETCONTENT, 0, 0);
  for (const FontEntry& e : doc_->m_pFonts->table)
    SendMessageA(m_hFontBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.logFont.lfFaceName));
}

// Sizes are in tenths of a point, so the accepted 40 to 5000 is 4 to 500 points. If the current
// size's text is not in the list, CB_FINDSTRINGEXACT gives -1 and the selection is cleared.
void FrameBars::FillSizeCombo() {
  SendMessageA(m_hSizeBox, CB_RESETCONTENT, 0, 0);
  for (const std::string& t : SizeListEntries(*doc_, doc_->m_pFonts, m_state))
    SendMessageA(m_hSizeBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  int select = -1;
  if (m_state.currentSize >= 40 && m_state.currentSize <= 5000)
    select = static_cast<int>(SendMessageA(m_hSizeBox, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(SizeText(m_state.currentSize, doc_->m_cDecimal).c_str())));
  SendMessageA(m_hSizeBox, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

void FrameBars::UpdateFormatBar() {
  if (doc_ == nullptr) return;
  // m_state is recomputed before the early return, so it is current even while the bar is hidden.
  m_state = ComputeSelectionState(*doc_, doc_->m_pFonts);
  if (!doc_->m_bReportOpen || !FormatBarShown()) return;
  const DocFonts* fonts = doc_->m_pFonts;
  const bool haveFonts = fonts != nullptr && !fonts->table.empty();
  // The font and style controls need a font table and at least one text object in the selection.
  const bool ok = haveFonts && m_state.textObjects > 0;
  // The font controls rest while text is typed in place: they would give the
  // layout new fonts under the open editor.
  const bool fontsOn = ok && !TypingInPlace();
  if (SendMessageA(m_hFontBox, CB_GETCOUNT, 0, 0) == 0) FillFontCombo();
  // The boxes are left alone while the user works in them.
  const bool boxBusy = frame_ != nullptr && (frame_->m_wState & (kFontBoxFocus | kSizeBoxFocus)) != 0;
  if (!boxBusy) {
    // A font entry is chosen when the selection has a single font or is scalable. A scalable
    // selection with no single font passes currentFont -1, which leaves the box blank but still
    // fills the sizes.
    if (ok && (m_state.currentFont >= 0 || m_state.scalable)) {
      SendMessageA(m_hFontBox, CB_SETCURSEL, static_cast<WPARAM>(m_state.currentFont), 0);
      FillSizeCombo();
    } else {
      SendMessageA(m_hFontBox, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      SendMessageA(m_hSizeBox, CB_RESETCONTENT, 0, 0);
      SetWindowTextA(m_hSizeBox, "");
    }
  }
  EnableWindow(m_hFontBox, fontsOn ? TRUE : FALSE);
  EnableWindow(m_hSizeBox, fontsOn && (m_state.currentFont >= 0 || m_state.scalable) ? TRUE : FALSE);
  const bool any = m_state.selected > 0;
  const bool text = m_state.textObjects > 0;
  // The styles stay on while text is typed in place: they change the
  // selection, and the typing goes on.
  m_formatBar.SetState(kCmdBold, ok, ok ? m_state.bold : 0);
  m_formatBar.SetState(kCmdItalic, ok, ok ? m_state.italic : 0);
  m_formatBar.SetState(kCmdUnderline, ok, ok ? m_state.underline : 0);
  // Alignment needs any selection. Centre is refused when every selected item wraps, and Justify
  // is allowed only then, the same tests HandleCommand makes.
  m_formatBar.SetState(kCmdAlignLeft, any, m_state.left);
  m_formatBar.SetState(kCmdAlignCentre, any && !m_state.allWrapped, m_state.centre);
  m_formatBar.SetState(kCmdAlignRight, any, m_state.right);
  m_formatBar.SetState(kCmdAlignJustify, any && m_state.allWrapped, m_state.justify);
  // Trim shows its state only when text objects are selected.
  m_formatBar.SetState(kCmdTrim, text, text ? m_state.trim : 0);
  // Delete clears the selection, or brings back the last Clear when nothing
  // is selected; it shows down while a Clear can be undone.
  const bool held = doc_->m_pLayout != nullptr && CanUndoClear(*doc_->m_pLayout);
  m_formatBar.SetState(kCmdClearOrUndo, frame_ != nullptr && frame_->IsCommandEnabled(kCmdClearOrUndo), held ? 1 : 0);
  // Auto/Freeform: down when every marked line is freeform, mixed when some are.
  int automatic = 0, freeform = 0;
  const int markedLines = doc_->m_pLayout != nullptr ? CountMarkedLines(*doc_->m_pLayout, &automatic, &freeform) : 0;
  // For example, with 3 marked lines: all automatic gives 0 (up), all freeform gives 1 (down), and
  // 2 automatic with 1 freeform gives 2 (mixed).
  m_formatBar.SetState(kCmdAutoFreeform, markedLines > 0,
                       markedLines == 0 || automatic == markedLines ? 0 : freeform == markedLines ? 1 : 2);
  // Snap is enabled at all times and is down while the document's snapTo is set.
  m_formatBar.SetState(kCmdSnap, true, doc_->m_settings.snapTo ? 1 : 0);
}

void FrameBars::FocusFrame() {
  if (frame_ != nullptr) {
    // Clearing both focus bits lets the timer update the boxes again, and the keys go back to the
    // layout view.
    frame_->m_wState &= static_cast<WORD>(~(kFontBoxFocus | kSizeBoxFocus));
    if (frame_->m_pLayoutView && IsWindow(frame_->m_pLayoutView->m_hWnd)) SetFocus(frame_->m_pLayoutView->m_hWnd);
  }
}

// The size comes from the edit text (Enter) or from the list's selection. ParseSizeEntry gives a
// negative number for text it refuses, which beeps and changes nothing.
bool FrameBars::ApplySizeFromCombo(bool fromEdit) {
  std::string text;
  if (fromEdit) {
    char buf[8] = {};
    // The 8-byte buffer takes the box's 5 characters plus the null.
    GetWindowTextA(m_hSizeBox, buf, 6);
    text = buf;
  } else {
    const LRESULT sel = SendMessageA(m_hSizeBox, CB_GETCURSEL, 0, 0);
    if (sel < 0) return false;
    ComboText(m_hSizeBox, sel, &text);
  }
  const int size = ParseSizeEntry(text, doc_->m_cDecimal, doc_->m_pFonts, m_state.currentFont);
  if (size < 0) {
    ErrorBeep();
    return false;
  }
  m_state.currentSize = size;
  ApplyFontToSelection(*doc_, m_state.currentFont, size, -1);
  FocusFrame();
  UpdateFormatBar();
  return true;
}

bool FrameBars::TypingInPlace() const {
  return frame_ != nullptr && frame_->m_pLayoutView != nullptr && frame_->m_pLayoutView->EditorOpen();
}

BOOL FrameBars::HandleCommand(UINT id, WORD code) {
  // TRUE means the id was handled here; FALSE lets it go on. With no open report nothing is
  // handled.
  if (doc_ == nullptr || !doc_->m_bReportOpen) return FALSE;
  // The font boxes are off while text is typed in place (see UpdateFormatBar).
  if (TypingInPlace() && (id == kCmdFontBox || id == kCmdSizeBox || id == kCmdPtSizeEnter)) return FALSE;
  m_state = ComputeSelectionState(*doc_, doc_->m_pFonts);
  switch (id) {
    case kCmdAlignLeft:
    case kCmdAlignCentre:
    case kCmdAlignRight:
    case kCmdAlignJustify:
      if (m_state.selected == 0 || (id == kCmdAlignJustify && !m_state.allWrapped) ||
          (id == kCmdAlignCentre && m_state.allWrapped))
        return FALSE;
      // The third argument is 0 for Left and Centre, and the distance from kCmdAlignCentre for
      // Right and Justify.
      ApplyAlignmentToSelection(*doc_, static_cast<int>(id - kCmdAlignLeft), m_state.allWrapped,
                                id <= kCmdAlignCentre ? 0 : static_cast<int>(id - kCmdAlignCentre));
      break;
    case kCmdBold:
    case kCmdItalic:
    case kCmdUnderline:
      if (m_state.textObjects == 0) return FALSE;
      // One bit per style id, counted from kCmdBold, so Bold is bit 0.
      ApplyFontToSelection(*doc_, -1, -1, 1 << (id - kCmdBold));
      // Text typed in place goes on taking the keys.
      if (TypingInPlace()) frame_->m_pLayoutView->KeepKeysInEditor();
      break;
    case kCmdTrim:
      if (m_state.textObjects == 0) return FALSE;
      // A trim state of 1 turns trim off; any other state turns it on.
      ApplyTrimToSelection(*doc_, m_state.trim == 1 ? 0 : 1);
      break;
    case kCmdClearOrUndo:
      // Clear, or undo of the last Clear, by the layout view's own command
      // (the frame hands this id to the bar).
      if (frame_ == nullptr || frame_->m_pLayoutView == nullptr || !frame_->IsCommandEnabled(kCmdClearOrUndo))
        return FALSE;
      frame_->m_pLayoutView->OnCommand(kCmdClearOrUndo);
      break;
    case kCmdAutoFreeform:
      if (doc_->m_pLayout == nullptr || CountMarkedLines(*doc_->m_pLayout, nullptr, nullptr) == 0) return FALSE;
      ToggleAutoFreeformLines(*doc_->m_pLayout);
      doc_->SetModifiedFlag(TRUE);
      break;
    case kCmdSnap:
      // The toggle is copied into the layout's metrics so that snapping follows it at once.
      doc_->m_settings.snapTo = doc_->m_settings.snapTo ? 0 : 1;
      if (doc_->m_pLayout) doc_->m_pLayout->metrics.snapping = doc_->m_settings.snapTo != 0;
      break;
    case kCmdFontBox:
      // A font with fixed sizes keeps the current size only when that size is one of them;
      // otherwise it takes its first. For example, sizes 8, 10 and 12 with current 110 (11 pt)
      // give 80. A font without a size list passes -1. A selection outside the table is taken as
      // handled and does nothing.
      if (code == CBN_SELCHANGE || code == 9) {
        const LRESULT sel = SendMessageA(m_hFontBox, CB_GETCURSEL, 0, 0);
        const DocFonts* fonts = doc_->m_pFonts;
        if (fonts == nullptr || sel < 0 || static_cast<size_t>(sel) >= fonts->table.size()) return TRUE;
        const FontEntry& e = fonts->table[static_cast<size_t>(sel)];
        int size = -1;
        if (e.sizeCount != 0) {
          bool has = false;
          for (int i = 0; i < e.sizeCount && i < static_cast<int>(sizeof e.sizes); ++i)
            has = has || e.sizes[i] * 10 == m_state.currentSize;
          if (!(m_state.currentSize > 0 && has)) size = e.sizes[0] * 10;
        }
        m_state.currentFont = static_cast<int>(sel);
        ApplyFontToSelection(*doc_, static_cast<int>(sel), size, -1);
        FocusFrame();
        break;
      }
      return FALSE;
    case kCmdSizeBox:
      if (code == CBN_SELCHANGE || code == 9) return ApplySizeFromCombo(false) ? TRUE : TRUE;
      // Typing in the box: its keys go to the size box's own accelerators.
      if (code == CBN_EDITCHANGE && frame_ != nullptr) frame_->m_wState |= kSizeBoxFocus;
      return FALSE;
    case kCmdPtSizeEnter:
      // Enter applies the typed size; Escape below only gives the keys back to the layout.
      ApplySizeFromCombo(true);
      return TRUE;
    case kCmdPtSizeEscape:
      FocusFrame();
      break;
    default:
      return FALSE;
  }
  // Each command that reaches here refreshes the bar at once rather than waiting for the timer.
  UpdateFormatBar();
  return TRUE;
}

// --- Toolbars dialog ---

namespace {

// Control ids of the Toolbars dialog: the bar list, the tool-tips box and Help.
enum : int { kBarList = 200, kTipsBox = 201, kToolbarsHelp = 300 };
constexpr int kBarRow = 14;  // pixels of each row of the bar list
const char* const kBarNames[2] = {"Standard", "Formatting"};

// listProc keeps the list's own procedure, so BarListProc can pass other messages on and
// WM_DESTROY can put it back.
struct ToolbarsRun {
  CKmDoc* doc;
  FrameBars* bars;
  WNDPROC listProc = nullptr;  // the bar list's own procedure, under ours
};

// Each row's check state is its item data.
bool BarChecked(HWND list, int row) { return SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0) == 1; }

// Flips the row's item data between 0 and 1 and repaints; DrawBarRow draws the check from that
// data.
void ToggleBar(HWND list, int row) {
  SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(row), BarChecked(list, row) ? 0 : 1);
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  InvalidateRect(list, nullptr, TRUE);
}

// A click on a row toggles it, Space toggles the selected row, and the first
// letter of a bar's name selects it.
LRESULT BarListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* r = reinterpret_cast<ToolbarsRun*>(GetWindowLongPtrA(GetParent(list), DWLP_USER));
  // Until the dialog's run and the saved procedure exist, messages go to DefWindowProc.
  if (r == nullptr || r->listProc == nullptr) return DefWindowProcA(list, message, wParam, lParam);
  switch (message) {
    case WM_LBUTTONDOWN: {
      // Rows are kBarRow pixels high from the top, so y 0 to 13 is row 0 and 14 to 27 is row 1. A
      // click below both rows reaches the list's own procedure.
      const int row = GET_Y_LPARAM(lParam) / kBarRow;
      if (row == 0 || row == 1) {
        ToggleBar(list, row);
        SetFocus(list);
        return 0;
      }
      break;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        const LRESULT row = SendMessageA(list, LB_GETCURSEL, 0, 0);
        if (row == 0 || row == 1) ToggleBar(list, static_cast<int>(row));
        return 0;
      }
      break;
    case WM_CHAR: {
      // The bars' names begin with ASCII letters; any other character finds none.
      const int c = wParam < 0x80 ? std::toupper(static_cast<int>(wParam)) : 0;
      // For example, 'f' becomes 'F' and selects Formatting; a letter only selects, and Space
      // toggles.
      for (int row = 0; c != 0 && row < 2; ++row)
        if (c == kBarNames[row][0]) {
          SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
          InvalidateRect(list, nullptr, TRUE);
          return 0;
        }
      break;
    }
    default:
      break;
  }
  return CallWindowProcA(r->listProc, list, message, wParam, lParam);
}

// A 12-pixel check box with its mark, then the name in the selection's colours.
void DrawBarRow(const DRAWITEMSTRUCT& d) {
  // Only rows 0 and 1 are drawn. The 12-pixel box is centred vertically: a 14-pixel row puts its
  // top at rc.top + 1.
  if (d.itemID > 1) return;
  HDC dc = d.hDC;
  const RECT& rc = d.rcItem;
  const int top = rc.top + (rc.bottom - rc.top - 12) / 2;
  const RECT box{rc.left + 1, top, rc.left + 13, top + 12};
  FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
  auto line = [dc](COLORREF colour, int x1, int y1, int x2, int y2) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
  };
  // Sunken edges: dark grey and black above and left, light grey below and right.
  line(RGB(0x80, 0x80, 0x80), box.left, box.bottom - 1, box.left, box.top);
  line(RGB(0x80, 0x80, 0x80), box.left, box.top, box.right, box.top);
  line(RGB(0, 0, 0), box.left + 1, box.bottom - 2, box.left + 1, box.top + 1);
  line(RGB(0, 0, 0), box.left + 1, box.top + 1, box.right - 1, box.top + 1);
  line(RGB(0xC0, 0xC0, 0xC0), box.left + 1, box.bottom - 1, box.right - 1, box.bottom - 1);
  line(RGB(0xC0, 0xC0, 0xC0), box.right - 1, box.bottom - 1, box.right - 1, box.top);
  if (SendMessageA(d.hwndItem, LB_GETITEMDATA, d.itemID, 0) == 1) {
    // The mark: seven short strokes, a short leg down then a long one up.
    const int x = box.left + 3, y = box.top + 5;
    for (int i = 0; i < 7; ++i) {
      // dy runs 0, 1, 2, 1, 0, -1, -2, and each stroke is 3 pixels long.
      const int dy = i < 3 ? i : 4 - i;
      line(RGB(0, 0, 0), x + i, y + dy, x + i, y + dy + 3);
    }
  }
  const bool selected = (d.itemState & ODS_SELECTED) != 0;
  RECT label{rc.left + 15, rc.top, rc.right, rc.bottom};
  // The label area starts 15 pixels in, just right of the box, and takes the highlight colours
  // when the row is selected.
  FillRect(dc, &label, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT text{rc.left + 16, rc.top, rc.right, rc.bottom};
  DrawTextA(dc, kBarNames[d.itemID], -1, &text, DT_LEFT | DT_BOTTOM | DT_SINGLELINE);
  // The focus outline is drawn by hand as a dotted rectangle around the label.
  if (d.itemState & ODS_FOCUS) {
    const COLORREF c = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    HPEN pen = CreatePen(PS_DOT, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, label.left, label.top, nullptr);
    LineTo(dc, label.right - 1, label.top);
    LineTo(dc, label.right - 1, label.bottom - 1);
    LineTo(dc, label.left, label.bottom - 1);
    LineTo(dc, label.left, label.top);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

INT_PTR ToolbarsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* r = reinterpret_cast<ToolbarsRun*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      r = reinterpret_cast<ToolbarsRun*>(lParam);
      r->doc->CenterDialogOnOwner(dialog);
      {
        HWND list = GetDlgItem(dialog, kBarList);
        // The list is subclassed here and restored in WM_DESTROY.
        r->listProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BarListProc)));
        CheckDlgButton(dialog, kTipsBox, r->doc->m_pMainFrame && r->doc->m_pMainFrame->m_bToolTips ? BST_CHECKED
                                                                                                      : BST_UNCHECKED);
        // Rows start checked as the bars are shown now, not as the settings say.
        const bool shown[2] = {r->bars->ActionBarShown(), r->bars->FormatBarShown()};
        for (int row = 0; row < 2; ++row) {
          SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kBarNames[row]));
          SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(row), shown[row] ? 1 : 0);
        }
        SendMessageA(list, LB_SETCURSEL, 0, 0);
        SetFocus(list);
      }
      return FALSE;
    case WM_MEASUREITEM:
      if (wParam != static_cast<WPARAM>(kBarList)) break;
      // Each row is kBarRow high, the same figure BarListProc divides click positions by.
      reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kBarRow;
      return TRUE;
    case WM_DRAWITEM:
      if (wParam != static_cast<WPARAM>(kBarList)) break;
      DrawBarRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DESTROY:
      if (r != nullptr && r->listProc != nullptr)
        SetWindowLongPtrA(GetDlgItem(dialog, kBarList), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(r->listProc));
      break;
    case WM_COMMAND:
      if (r == nullptr) break;
      switch (LOWORD(wParam)) {
        case IDOK: {
          const bool tips = IsDlgButtonChecked(dialog, kTipsBox) == BST_CHECKED;
          // The tips choice is written to the settings file first. If that fails, the dialog stays
          // open and nothing else changes.
          if (!WriteIniInt("Preferences", "ToolHelp", tips ? 1 : 0)) {
            r->doc->ErrorBoxOwner(dialog, "Error writing to program initialization file");
            return TRUE;
          }
          r->doc->m_settings.toolHelp = tips ? 1 : 0;
          if (r->doc->m_pMainFrame) r->doc->m_pMainFrame->m_bToolTips = tips;
          r->bars->SetToolTips(tips);
          const bool action = BarChecked(GetDlgItem(dialog, kBarList), 0);
          const bool format = BarChecked(GetDlgItem(dialog, kBarList), 1);
          r->doc->m_settings.actionBar = action ? 1 : 0;
          r->doc->m_settings.formatBar = format ? 1 : 0;
          r->bars->ShowActionBar(action);
          // The format bar shows only with an open report, but its switch is kept either way.
          r->bars->ShowFormatBar(format && r->doc->m_bReportOpen);
          EndDialog(dialog, TRUE);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, FALSE);
          return TRUE;
        case kToolbarsHelp:
          r->doc->ShowDialogHelp(dialog, 1081);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// --- Ruler Spacing ---

enum : int { kHorzTrack = 200, kHorzLabel = 201, kVertTrack = 202, kVertLabel = 203, kRulerHelp = 300 };

// mode picks the track bar that gets focus first: 0 for horizontal, any other value for vertical.
struct RulerRun {
  CKmDoc* doc;
  int mode;
  int horizontal, vertical;
};

void ShowSpacing(HWND dialog, RulerRun& r) {
  char text[64];
  std::snprintf(text, sizeof text, "Horizontal Spacing: %u", static_cast<unsigned>(r.horizontal));
  SetDlgItemTextA(dialog, kHorzLabel, text);
  std::snprintf(text, sizeof text, "Vertical Spacing: %u", static_cast<unsigned>(r.vertical));
  SetDlgItemTextA(dialog, kVertLabel, text);
}

INT_PTR RulerSpacingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* r = reinterpret_cast<RulerRun*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      r = reinterpret_cast<RulerRun*>(lParam);
      r->doc->CenterDialogOnOwner(dialog);
      for (int id : {kHorzTrack, kVertTrack}) {
        HWND t = GetDlgItem(dialog, id);
        // Both track bars run from 4 to 30. They move 2 per arrow key and 4 per page, with a tick
        // every 2.
        SendMessageA(t, TBM_SETRANGE, FALSE, static_cast<LPARAM>(MAKELONG(4, 30)));
        SendMessageA(t, TBM_SETLINESIZE, 0, 2);
        SendMessageA(t, TBM_SETPAGESIZE, 0, 4);
        SendMessageA(t, TBM_SETTICFREQ, 2, 0);
        SendMessageA(t, TBM_SETPOS, TRUE, id == kHorzTrack ? r->horizontal : r->vertical);
      }
      ShowSpacing(dialog, *r);
      SetFocus(GetDlgItem(dialog, r->mode == 0 ? kHorzTrack : kVertTrack));
      return FALSE;
    case WM_HSCROLL:
      // The track bars move themselves (line 2, page 4, within 4 to 30).
      if (r == nullptr) break;
      // Both positions are read on any scroll, whichever bar moved.
      r->horizontal = static_cast<int>(SendDlgItemMessageA(dialog, kHorzTrack, TBM_GETPOS, 0, 0));
      r->vertical = static_cast<int>(SendDlgItemMessageA(dialog, kVertTrack, TBM_GETPOS, 0, 0));
      ShowSpacing(dialog, *r);
      return TRUE;
    case WM_COMMAND:
      if (r == nullptr) break;
      switch (LOWORD(wParam)) {
        case IDOK:
          r->horizontal = static_cast<int>(SendDlgItemMessageA(dialog, kHorzTrack, TBM_GETPOS, 0, 0));
          r->vertical = static_cast<int>(SendDlgItemMessageA(dialog, kVertTrack, TBM_GETPOS, 0, 0));
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kRulerHelp:
          r->doc->ShowDialogHelp(dialog, 1034);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

INT_PTR RunToolbarsDialog(CKmDoc& doc, FrameBars& bars) {
  ToolbarsRun r{&doc, &bars};
  return doc.DoModalDialog(doc.GetOwnerWindow(), ToolbarsDlgProc, "DToolBar", reinterpret_cast<LPARAM>(&r));
}

int EditRulerSpacing(CKmDoc& doc, int mode) {
  RulerRun r{&doc, mode, doc.m_settings.rulPit, doc.m_settings.vRulPit};
  // Stored spacings outside 4 to 30 start at 10; for example, a stored 0 shows as 10.
  if (r.horizontal < 4 || r.horizontal > 30) r.horizontal = 10;
  if (r.vertical < 4 || r.vertical > 30) r.vertical = 10;
  // Cancel returns 0 and leaves the settings as they were; OK stores both values and returns 1.
  if (doc.DoModalDialog(doc.GetOwnerWindow(), RulerSpacingDlgProc, "10048", reinterpret_cast<LPARAM>(&r)) != IDOK)
    return 0;
  // A byte holds each value, since the track bars keep them at 30 or below.
  doc.m_settings.rulPit = static_cast<BYTE>(r.horizontal);
  doc.m_settings.vRulPit = static_cast<BYTE>(r.vertical);
  // The layout's cell follows the character pitch, which the print job takes
  // too. Its text line does not follow the vertical spacing: that only marks
  // the vertical ruler, and what prints must not move with it.
  if (doc.m_pLayout != nullptr) doc.m_pLayout->metrics.pitch = doc.m_settings.rulPit;
  // The printable width is worked out again with the new pitch.
  CalcPrintableWidth(doc);
  return 1;
}
