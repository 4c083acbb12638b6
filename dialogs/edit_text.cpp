/*
 * Opens a child EDIT control over an owner window to edit one piece of text in place, and types
 * clipboard text into whatever window has the focus. StartEdit creates the control and subclasses
 * it by storing the object in GWLP_USERDATA and swapping in Proc. Proc turns Return, Tab, Escape
 * and the arrow keys into WM_COMMAND messages posted to the owner, and widens the control after
 * each change through Grow and WidthFor. Close undoes the subclassing before destroying the window
 * and frees the object's own copy of the font.
 */
#include "dialogs/edit_text.h"

#include "foundation/command_table.h"
#include "platform/text/utf8_text.h"
#include "platform/win/clipboard_formats.h"
#include "platform/win/dialog.h"

#include <algorithm>
#include <vector>

namespace {
}  // namespace

CEditText::~CEditText() { Close(); }

void CEditText::Close() {
  HWND w = m_hWnd;
  // m_hWnd is cleared before the window goes away, so Text and Grow, which test it, do nothing for
  // the rest of the teardown.
  m_hWnd = nullptr;
  if (w != nullptr && IsWindow(w)) {
    // Clearing the user data first makes Proc, if it is still reached, pass messages to
    // DefWindowProcA instead of using this object.
    SetWindowLongPtrA(w, GWLP_USERDATA, 0);
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_oldProc));
    DestroyWindow(w);
  }
  if (m_hFont != nullptr) DeleteObject(m_hFont);
  m_hFont = nullptr;
}

void DestroyTextEditor(CEditText* editor) {
  if (editor != nullptr) editor->Close();
}

// Fails when an editor is already open or the owner is gone. The font is copied through its
// LOGFONT, so the caller keeps its own; the copy belongs to this object and is deleted in Close or
// replaced in SetStyle.
bool CEditText::StartEdit(HFONT font, const RECT& rect, int limit, const char* text, char fill) {
  if (m_hWnd != nullptr || !IsWindow(m_hOwner)) return false;
  LOGFONTA lf{};
  m_hFont = font != nullptr && GetObjectA(font, sizeof lf, &lf) != 0 ? CreateFontIndirectA(&lf) : nullptr;
  m_cFill = fill;
  m_nLeft = rect.left;
  m_hWnd = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, rect.left, rect.top,
                           std::max<int>(1, rect.right - rect.left), std::max<int>(1, rect.bottom - rect.top),
                           m_hOwner, nullptr, nullptr, nullptr);
  if (m_hWnd == nullptr) {
    if (m_hFont != nullptr) DeleteObject(m_hFont);
    m_hFont = nullptr;
    return false;
  }
  if (m_hFont) SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
  // max(1, ...) keeps zero from reaching EM_LIMITTEXT, where zero means the control's largest
  // limit rather than none.
  SendMessageA(m_hWnd, EM_LIMITTEXT, static_cast<WPARAM>(std::max(1, limit)), 0);
  SetWindowTextA(m_hWnd, text ? text : "");
  const int n = GetWindowTextLengthA(m_hWnd);
  // Equal start and end put the caret after the last character with nothing selected.
  SendMessageA(m_hWnd, EM_SETSEL, static_cast<WPARAM>(n), n);
  // The old procedure and the user data are stored before the procedure is swapped, so the first
  // message that reaches Proc finds both.
  m_oldProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC));
  SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CEditText::Proc));
  SetFocus(m_hWnd);
  return true;
}

// Style bits: 1 bold, 2 italic, 4 underline, so 5 gives bold underlined. The old font is deleted
// only after the control has been given the new one, and Grow runs because the text width changes.
void CEditText::SetStyle(int style) {
  LOGFONTA lf{};
  if (m_hWnd == nullptr || m_hFont == nullptr || GetObjectA(m_hFont, sizeof lf, &lf) == 0) return;
  lf.lfWeight = (style & 1) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style & 2) ? 1 : 0;
  lf.lfUnderline = (style & 4) ? 1 : 0;
  HFONT font = CreateFontIndirectA(&lf);
  if (font == nullptr) return;
  SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  DeleteObject(m_hFont);
  m_hFont = font;
  Grow();
}

