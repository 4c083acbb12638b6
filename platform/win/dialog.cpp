// Dialogs built from the compiled templates, with the modal loop and the
// default dialog behaviour (default button, Escape, close box, fonts).
#include "platform/win/dialog.h"

#include "platform/win/gdi.h"
#include "platform/win/menu.h"
#include "platform/win/ui_app.h"
#include "platform/win/ui_internal.h"
#include "platform/win/unattended.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace vt_res {
// Looks a template up by name with a case-insensitive linear scan, so the first entry wins if two
// share a name. A null pointer or an integer resource id (IS_INTRESOURCE) is never searched and
// yields null, so only named templates can be found.
const DialogTemplateData* FindDialogTemplate(LPCSTR name) {
  if (name == nullptr || IS_INTRESOURCE(name)) return nullptr;
  for (unsigned i = 0; i < kDialogCount; ++i)
    if (strcasecmp(kDialogTable[i].name, name) == 0) return &kDialogTable[i];
  return nullptr;
}
}  // namespace vt_res

namespace {
// Multiplies in 64 bits so v * mul cannot overflow int, then rounds half away from zero. Scale(10,
// 7, 4) gives (70 + 2) / 4 = 18, and Scale(-10, 7, 4) gives -18. div must not be zero.
int Scale(int v, int mul, int div) {
  long long p = static_cast<long long>(v) * mul;
  return static_cast<int>((p >= 0 ? p + div / 2 : p - div / 2) / div);
}

// Dialog base units of a font: the average width of the letters, and the cell height.
void BaseUnits(HFONT font, int* bx, int* by) {
  QFontMetrics fm(vt_ui::FontOf(font));
  // The string holds 52 letters, so w / 26 is twice the average letter width, and (x + 1) / 2
  // rounds it. With w = 364: 364 / 26 = 14, then 15 / 2 = 7.
  int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  *bx = std::max(1, (w / 26 + 1) / 2);
  *by = std::max(1, fm.ascent() + fm.descent());
}

// Yields a record only for a live window that carries one. Callers treat null as "not a dialog".
DialogRec* Rec(HWND h) { return IsWindow(h) && h->dlg ? h->dlg.get() : nullptr; }

// Picks the first child in AllWindows order that is a tab stop, enabled and visible. *out is left
// untouched when none matches.
bool FirstTabStop(HWND dlg, HWND* out) {
  for (HWND w : vt_ui::AllWindows()) {
    if (w->parent == dlg && (w->style & WS_TABSTOP) && !(w->style & WS_DISABLED) && (w->style & WS_VISIBLE)) {
      *out = w;
      return true;
    }
  }
  return false;
}

// Builds the dialog in this order: font and base units, the hidden popup, its position, then the
// controls and finally WM_INITDIALOG. It returns null if the popup or any control fails, or if the
// dialog is destroyed during WM_INITDIALOG.
HWND CreateFromTemplate(const vt_res::DialogTemplateData* t, HWND owner, DLGPROC proc, LPARAM param) {
  UiStartApplication();
  HFONT font = nullptr;
  bool ownsFont = false;
  if (t->faceName != nullptr && t->faceName[0] != '\0') {
    // The negative height asks for a character height in pixels converted from points. If
    // kScreenDpi were 96, an 8-point face would give (768 + 36) / 72 = 11, so -11.
    font = CreateFontA(-Scale(t->pointSize, kScreenDpi, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                       VARIABLE_PITCH | FF_SWISS, t->faceName);
    // Only a font created here is marked owned. The stock fallback never is.
    ownsFont = font != nullptr;
  }
  if (font == nullptr) font = GetStockObject(DEFAULT_GUI_FONT);
  int bx, by;
  BaseUnits(font, &bx, &by);

  // The template's WS_VISIBLE is dropped so nothing shows while controls are built.
  // DialogBoxParamA always shows the dialog later, while CreateDialogParamA shows it only when the
  // template had WS_VISIBLE.
  DWORD style = t->style & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD);
  style |= WS_POPUP;
  HWND ownerRoot = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  // Horizontal dialog units are quarters of bx and vertical ones eighths of by. With bx = 7, cx =
  // 200 gives 1400 / 4 = 350 pixels.
  int cw = Scale(t->cx, bx, 4), ch = Scale(t->cy, by, 8);
  HWND dlg = CreateWindowExA(0, kDialogClassName, t->caption, style, 0, 0, 0, 0, ownerRoot, nullptr, nullptr, nullptr);
  if (dlg == nullptr) {
    if (ownsFont) DeleteObject(font);
    return nullptr;
  }
  DialogRec* d = dlg->dlg.get();
  d->font = font;
  d->ownsFont = ownsFont;
  d->baseX = bx;
  d->baseY = by;
  // The template gives the client size, so the frame insets are added to get the outer window
  // size.
  RECT in = vt_ui::NonClientInsets(dlg);
  int ww = cw + in.left + in.right, wh = ch + in.top + in.bottom;
  int x, y;
  if (t->style & DS_CENTER) {
    RECT area;
    if (ownerRoot) GetWindowRect(ownerRoot, &area);
    else GetWindowRect(GetDesktopWindow(), &area);
    // When the dialog is larger than the area, the offset goes negative and the dialog overhangs
    // both sides equally.
    x = area.left + (area.right - area.left - ww) / 2;
    y = area.top + (area.bottom - area.top - wh) / 2;
  } else {
    POINT o{0, 0};
    if (ownerRoot) ClientToScreen(ownerRoot, &o);
    // The template's position counts from the owner's client area below
    // its menu bar, which here lies inside that area.
    if (ownerRoot) o.y += GetMenuBarHeight(ownerRoot);
    x = o.x + Scale(t->x, bx, 4);
    y = o.y + Scale(t->y, by, 8);
  }
  MoveWindow(dlg, x, y, ww, wh, FALSE);

  for (int i = 0; i < t->itemCount; ++i) {
    const vt_res::DialogItemData& it = t->items[i];
    // Each control id travels in the HMENU parameter, and WS_CHILD is forced whatever the template
    // says. If any control fails, the whole dialog is destroyed.
    HWND c = CreateWindowExA(it.exStyle, it.className, it.text, it.style | WS_CHILD, Scale(it.x, bx, 4),
                             Scale(it.y, by, 8), Scale(it.cx, bx, 4), Scale(it.cy, by, 8), dlg,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), nullptr, nullptr);
    if (c == nullptr) {
      DestroyWindow(dlg);
      return nullptr;
    }
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    // When several items are default push buttons, the last one in the template sets defId.
    if (it.className && strcasecmp(it.className, "BUTTON") == 0 && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      d->defId = it.id;
  }

  // The procedure is attached only after the controls exist. Messages sent while the controls are
  // built therefore reach only DefDlgProcA.
  d->proc = proc;
  HWND first = nullptr;
  FirstTabStop(dlg, &first);
  // The procedure may end or destroy the dialog here, hence the IsWindow checks. A nonzero return
  // hands focus to the first tab stop.
  INT_PTR r = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (IsWindow(dlg) && r && first) SetFocus(first);
  return IsWindow(dlg) ? dlg : nullptr;
}

// Showing can move the focus. A focus already inside the dialog (set during WM_INITDIALOG) is put
// back afterwards.
void ShowWithFocus(HWND dlg) {
  HWND focus = GetFocus();
  ShowWindow(dlg, SW_SHOW);
  if (focus && IsChild(dlg, focus)) SetFocus(focus);
}
}  // namespace

