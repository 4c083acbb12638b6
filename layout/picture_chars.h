// Picture characters that depend on the font a field prints in, as code
// points: the box drawing face's fill is its middle dot (code 250 of its
// OEM character set); the guillemets are the same characters in every face.
#pragma once

#include <cstdint>

struct DocFonts;

// The character a blank of a picture becomes: the middle dot in the box
// drawing face, else the report's pad character.
uint32_t GetPictureFillChar(const DocFonts* fonts, int fontIndex, uint32_t pad);
// The left (left true) or right guillemet: the OEM set's codes 174 and 175
// for an OEM or box drawing font of the table, the ANSI set's 171 and 187
// otherwise, each as its character.
uint32_t GetGuillemetChar(const DocFonts* fonts, int fontIndex, bool left);
// The same over an untyped table, for the value formatter's settings.
uint32_t GuillemetOfFontTable(const void* fonts, int fontIndex, bool left);