std::string CEditText::Text() const {
  if (m_hWnd == nullptr) return std::string();
  const int n = GetWindowTextLengthA(m_hWnd);
  std::vector<char> buffer(static_cast<size_t>(std::max(0, n)) + 1, '\0');
  GetWindowTextA(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data());
}

// Width is the text's extent plus two M widths plus 8 pixels, capped so the control ends inside
// the owner's client area. Example: text 100 and MM 20 give 128, but with the client right at 300
// and m_nLeft 250 the cap is 49.
int CEditText::WidthFor(const std::string& text) const {
  HDC dc = GetDC(m_hOwner);
  SIZE a{0, 0}, b{0, 0};
  if (dc != nullptr) {
    HGDIOBJ old = m_hFont ? SelectObject(dc, m_hFont) : nullptr;
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &a);
    GetTextExtentPoint32A(dc, "MM", 2, &b);
    if (old) SelectObject(dc, old);
    ReleaseDC(m_hOwner, dc);
  }
  RECT c{};
  GetClientRect(m_hOwner, &c);
  return std::max(1, std::min<int>(a.cx + b.cx + 8, c.right - 1 - m_nLeft));
}

void CEditText::Grow() {
  if (m_hWnd == nullptr) return;
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  POINT p{r.left, r.top};
  ScreenToClient(m_hOwner, &p);
  // Only the width changes; the position is converted from screen to owner client coordinates and
  // the height is kept.
  MoveWindow(m_hWnd, p.x, p.y, WidthFor(Text()), r.bottom - r.top, TRUE);
}

LRESULT CEditText::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CEditText*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
  // Posted: the owner closes this window when the command arrives.
  if (msg == WM_KEYDOWN) {
    // Up and Down post the commit before the move command, so the owner handles the commit first.
    switch (wParam) {
      case VK_RETURN:
      case VK_TAB:
        PostMessageA(self->m_hOwner, WM_COMMAND, kEditTextCommit, 0);
        return 0;
      case VK_ESCAPE:
        PostMessageA(self->m_hOwner, WM_COMMAND, kEditTextCancel, 0);
        return 0;
      case VK_F3:
        if (GetKeyState(VK_SHIFT) < 0) {
          PasteClipboardTextToFocus(hwnd);
          return 0;
        }
        break;
      case VK_UP:
      case VK_DOWN:
        PostMessageA(self->m_hOwner, WM_COMMAND, kEditTextCommit, 0);
        PostMessageA(self->m_hOwner, WM_COMMAND, wParam == VK_UP ? kCmdUp : kCmdDown, 0);
        return 0;
      default:
        break;
    }
  }
  // Swallows the WM_CHAR that follows Return, Tab and Escape (27), so the control never gets them
  // as typed characters.
  if (msg == WM_CHAR && (wParam == '\r' || wParam == '\t' || wParam == 27)) return 0;
  const LRESULT result = CallWindowProcA(self->m_oldProc, hwnd, msg, wParam, lParam);
  // Grow runs after the control has handled the message, so Text already reads the new contents.
  if (msg == WM_CHAR || msg == WM_KEYDOWN || msg == WM_SETTEXT) self->Grow();
  return result;
}

// Answers the number of characters typed, 0 when the clipboard holds no readable text.
int PasteClipboardTextToFocus(HWND editor) {
  std::string text;
  if (!ReadClipboardText(&text)) return 0;
  constexpr int kMost = 254;  // characters
  int have = 0;
  if (editor != nullptr && IsWindow(editor)) {
    std::vector<char> now(static_cast<size_t>(GetWindowTextLengthA(editor)) + 1, '\0');
    GetWindowTextA(editor, now.data(), static_cast<int>(now.size()));
    have = static_cast<int>(utf8::CharCount(now.data()));
  }
  // Room is 254 minus what the editor already holds. For example, 250 characters leave room for 4.
  const int room = std::max(0, kMost - have);
  int typed = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && typed < room) {
    const uint32_t c = utf8::Next(p, end);
    // Control characters, DEL and raw bytes are skipped and do not count against the room.
    if (c < 32 || c == 127 || utf8::IsRawByte(c)) continue;
    // The first character may open an editor, which then has the focus.
    HWND focus = GetFocus();
    if (focus == nullptr) break;
    SendMessageA(focus, WM_CHAR, static_cast<WPARAM>(c), 0);
    ++typed;
  }
  return typed;
}