LRESULT DefDlgProcA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogRec* d = Rec(h);
  if (d == nullptr) return DefWindowProcA(h, msg, wParam, lParam);
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    // The close box becomes a Cancel click. If a Cancel control exists but is disabled, nothing
    // happens. If there is no Cancel control, lParam is null.
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(h, IDCANCEL);
      if (cancel == nullptr || IsWindowEnabled(cancel))
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      // The high word is DC_HASDEFID and the low word the id. With no default id the result is 0,
      // which AnswerUnattended reads as "no default".
      return d->defId ? static_cast<LRESULT>(MAKELONG(static_cast<WORD>(d->defId), DC_HASDEFID)) : 0;
    case DM_SETDEFID: {
      // Only BUTTON-class controls are restyled: the old default becomes a plain push button and
      // the new one a default push button. The new id is stored even when no control has it.
      HWND old = GetDlgItem(h, d->defId);
      if (old && old->cls->name == "BUTTON") SendMessageA(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      d->defId = static_cast<int>(wParam);
      HWND now = GetDlgItem(h, d->defId);
      if (now && now->cls->name == "BUTTON") SendMessageA(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_SETFONT:
      d->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(d->font);
    // Destruction counts as ending, so a modal loop waiting on the dialog stops even without
    // EndDialog. The stored result is kept unchanged.
    case WM_DESTROY:
      if (!d->ended) {
        d->ended = true;
        if (d->endedOut) *d->endedOut = true;
        if (d->loop) d->loop->quit();
      }
      return 0;
    case WM_PAINT:
      return 0;
    default:
      return DefWindowProcA(h, msg, wParam, lParam);
  }
}

LRESULT vt_ui::DialogClassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogRec* d = Rec(h);
  if (d && d->proc) {
    // msgResult is cleared before each call, so a value from an earlier message is never returned.
    d->msgResult = 0;
    INT_PTR r = d->proc(h, msg, wParam, lParam);
    // WM_INITDIALOG returns the procedure's own answer, which decides the focus, instead of
    // DefDlgProcA's TRUE.
    if (msg == WM_INITDIALOG) return r;
    // If the procedure destroyed the dialog, its record is gone, so no default handling runs.
    if (!IsWindow(h) || h->dlg == nullptr) return r ? r : 0;
    if (r) {
      // For WM_CTLCOLORSTATIC the procedure's return value itself is the result, not msgResult.
      if (msg == WM_CTLCOLORSTATIC) return r;
      // Even when the procedure handles WM_DESTROY, the default handling still runs so a waiting
      // modal loop ends.
      if (msg == WM_DESTROY) DefDlgProcA(h, msg, wParam, lParam);
      return h->dlg->msgResult;
    }
  }
  return DefDlgProcA(h, msg, wParam, lParam);
}

