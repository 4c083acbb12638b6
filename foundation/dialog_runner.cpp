/*
 * Runs the program's modal dialogs and the help and input services those dialogs share.
 * DoModalDialog wraps each DialogBoxParamA call in BeginModalState and EndModalState, which count
 * nesting in one program-wide counter. Only the outermost begin installs the F1 message filter and
 * disables the Insert Field palette. Only the end that brings the count back to zero removes the
 * hook, clears the frame's modal bit, refreshes the status line or views and may enable the
 * palette again. The hook turns F1 into a press of the Help button, which dialogs answer through
 * ShowDialogHelp. The other functions serve dialog procedures: centring, icons, context help, and
 * a measurement edit that is subclassed and stepped in tenths.
 */
#include "foundation/dialog_runner.h"

#include "foundation/message_dialog.h"
#include "platform/win/dialog.h"
#include "platform/win/help.h"
#include "platform/win/hook.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Every dialog's Help button; F1 presses it.
constexpr int kHelpButtonId = 300;
// Program-wide: the hook and the disabled palette belong to the outermost dialog.
int s_modalNesting = 0;
// The document whose begin installed the hook; the filter procedure is a free function and reaches
// the next hook through it, and only that document clears it.
KmDocBase* s_hookDoc = nullptr;
// A single slot: each SubclassMeasureEdit overwrites it with the procedure it replaced, and
// MeasureEditProc forwards to whatever it holds at the time.
WNDPROC s_savedEditProc = nullptr;

// The active document's help file, or an empty name when no document exists, so WinHelpA never
// gets a null pointer.
const char* HelpFile() {
  KmDocBase* doc = GetActiveDocBase();
  return doc ? doc->GetHelpFileName() : "";
}

// Null when there is no palette object or its window was destroyed, so callers can enable or
// disable it without further checks.
HWND PaletteWindow(KmDocBase* doc) {
  return doc->m_pInsertFieldPalette && IsWindow(doc->m_pInsertFieldPalette->m_hWnd) ? doc->m_pInsertFieldPalette->m_hWnd
                                                                                      : nullptr;
}

// GetClassNameA truncates a longer class name to 15 characters before the comparison.
bool IsDialogWindow(HWND hwnd) {
  char name[16];
  return GetClassNameA(hwnd, name, sizeof name) > 0 && std::strcmp(name, kDialogClassName) == 0;
}

// The dialog that holds a window: the focus may sit in a compound control
// (the edit of a combo box), whose parent is not the dialog.
HWND DialogOf(HWND hwnd) {
  // Starts with the window itself and climbs only while the window is a child; a top-level window
  // ends the walk. The edit of a combo box, for example, goes edit, combo box, dialog.
  for (HWND w = hwnd; w != nullptr; w = (GetWindowLongA(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
    if (IsDialogWindow(w)) return w;
  // No ancestor has the dialog class: the immediate parent stands in.
  return GetParent(hwnd);
}

// Hundredths from "d.dd" with the document's decimal character; -1 when it does not parse.
long ParseHundredths(const char* text, char decimal) {
  // Examples with '.': " 1.5" skips the blank, reads whole 1 and one fraction digit, scales it to
  // 50 and gives 150; "2.250" reads 25, skips the trailing zero and gives 225; "2.257" stops at
  // the 7 and gives -1; ".5" gives 50.
  const char* p = text;
  if (*p == ' ') ++p;
  // Only one leading blank is skipped, so a sign, a letter or a second blank gives -1.
  if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != decimal) return -1;
  long whole = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) whole = whole * 10 + (*p++ - '0');
  long frac = 0;
  int digits = 0;
  if (*p == decimal) {
    ++p;
    // At most two fraction digits count; any further digits must be zeros, which the next loop
    // skips.
    while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 2) {
      frac = frac * 10 + (*p++ - '0');
      ++digits;
    }
    while (*p == '0') ++p;
  }
  // Anything left over, such as a nonzero third fraction digit or a trailing letter, rejects the
  // whole text.
  if (*p != '\0') return -1;
  // One fraction digit means tenths: "0.5" becomes 50, not 5.
  if (digits == 1) frac *= 10;
  long v = whole * 100 + frac;
  // Values above 65535 are refused, which keeps the result within 16 bits.
  return v > 65535 ? -1 : v;
}
}  // namespace

