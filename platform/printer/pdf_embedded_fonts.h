// Inside the printer layer: the faces the PDF file writer embeds for the
// characters its standard fonts lack. Each is a Type0 font with Identity-H
// encoding over a subset of its TrueType file, made at the end of the
// document from the glyphs its pages used, with the widths of those glyphs
// and a ToUnicode map so that its text can be searched and copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFont;

// Whether the writer can embed the face that draws font (its file has
// TrueType outlines).
bool PdfEmbeddableFont(const QFont& font);

class PdfEmbeddedFonts {
 public:
  PdfEmbeddedFonts();
  ~PdfEmbeddedFonts();
  PdfEmbeddedFonts(const PdfEmbeddedFonts&) = delete;
  PdfEmbeddedFonts& operator=(const PdfEmbeddedFonts&) = delete;

  // The number of the face that draws font in this document, or -1 when it
  // cannot be embedded.
  int FaceOf(const QFont& font);
  // The glyph of the character in face (0 when the face lacks it), noted as
  // used, with the character it stands for.
  uint16_t Glyph(int face, uint32_t cp);
  bool Empty() const;
  // For reading pages back: the face's font at a size in decipoints, and
  // the character a glyph was written for (U+FFFD for one never written).
  QFont FontOf(int face, double size) const;
  uint32_t CharOf(int face, uint16_t glyph) const;
  int Count() const { return static_cast<int>(faces_.size()); }
  // The resource name of a face ("/G0" ...).
  static void Name(std::string* out, int face);
  // Writes each face's objects, numbered from first on, through object
  // (number, body); adds "/Gn r 0 R " for each face to resources. Returns the
  // next free object number; 0 when a face could not be subset.
  using WriteObject = std::function<void(size_t number, const std::string& body)>;
  size_t Write(size_t first, const WriteObject& object, std::string* resources);

 private:
  struct Face;
  std::vector<std::unique_ptr<Face>> faces_;
};
