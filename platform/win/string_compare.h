// Text comparison in the user's sort order. Linux has no Windows word sort;
// this approximation compares letters alphabetically ignoring case (in every
// script) and the accents of Windows-1252's letters, weighs hyphens and
// apostrophes only when all else is equal, and breaks remaining ties by the
// case-folded characters.
#pragma once

#include "platform/win/win_types.h"

int lstrcmpiA(LPCSTR a, LPCSTR b);