// Zero means no program dialog is open.
int ModalNestingCount() { return s_modalNesting; }

INT_PTR KmDocBase::DoModalDialog(HWND owner, DLGPROC proc, const char* templateName, LPARAM param) {
  if (proc == nullptr) return 0;
  // The modal state is entered before the dialog exists, so the hook is in place for its first
  // message.
  BeginModalState();
  // DialogBoxParamA returns -1 when the dialog could not be created; the modal state is ended all
  // the same, so the count stays balanced.
  INT_PTR r = DialogBoxParamA(nullptr, templateName, owner, proc, param);
  if (r == -1) SystemModalMessage("Cannot display dialog box. Check available memory.");
  EndModalState();
  return r;
}

INT_PTR KmDocBase::DoModalDialogNoParam(HWND owner, DLGPROC proc, const char* templateName) {
  return DoModalDialog(owner, proc, templateName, 0);
}

void KmDocBase::BeginModalState(bool helpKeyHook) {
  // The frame's modal bit is set on every call, but the hook and the palette are handled only by
  // the outermost one.
  SetFrameModal(true);
  if (s_modalNesting == 0) {
    // With helpKeyHook false no hook is installed and m_hMsgFilterHook stays as it was, but the
    // nesting still counts.
    if (helpKeyHook) {
      m_pfnMsgFilter = DialogMsgFilterProc;
      m_hMsgFilterHook = SetWindowsHookExA(WH_MSGFILTER, DialogMsgFilterProc, nullptr, 0);
      s_hookDoc = this;
    }
    // The palette is disabled once for the whole nest, so it takes no input while any dialog is
    // up.
    if (HWND palette = PaletteWindow(this)) EnableWindow(palette, FALSE);
  }
  ++s_modalNesting;
  // A minimized main window is restored so that the dialog it owns can be seen.
  CWnd* main = AfxGetThread()->GetMainWnd();
  if (main && IsIconic(main->m_hWnd)) ShowWindow(main->m_hWnd, SW_SHOWNORMAL);
}

void KmDocBase::EndModalState() {
  // An unmatched end leaves the count at zero rather than below it.
  if (s_modalNesting > 0) --s_modalNesting;
  // Inner ends only count down; the restoring below runs when the outermost dialog closes.
  if (s_modalNesting != 0) return;
  // The hook handle is the one stored on this document, so the outermost begin and end must run on
  // the same document for the hook to be removed.
  if (m_hMsgFilterHook) UnhookWindowsHookEx(m_hMsgFilterHook);
  m_hMsgFilterHook = nullptr;
  // A registration made by another document is left alone.
  if (s_hookDoc == this) s_hookDoc = nullptr;
  SetFrameModal(false);
  // With no report open, or with the name-only flag set, the status line shows the report name;
  // otherwise the views are refreshed when asked and the caret is restored.
  if (!m_bReportOpen || m_bShowNameOnly) {
    ShowStatusReportName();
  } else {
    if (m_bViewUpdate) UpdateViewsByHint(101, nullptr);
    UpdateViewCaret();
  }
  // A print or preview run that holds the palette keeps it disabled after its dialogs close.
  if (HWND palette = PaletteWindow(this); palette != nullptr && !m_bRunHoldsPalette) EnableWindow(palette, TRUE);
}

