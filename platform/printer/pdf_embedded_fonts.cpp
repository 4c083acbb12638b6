/*
 * Finds TrueType faces for Qt fonts, records which glyphs a document uses, and writes each face
 * into the PDF as a subset Type0 font. FaceOf registers a face once per family, bold and italic
 * and returns its index, which Name turns into the /G resource name; Glyph maps characters to
 * glyph numbers and records the first character seen for each glyph. Write must follow all Glyph
 * calls, since it subsets each face to the recorded glyphs and builds the widths and ToUnicode map
 * from them. CharOf and FontOf let the content reader turn those glyph numbers back into text in a
 * matching Qt font.
 */
#include "platform/printer/pdf_embedded_fonts.h"

#include "platform/printer/font_files.h"

#include <QFont>

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace {

constexpr hb_tag_t kGlyf = HB_TAG('g', 'l', 'y', 'f');

// The file of a font's face, opened; null when it cannot be, or has no
// TrueType outlines.
hb_face_t* OpenFace(const QFont& font) {
  FontFile file;
  if (!FindFontFile(font.family(), font.bold(), font.italic(), &file)) return nullptr;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.path.c_str());
  if (!blob) return nullptr;
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(file.index));
  // The face holds its own reference to the blob, so releasing this one does not end the face.
  hb_blob_destroy(blob);
  hb_blob_t* glyf = hb_face_reference_table(face, kGlyf);
  // Only faces with a non-empty glyf table are kept; they are embedded below as FontFile2.
  const bool outlines = hb_blob_get_length(glyf) > 0;
  hb_blob_destroy(glyf);
  if (!outlines) {
    hb_face_destroy(face);
    return nullptr;
  }
  return face;
}

using FaceKey = std::tuple<std::string, bool, bool>;
// Size is not part of the key, so every size of one family and style shares a face.
FaceKey KeyOf(const QFont& font) { return {font.family().toStdString(), font.bold(), font.italic()}; }

// Text of a number scaled to the PDF's 1000 units per em, as a whole number.
long Scaled(double v, unsigned upem) { return static_cast<long>(v * 1000.0 / (upem ? upem : 1000) + (v < 0 ? -0.5 : 0.5)); }

std::string Hex4(unsigned v) {
  char buf[8];
  // Only the low 16 bits are printed, as four uppercase digits.
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// The UTF-16BE hex digits of a character.
std::string Utf16Hex(uint32_t cp) {
  if (cp < 0x10000) return Hex4(cp);
  // 0x1F600 becomes 0xF600 here, giving D83D and DE00.
  cp -= 0x10000;
  return Hex4(0xD800 + (cp >> 10)) + Hex4(0xDC00 + (cp & 0x3FF));
}

std::string Deflated(const std::string& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  // Without a compressor the result is empty.
  if (!c) return std::string();
  std::string out(libdeflate_zlib_compress_bound(c, data.size()), '\0');
  // The buffer is sized for the worst case, then cut to what the compressor produced.
  out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), &out[0], out.size()));
  libdeflate_free_compressor(c);
  return out;
}

std::string Stream(const std::string& data, const std::string& extra = std::string()) {
  const std::string packed = Deflated(data);
  // /Length is the packed size; extra adds entries such as /Length1.
  return "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode" + extra + " >>\nstream\n" + packed +
         "\nendstream";
}

// The face's PostScript name, as a PDF name may hold it.
std::string PostScriptName(hb_face_t* face) {
  char buf[128];
  unsigned size = sizeof buf;
  std::string name;
  // size starts as the room in buf; when the name is absent, name stays empty and "Embedded" is
  // used.
  if (hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, buf) > 0) name = buf;
  std::string out;
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out.push_back(c);
  return out.empty() ? "Embedded" : out;
}

}  // namespace

bool PdfEmbeddableFont(const QFont& font) {
  // The answer is cached per family and style behind a mutex, so each face is opened at most once
  // however many threads ask.
  static std::mutex mutex;
  static std::map<FaceKey, bool> known;
  const FaceKey key = KeyOf(font);
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known.find(key);
  if (it == known.end()) {
    hb_face_t* face = OpenFace(font);
    it = known.emplace(key, face != nullptr).first;
    // The face was opened only to test it.
    hb_face_destroy(face);
  }
  return it->second;
}

