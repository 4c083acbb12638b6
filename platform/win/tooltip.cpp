/*
 * Sets and reads the tooltip of a window's Qt widget, converting between program text and the
 * toolkit's text. Reading copies at most size-1 bytes and ends a given buffer with a NUL even when
 * the window is gone.
 */
#include "platform/win/tooltip.h"

#include "platform/win/ui_internal.h"

#include <QWidget>

#include <algorithm>
#include <cstring>
#include <string>

BOOL SetWindowToolTipA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd) || !hwnd->widget) return FALSE;
  // A null or empty text clears the tooltip.
  hwnd->widget->setToolTip(text && *text ? vt_ui::FromProgramText(text) : QString());
  return TRUE;
}

int GetWindowToolTipA(HWND hwnd, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  if (!IsWindow(hwnd) || !hwnd->widget) return 0;
  const std::string text = vt_ui::ToProgramText(hwnd->widget->toolTip());
  // For example, 10 bytes of tooltip in an 8-byte buffer copies 7 and returns 7.
  const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}