// Turns F1 without Ctrl, pressed in any dialog box, into a Help button command for the dialog that
// holds the focus; returning 1 swallows the key. Every other message goes on down the hook chain.
LRESULT DialogMsgFilterProc(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F1 &&
      GetKeyState(VK_CONTROL) >= 0) {
    HWND focus = GetFocus();
    // A focus window without a parent is not a control inside a dialog, so F1 takes its normal
    // course.
    if (focus && GetParent(focus)) {
      // Posted rather than sent, so the help runs from the dialog's own message loop after the
      // hook has returned.
      PostMessageA(DialogOf(focus), WM_COMMAND, kHelpButtonId, 0);
      return 1;
    }
  }
  // Without a registered document and hook handle no next hook is called, and 0 lets the dialog
  // process the message.
  if (s_hookDoc && s_hookDoc->m_hMsgFilterHook) return CallNextHookEx(s_hookDoc->m_hMsgFilterHook, code, wParam, lParam);
  return 0;
}

void KmDocBase::CenterDialogOnOwner(HWND dialog) {
  RECT frame, dlg;
  HWND owner = GetOwnerWindow();
  // Without a main frame the desktop stands in for it.
  if (!GetWindowRect(IsWindow(owner) ? owner : GetDesktopWindow(), &frame) || !GetWindowRect(dialog, &dlg)) return;
  // Example: a frame 800 wide at left 100 and a dialog 300 wide give x = 100 + (800 - 300) / 2 =
  // 350. A dialog wider than the frame gets a negative offset and overhangs both sides equally.
  int x = frame.left + ((frame.right - frame.left) - (dlg.right - dlg.left)) / 2;
  int y = frame.top + ((frame.bottom - frame.top) - (dlg.bottom - dlg.top)) / 2;
  // Only the position changes; size, z-order and activation are kept.
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void DrawDialogIcon(HWND dialog, int controlId, UINT iconId) {
  HWND control = GetDlgItem(dialog, controlId);
  if (control == nullptr) return;
  // The control is repainted first so that a pending paint does not wipe the icon drawn straight
  // onto its DC.
  InvalidateRect(control, nullptr, TRUE);
  UpdateWindow(control);
  HDC dc = GetDC(control);
  // iconId names a system icon, loaded with a null instance.
  DrawIcon(dc, 0, 0, LoadIconA(nullptr, MAKEINTRESOURCEA(iconId)));
  ReleaseDC(control, dc);
}

void KmDocBase::ShowDialogHelp(HWND dialog, WORD context) {
  // Focus and default go to OK. A dialog without OK (the start dialog, a
  // message with Yes, No and Help) leaves the keys with the control that has
  // them; only the Help button hands them on, to its first other button, so
  // Enter never answers with a button that is not there.
  int target = IDOK;
  if (GetDlgItem(dialog, IDOK) == nullptr) {
    target = 0;
    HWND focus = GetFocus();
    // handOn holds when Help has the focus or the focus lies outside this dialog; otherwise target
    // stays 0 and focus and default are left where they are.
    const bool handOn = focus == GetDlgItem(dialog, kHelpButtonId) || !IsChild(dialog, focus);
    // The first of Yes, No and Cancel that the dialog has takes the keys, in that order.
    static const int kOthers[] = {IDYES, IDNO, IDCANCEL};
    for (int id : kOthers) {
      if (handOn && GetDlgItem(dialog, id)) {
        target = id;
        break;
      }
    }
  }
  if (target) SetFocus(GetDlgItem(dialog, target));
  // Help is reset to a plain push button, so it no longer looks like the default once the keys
  // move elsewhere.
  SendMessageA(GetDlgItem(dialog, kHelpButtonId), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  if (target) SendMessageA(dialog, DM_SETDEFID, static_cast<WPARAM>(target), 0);
  // Help opens at the given context, owned by the document's owner window, or by the frame when
  // none is set.
  WinHelpA(m_hOwnerWnd ? m_hOwnerWnd : GetOwnerWindow(), GetHelpFileName(), HELP_CONTEXT, context);
}

HFONT GetAnsiVarFont() { return GetStockObject(ANSI_VAR_FONT); }

BOOL OnContextHelp(const HELPINFO* info, int controlId, DWORD context) {
  // Only a request naming controlId gets help. The ids array pairs the control with its context
  // and ends with a zero pair, as HELP_WM_HELP expects.
  if (info == nullptr || info->iCtrlId != controlId) return 0;
  DWORD ids[4] = {static_cast<DWORD>(controlId), context, 0, 0};
  return WinHelpA(static_cast<HWND>(info->hItemHandle), HelpFile(), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids));
}

BOOL OnContextMenuHelp(HWND dialog, HWND clicked, LPARAM screenPos, int controlId, DWORD context) {
  HWND control = GetDlgItem(dialog, controlId);
  if (control == nullptr) return 0;
  bool hit = clicked == control;
  // A right click on the dialog itself counts when the screen point lies inside the control's
  // rectangle, borders included; a position of 0 is not tested.
  if (!hit && clicked == dialog && screenPos != 0) {
    RECT r;
    GetWindowRect(control, &r);
    int x = GET_X_LPARAM(screenPos), y = GET_Y_LPARAM(screenPos);
    hit = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  }
  if (!hit) return 0;
  DWORD ids[4] = {static_cast<DWORD>(controlId), context, 0, 0};
  return WinHelpA(control, HelpFile(), HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(ids));
}

void SpinDecimalField(HWND dialog, int controlId, int minimum, int maximum, int direction) {
  KmDocBase* doc = GetActiveDocBase();
  char decimal = doc ? doc->m_cDecimal : '.';
  char text[6];
  // The 6-byte buffer holds at most five characters, such as "99.99"; longer text is cut and
  // parsed as cut.
  GetDlgItemTextA(dialog, controlId, text, sizeof text);
  long v = ParseHundredths(text, decimal);
  if (v < 0) return;
  // Direction 1 steps down by 10 hundredths and any other value steps up, each clamped to its
  // bound: 1.25 stepped down with minimum 50 gives 115.
  if (direction == 1) {
    v -= 10;
    if (v < minimum) v = minimum;
  } else {
    v += 10;
    if (v > maximum) v = maximum;
  }
  // Whatever the minimum, the value never goes below zero.
  if (v < 0) v = 0;
  char out[24];
  // Always two fraction digits with the document's decimal mark: 150 is written "1.50" and 5 as
  // "0.05".
  std::snprintf(out, sizeof out, "%ld%c%02ld", v / 100, decimal, v % 100);
  SetDlgItemTextA(dialog, controlId, out);
}

void SubclassMeasureEdit(HWND dialog, int controlId) {
  HWND edit = GetDlgItem(dialog, controlId);
  if (edit == nullptr) return;
  WNDPROC current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_WNDPROC));
  if (current == MeasureEditProc) return;  // saving ourselves would loop
  s_savedEditProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MeasureEditProc)));
}

LRESULT MeasureEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // Control characters below 32, such as backspace, pass through, so the editing keys keep
  // working.
  if (message == WM_CHAR && wParam >= 32) {
    KmDocBase* doc = GetActiveDocBase();
    char decimal = doc ? doc->m_cDecimal : '.';
    // wParam is the whole character typed: only a digit or the decimal mark passes.
    if (!(wParam >= '0' && wParam <= '9') && wParam != static_cast<unsigned char>(decimal)) {
      ErrorBeep();
      return 0;
    }
  }
  // Every other message and every allowed character go to the procedure saved by
  // SubclassMeasureEdit.
  return CallWindowProcA(s_savedEditProc, edit, message, wParam, lParam);
}

void UnsubclassMeasureEdit(HWND edit) {
  // The saved procedure is restored only while the window exists; the slot keeps its value
  // afterwards.
  if (IsWindow(edit) && s_savedEditProc)
    SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_savedEditProc));
}