namespace {
// An unattended run answers a dialog at once: its caption and texts go to
// standard error, then its default button (the focused push button, else the
// dialog's default id, else Cancel) is pressed. A dialog that does not end on
// that ends with Cancel; the caller never waits.
void AnswerUnattended(HWND dlg) {
  CountRefusedModalLoop();
  char caption[256] = {};
  GetWindowTextA(dlg, caption, sizeof caption);
  std::string text;
  for (HWND w : vt_ui::AllWindows()) {
    if (w->parent != dlg) continue;
    // Class names longer than the buffer are truncated and so never match. Static texts are joined
    // with single spaces in AllWindows order, empty ones are skipped, and each is cut at 1023
    // characters.
    char cls[16] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (strcasecmp(cls, "Static") != 0) continue;
    char part[1024] = {};
    if (GetWindowTextA(w, part, sizeof part) <= 0) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  WriteUnattendedMessage(caption, text.c_str());
  int id = IDCANCEL;
  HWND focus = GetFocus();
  char focusCls[16] = {};
  // Any focused Button-class child counts, whatever its style. Otherwise the dialog's default id
  // is used, and IDCANCEL when it reports none.
  if (focus != nullptr && GetParent(focus) == dlg && GetClassNameA(focus, focusCls, sizeof focusCls) > 0 &&
      strcasecmp(focusCls, "Button") == 0) {
    id = GetDlgCtrlID(focus);
  } else {
    const LRESULT def = SendMessageA(dlg, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
  }
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  if (IsWindow(dlg) && dlg->dlg && !dlg->dlg->ended) EndDialog(dlg, IDCANCEL);
}
}  // namespace

// Returns -1 when the template is unknown or the dialog cannot be built. Otherwise it returns the
// value given to EndDialog.
INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  const vt_res::DialogTemplateData* t = vt_res::FindDialogTemplate(templateName);
  if (t == nullptr) return -1;
  // A stale owner handle is treated as no owner.
  if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
  HWND ownerRoot = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND activeBefore = GetActiveWindow();
  // The owner is disabled before the dialog is built, as Windows does.
  bool reenable = false;
  if (ownerRoot && IsWindowEnabled(ownerRoot)) {
    EnableWindow(ownerRoot, FALSE);
    reenable = true;
  }
  INT_PTR result = -1;
  bool ended = false;
  HWND dlg = CreateFromTemplate(t, owner, proc, param);
  if (dlg != nullptr) {
    DialogRec* d = dlg->dlg.get();
    d->modal = true;
    // These point at locals, so EndDialog or WM_DESTROY write straight into them during the loop.
    // They are cleared before the final DestroyWindow so nothing writes into them after return.
    d->resultOut = &result;
    d->endedOut = &ended;
    // The dialog ended during WM_INITDIALOG, before endedOut existed, so its result is copied by
    // hand and it is never shown.
    if (d->ended) {
      ended = true;
      result = d->result;
    } else if (IsUnattendedRun()) {
      AnswerUnattended(dlg);
      if (IsWindow(dlg) && dlg->dlg) result = dlg->dlg->result;
    } else {
      ShowWithFocus(dlg);
      QEventLoop loop;
      // Showing can run code that ends the dialog, so the check is repeated before entering the
      // loop.
      if (IsWindow(dlg) && dlg->dlg && !dlg->dlg->ended) {
        dlg->dlg->loop = &loop;
        // Inside the nested loop the manual pump depth reads as 0 and the modal depth is one
        // higher. Both are restored when the loop returns.
        int saved = vt_ui::SwapManualPumpDepth(0);
        vt_ui::SetModalLoopDepth(vt_ui::ModalLoopDepth() + 1);
        loop.exec();
        vt_ui::SetModalLoopDepth(vt_ui::ModalLoopDepth() - 1);
        vt_ui::SwapManualPumpDepth(saved);
      }
      if (IsWindow(dlg) && dlg->dlg) {
        dlg->dlg->loop = nullptr;
        result = dlg->dlg->result;
      }
    }
    if (!ended && IsWindow(dlg) && dlg->dlg) result = dlg->dlg->result;
    // The owner is enabled before the dialog is destroyed, and reenable is cleared so the check at
    // the end does not repeat it.
    if (reenable && IsWindow(ownerRoot)) EnableWindow(ownerRoot, TRUE);
    reenable = false;
    if (IsWindow(dlg)) {
      dlg->dlg->resultOut = nullptr;
      dlg->dlg->endedOut = nullptr;
      DestroyWindow(dlg);
    }
    // The keys go back to the owner; an owner that a dialog below keeps
    // disabled (a box over the start dialog is the frame's) leaves them to
    // the window that had them, at once, not a turn of the queue later.
    HWND back = ownerRoot;
    if (IsWindow(ownerRoot) && !IsWindowEnabled(ownerRoot) && activeBefore != dlg && IsWindow(activeBefore) &&
        IsWindowEnabled(activeBefore) && IsWindowVisible(activeBefore))
      back = activeBefore;
    if (IsWindow(back)) SetActiveWindow(back);
  }
  // This is reached with reenable still set only when the dialog could not be built.
  if (reenable && IsWindow(ownerRoot)) EnableWindow(ownerRoot, TRUE);
  return result;
}

// Modeless: the owner stays enabled and there is no loop. The caller must destroy the window,
// since EndDialog only hides it.
HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  const vt_res::DialogTemplateData* t = vt_res::FindDialogTemplate(templateName);
  if (t == nullptr) return nullptr;
  HWND dlg = CreateFromTemplate(t, owner, proc, param);
  if (dlg && (t->style & WS_VISIBLE)) ShowWithFocus(dlg);
  return dlg;
}

