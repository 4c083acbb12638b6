/*
 * Chooses picture fill and guillemet characters from the font entry that an index selects in a
 * document's font table. The face name is compared without regard to case against the box drawing
 * face, and the guillemet also accepts an OEM charset. A null table or an index out of range falls
 * back to the pad character or to the ANSI guillemets.
 */
#include "layout/picture_chars.h"

#include "layout/fonts.h"
#include "platform/win/codepage.h"

#include <strings.h>

namespace {
constexpr unsigned char kOemFill = 250;

const FontEntry* EntryAt(const DocFonts* fonts, int fontIndex) {
  // A negative or too large index, or a null table, gives no entry.
  if (fonts == nullptr || fontIndex < 0 || static_cast<size_t>(fontIndex) >= fonts->table.size()) return nullptr;
  return &fonts->table[static_cast<size_t>(fontIndex)];
}

bool IsBoxDrawingFace(const FontEntry& e) { return strcasecmp(e.logFont.lfFaceName, kBoxDrawingFace) == 0; }
}  // namespace

uint32_t GetPictureFillChar(const DocFonts* fonts, int fontIndex, uint32_t pad) {
  const FontEntry* e = EntryAt(fonts, fontIndex);
  return e != nullptr && IsBoxDrawingFace(*e) ? OemToUnicode(kOemFill) : pad;
}

uint32_t GetGuillemetChar(const DocFonts* fonts, int fontIndex, bool left) {
  const FontEntry* e = EntryAt(fonts, fontIndex);
  const bool oem = e != nullptr && (e->logFont.lfCharSet == OEM_CHARSET || IsBoxDrawingFace(*e));
  if (oem) return OemToUnicode(left ? 174 : 175);
  return AnsiToUnicode(left ? 171 : 187);
}

uint32_t GuillemetOfFontTable(const void* fonts, int fontIndex, bool left) {
  return GetGuillemetChar(static_cast<const DocFonts*>(fonts), fontIndex, left);
}