struct PdfEmbeddedFonts::Face {
  FaceKey key;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  // glyphOf caches Glyph's answer per character, misses mapped to glyph 0 included.
  std::unordered_map<uint32_t, uint16_t> glyphOf;
  std::map<uint16_t, uint32_t> used;  // glyph -> the character it was first used for
  ~Face() {
    hb_font_destroy(font);
    hb_face_destroy(face);
  }
};

PdfEmbeddedFonts::PdfEmbeddedFonts() = default;
PdfEmbeddedFonts::~PdfEmbeddedFonts() = default;

bool PdfEmbeddedFonts::Empty() const { return faces_.empty(); }

QFont PdfEmbeddedFonts::FontOf(int face, double size) const {
  // face must be an index FaceOf returned; it is not checked.
  const Face& f = *faces_[static_cast<size_t>(face)];
  QFont font(QString::fromStdString(std::get<0>(f.key)));
  // The size rounds to whole pixels, at least 1: 11.6 gives 12.
  font.setPixelSize(std::max(1, static_cast<int>(size + 0.5)));
  font.setBold(std::get<1>(f.key));
  font.setItalic(std::get<2>(f.key));
  // Without font merging Qt does not draw missing characters from another font, so text stays in
  // the embedded face.
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

uint32_t PdfEmbeddedFonts::CharOf(int face, uint16_t glyph) const {
  const Face& f = *faces_[static_cast<size_t>(face)];
  auto it = f.used.find(glyph);
  // A glyph never handed out by Glyph reads back as U+FFFD.
  return it == f.used.end() ? 0xFFFD : it->second;
}

void PdfEmbeddedFonts::Name(std::string* out, int face) {
  // "/G" and the index form the name the content reader's Tf parses back.
  out->append("/G");
  out->append(std::to_string(face));
}

int PdfEmbeddedFonts::FaceOf(const QFont& font) {
  const FaceKey key = KeyOf(font);
  // Faces are only appended, so a returned index keeps naming the same face.
  for (size_t i = 0; i < faces_.size(); ++i)
    if (faces_[i]->key == key) return static_cast<int>(i);
  hb_face_t* opened = OpenFace(font);
  if (!opened) return -1;
  auto f = std::make_unique<Face>();
  f->key = key;
  f->face = opened;
  f->font = hb_font_create(opened);
  faces_.push_back(std::move(f));
  return static_cast<int>(faces_.size()) - 1;
}

uint16_t PdfEmbeddedFonts::Glyph(int face, uint32_t cp) {
  Face& f = *faces_[static_cast<size_t>(face)];
  auto it = f.glyphOf.find(cp);
  if (it != f.glyphOf.end()) return it->second;
  hb_codepoint_t g = 0;
  // A character the font lacks, or a glyph number beyond 16 bits, becomes glyph 0.
  if (!hb_font_get_nominal_glyph(f.font, cp, &g) || g > 0xFFFF) g = 0;
  const uint16_t glyph = static_cast<uint16_t>(g);
  f.glyphOf.emplace(cp, glyph);
  // emplace keeps the first character for a glyph, so when several characters share one glyph
  // CharOf returns the earliest.
  f.used.emplace(glyph, cp);
  return glyph;
}

size_t PdfEmbeddedFonts::Write(size_t first, const WriteObject& object, std::string* resources) {
  // Each face takes five consecutive object numbers from first; the result is the next free
  // number, or 0 when a face cannot be subset or copied.
  size_t next = first;
  for (size_t i = 0; i < faces_.size(); ++i) {
    Face& f = *faces_[i];
    // emplace leaves an existing entry for glyph 0 untouched.
    f.used.emplace(0, 0xFFFD);  // every font has its .notdef
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) return 0;
    // Glyph numbers stay as the pages wrote them: the map from character
    // codes to glyphs is the identity.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    // The subset is asked to keep exactly the glyphs in used.
    for (const auto& used : f.used) hb_set_add(glyphs, used.first);
    hb_face_t* subset = hb_subset_or_fail(f.face, input);
    hb_subset_input_destroy(input);
    if (!subset) return 0;
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    // The bytes are copied before the blob and subset are released.
    const std::string file(data ? data : "", data ? length : 0);
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
    if (file.empty()) return 0;

    const unsigned upem = hb_face_get_upem(f.face);
    // A subset's name starts with six capitals of its own.
    std::string tag = "VTAAAA";
    // Two letters come from the face index in base 26: index 0 keeps VTAAAA, 1 gives VTAAAB, 27
    // gives VTAABB.
    for (size_t n = i, at = 5; n && at >= 4; n /= 26, --at) tag[at] = static_cast<char>('A' + n % 26);
    const std::string base = tag + "+" + PostScriptName(f.face);
    const size_t type0 = next, cidFont = next + 1, descriptor = next + 2, fontFile = next + 3, toUnicode = next + 4;
    next += 5;

    std::string widths = "[";
    // Starting at -2 makes the first glyph, even glyph 0, open a new run.
    long lastGlyph = -2;
    for (const auto& used : f.used) {
      // Advances are scaled to 1000 units per em: 1229 units at 2048 per em gives 600.
      const long w = Scaled(hb_font_get_glyph_h_advance(f.font, used.first), upem);
      if (static_cast<long>(used.first) != lastGlyph + 1) {
        // Consecutive glyphs share one bracket: glyphs 0, 1 and 5 with widths 500, 600 and 700
        // give [0 [500 600] 5 [700]].
        if (lastGlyph >= -1 && widths.size() > 1) widths += "] ";
        widths += std::to_string(used.first) + " [";
      } else {
        widths += ' ';
      }
      widths += std::to_string(w);
      lastGlyph = used.first;
    }
    widths += "]]";

    hb_position_t ascender = 0, descender = 0, capHeight = 0;
    hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
    hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
    // Without a cap height the ascender is used.
    if (!hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight)) capHeight = ascender;
    hb_glyph_extents_t box{};
    // The box starts one em wide from descender to ascender and grows to cover each used glyph;
    // y_bearing is a glyph's top and y_bearing + height its bottom.
    long xMin = 0, yMin = descender, xMax = static_cast<long>(upem), yMax = ascender;
    for (const auto& used : f.used) {
      if (!hb_font_get_glyph_extents(f.font, used.first, &box)) continue;
      xMin = std::min<long>(xMin, box.x_bearing);
      xMax = std::max<long>(xMax, box.x_bearing + box.width);
      yMax = std::max<long>(yMax, box.y_bearing);
      yMin = std::min<long>(yMin, box.y_bearing + box.height);
    }
    const bool italic = std::get<2>(f.key);

    object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + base + " /Encoding /Identity-H /DescendantFonts [" +
                      std::to_string(cidFont) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
    object(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + base +
                        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                        std::to_string(descriptor) + " 0 R /W " + widths + " /CIDToGIDMap /Identity >>");
    // Flags 4 marks the font symbolic and 68 adds the italic bit, 64.
    object(descriptor, "<< /Type /FontDescriptor /FontName /" + base + " /Flags " + (italic ? "68" : "4") +
                           " /FontBBox [" + std::to_string(Scaled(xMin, upem)) + " " + std::to_string(Scaled(yMin, upem)) +
                           " " + std::to_string(Scaled(xMax, upem)) + " " + std::to_string(Scaled(yMax, upem)) +
                           "] /ItalicAngle " + (italic ? "-12" : "0") + " /Ascent " +
                           std::to_string(Scaled(ascender, upem)) + " /Descent " +
                           std::to_string(Scaled(descender, upem)) + " /CapHeight " +
                           std::to_string(Scaled(capHeight, upem)) + " /StemV 80 /FontFile2 " +
                           std::to_string(fontFile) + " 0 R >>");
    // /Length1 gives the font file's size before compression.
    object(fontFile, Stream(file, " /Length1 " + std::to_string(file.size())));

    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<uint16_t, uint32_t>> pairs;
    for (const auto& used : f.used)
      if (used.first != 0 || used.second != 0xFFFD) pairs.push_back(used);
    // Blocks hold at most 100 entries: 250 pairs give blocks of 100, 100 and 50.
    for (size_t from = 0; from < pairs.size(); from += 100) {
      const size_t to = std::min(pairs.size(), from + 100);
      cmap += std::to_string(to - from) + " beginbfchar\n";
      for (size_t k = from; k < to; ++k) cmap += "<" + Hex4(pairs[k].first) + "> <" + Utf16Hex(pairs[k].second) + ">\n";
      cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    object(toUnicode, Stream(cmap));

    // Each face appends "/G<i> <object> 0 R " to the resources text.
    Name(resources, static_cast<int>(i));
    resources->append(" " + std::to_string(type0) + " 0 R ");
  }
  return next;
}