// Repeated calls are allowed, and the last result wins. A modal dialog is destroyed by
// DialogBoxParamA, while a modeless one is only hidden.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogRec* d = Rec(dialog);
  if (d == nullptr) return FALSE;
  d->result = result;
  d->ended = true;
  if (d->resultOut) *d->resultOut = result;
  if (d->endedOut) *d->endedOut = true;
  if (d->loop) d->loop->quit();
  if (!d->modal) ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!IsWindow(dialog)) return nullptr;
  // Returns the first child in AllWindows order whose id matches.
  for (HWND w : vt_ui::AllWindows())
    if (w->parent == dialog && static_cast<int>(w->id) == id) return w;
  return nullptr;
}

// Top-level windows have no control id and give 0.
int GetDlgCtrlID(HWND hwnd) { return IsWindow(hwnd) && hwnd->parent ? static_cast<int>(hwnd->id) : 0; }

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(GetDlgItem(dialog, id), message, wParam, lParam);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr) {
    // A missing control still leaves an empty string in the buffer.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  char buf[16];
  // A signed value is reinterpreted as int, so 0xFFFFFFFF prints "-1". The 16-byte buffer fits
  // "-2147483648".
  if (isSigned) std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  else std::snprintf(buf, sizeof buf, "%u", value);
  return SetDlgItemTextA(dialog, id, buf);
}

// Accepts spaces and tabs on both sides, a sign only when isSigned, and decimal digits only.
// Anything else, or a value out of range, returns 0 with *translated FALSE. Text past 63
// characters is truncated before parsing.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr) return 0;
  char buf[64];
  GetWindowTextA(c, buf, sizeof buf);
  const char* p = buf;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (isSigned && (*p == '-' || *p == '+')) neg = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  unsigned long long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + static_cast<unsigned>(*p++ - '0');
    // Checking after every digit keeps v within 64 bits.
    if (v > 0xFFFFFFFFull) return 0;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return 0;
  if (isSigned) {
    // The signed range is -2147483648 to 2147483647. For "-5", v = 5 and neg is set, so the result
    // is 0xFFFFFFFB.
    if ((!neg && v > 0x7FFFFFFFull) || (neg && v > 0x80000000ull)) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(neg ? -static_cast<long long>(v) : static_cast<long long>(v));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

// Uses the base units stored when the dialog was built, with the same rounding as template
// placement.
BOOL MapDialogRect(HWND dialog, RECT* r) {
  DialogRec* d = Rec(dialog);
  if (d == nullptr || r == nullptr) return FALSE;
  r->left = Scale(r->left, d->baseX, 4);
  r->right = Scale(r->right, d->baseX, 4);
  r->top = Scale(r->top, d->baseY, 8);
  r->bottom = Scale(r->bottom, d->baseY, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  UiStartApplication();
  int bx, by;
  // Uses the stock GUI font, not any dialog's font. bx goes in the low word and by in the high
  // word.
  BaseUnits(GetStockObject(DEFAULT_GUI_FONT), &bx, &by);
  return static_cast<LONG>(MAKELONG(static_cast<WORD>(bx), static_cast<WORD>(by)));
}
