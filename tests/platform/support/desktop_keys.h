// Keys, clicks and the clipboard as a user's desktop gives them to the
// program: xdotool's events through the X server, and the X server's own
// clipboard, for tests that run the program on a real X server.
#pragma once

#include "platform/win/window.h"

#include <string>
#include <vector>

namespace desktop_keys {

// Runs xdotool with these words while the program takes its events, then
// waits until every key and click it sent has been handled (a key no
// control uses follows them). False when xdotool fails or the keys never
// arrive within half a minute.
bool Xdo(std::vector<std::string> words);
// The words that make the dialog the active window before what follows.
std::vector<std::string> Activate(HWND dialog);
// The words that move the pointer onto the middle of a control of the dialog.
std::vector<std::string> PointAt(HWND dialog, HWND control);

// No program owns the clipboard, nor the primary selection a middle click pastes.
void DisownClipboards();
// The clipboard holds this text (the program owns it).
void PutOnClipboard(const std::string& text);

// The most characters an edit box takes (its EM_LIMITTEXT); 0 when none is set.
int Limit(HWND box);
// A popup of the program shows (a combo box's open list, a menu).
bool PopupOpen();

}  // namespace desktop_keys
