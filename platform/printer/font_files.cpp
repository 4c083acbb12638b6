/*
 * Finds font files and fallback families for characters through fontconfig. Both are cached in one
 * process-wide registry, keyed by family, bold and italic and guarded by a single mutex. Failed
 * lookups are cached as well as found ones, so fontconfig is asked at most once per key, or per
 * key and character.
 */
#include "platform/printer/font_files.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace {

using StyleKey = std::tuple<std::string, bool, bool>;

// The caller owns the pattern and must destroy it; the configuration's and the default
// substitutions are applied.
FcPattern* PatternOf(const StyleKey& key) {
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::get<0>(key).c_str()));
  FcPatternAddInteger(p, FC_WEIGHT, std::get<1>(key) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, std::get<2>(key) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

// A face the PDF writer can embed: outlines in the TrueType form, not
// colour bitmaps.
bool EmbeddableOutlines(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
      std::string(reinterpret_cast<const char*>(format)) != "TrueType")
    return false;
  FcBool outline = FcFalse, colour = FcFalse;
  FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
  FcPatternGetBool(font, FC_COLOR, 0, &colour);
  // A property the face lacks stays false, so a face that does not report being an outline is
  // rejected.
  return outline && !colour;
}

struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// Every installed face, nearest first, for one family and style; and the
// answers already given for it.
struct Fallbacks {
  std::unique_ptr<FcFontSet, FontSetFree> sorted;
  std::unordered_map<uint32_t, QString> byChar;
};

struct Registry {
  std::mutex mutex;
  // For each key, whether a file was found and, if so, which one.
  std::map<StyleKey, std::pair<bool, FontFile>> files;
  std::map<StyleKey, Fallbacks> fallbacks;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

}  // namespace

bool FindFontFile(const QString& family, bool bold, bool italic, FontFile* out) {
  Registry& r = TheRegistry();
  const StyleKey key{family.toStdString(), bold, italic};
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.files.find(key);
  if (it == r.files.end()) {
    // A miss is stored as false, so the same key does not reach fontconfig again.
    std::pair<bool, FontFile> found{false, {}};
    FcPattern* p = PatternOf(key);
    FcResult result;
    if (FcPattern* m = FcFontMatch(nullptr, p, &result)) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
        // The index picks the face within a collection file and stays 0 when the match does not
        // give one.
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        found = {true, {reinterpret_cast<const char*>(file), index}};
      }
      FcPatternDestroy(m);
    }
    FcPatternDestroy(p);
    it = r.files.emplace(key, found).first;
  }
  if (it->second.first) *out = it->second.second;
  return it->second.first;
}

QString FallbackFamily(const QString& family, bool bold, bool italic, uint32_t cp) {
  Registry& r = TheRegistry();
  const StyleKey key{family.toStdString(), bold, italic};
  std::lock_guard<std::mutex> lock(r.mutex);
  // The entry is made empty on first use for this key.
  Fallbacks& f = r.fallbacks[key];
  auto known = f.byChar.find(cp);
  if (known != f.byChar.end()) return known->second;
  if (!f.sorted) {
    FcPattern* p = PatternOf(key);
    FcResult result;
    // The sort is done once per key and keeps every face; if it gives nothing, the loop below
    // finds no face.
    f.sorted.reset(FcFontSort(nullptr, p, FcFalse, nullptr, &result));
    FcPatternDestroy(p);
  }
  QString answer;
  for (int i = 0; f.sorted && i < f.sorted->nfont; ++i) {
    FcPattern* font = f.sorted->fonts[i];
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, cp))
      continue;
    if (!EmbeddableOutlines(font)) continue;
    FcChar8* name = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &name) != FcResultMatch) continue;
    answer = QString::fromUtf8(reinterpret_cast<const char*>(name));
    break;
  }
  // An empty answer, meaning no face has the character, is cached like any other.
  f.byChar.emplace(cp, answer);
  return answer;
}
