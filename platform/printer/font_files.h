// Inside the printer layer: which installed face draws a character, and the
// file it lives in, as fontconfig knows them. The layout of a line and the
// PDF file writer both ask here, so that a character is measured with the
// face that draws it.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

struct FontFile {
  std::string path;
  int index = 0;  // the face within a collection
};

// The file of the installed face fontconfig matches to family in this style;
// false when there is none.
bool FindFontFile(const QString& family, bool bold, bool italic, FontFile* out);

// The family of the nearest installed face to family (in this style) that
// has a glyph for cp in TrueType outlines, the kind the PDF writer embeds:
// family itself when it has one. Empty when no installed face has it.
QString FallbackFamily(const QString& family, bool bold, bool italic, uint32_t cp);
