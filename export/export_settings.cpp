/*
 * Settles which export format a report uses and keeps its output names and options in step with
 * the stored report settings. LoadFrom reads the plain target and option records through the
 * member pointers of kExportFormats, then the HTML block; the last record that is set picks the
 * format. StoreTo writes them all back, and ChangesStoredExportSettings compares a stored copy
 * against the current one. HTML options travel as a byte archive that EncodeHtmlOptions and
 * DecodeHtmlOptions must write and read in the same field order. The remaining helpers build HTML
 * file paths and relative links from the configured output directory.
 */
#include "export/export_settings.h"

#include "export/export_formats.h"

#include "files/report_stream.h"
#include "foundation/text_helpers.h"
#include "platform/export/output_file.h"
#include "platform/win/fileio.h"

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

// The framework's archived text: a byte length, or 0xFF and a 16-bit one,
// or 0xFF 0xFFFF and a 32-bit one.
void PutArchiveText(std::vector<uint8_t>* b, const std::string& t) {
  // Lengths below 0xFF take one byte. Up to 0xFFFE they take 0xFF and a little-endian 16-bit
  // length, so 300 becomes FF 2C 01. Anything longer takes FF FF FF and a 32-bit length.
  const size_t n = t.size();
  if (n < 0xFF) {
    b->push_back(static_cast<uint8_t>(n));
  } else if (n < 0xFFFF) {
    b->push_back(0xFF);
    b->push_back(static_cast<uint8_t>(n));
    b->push_back(static_cast<uint8_t>(n >> 8));
  } else {
    b->insert(b->end(), {0xFF, 0xFF, 0xFF});
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(n >> (8 * i)));
  }
  b->insert(b->end(), t.begin(), t.end());
}
void PutArchiveU32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads little-endian values from the front of b. The first short read clears ok, and every later
// Take or Text then returns 0 or empty, so callers check ok once at the end.
struct ArchiveReader {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  bool ok = true;
  uint32_t Take(int bytes) {
    // at never passes b.size(), so the subtraction cannot wrap.
    if (!ok || b.size() - at < static_cast<size_t>(bytes)) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    at += static_cast<size_t>(bytes);
    return v;
  }
  std::string Text() {
    uint32_t n = Take(1);
    // Mirrors PutArchiveText: the 0xFF and 0xFFFF markers each step up to a wider length field.
    if (n == 0xFF) {
      n = Take(2);
      if (n == 0xFFFF) n = Take(4);
    }
    if (!ok || b.size() - at < n) {
      ok = false;
      return std::string();
    }
    std::string t(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
    at += n;
    return t;
  }
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Directory(const HtmlExportOptions& o) {
  std::string d = o.outputDirectory;
  while (d.size() > 1 && IsSeparator(d.back())) d.pop_back();
  return d;
}

std::string Slashes(std::string p) {
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// A link to a file names it by the system's bytes of its name (UTF-8), as
// a browser looks it up.
std::string EscapeUrl(const std::string& p) {
  std::string out;
  for (unsigned char c : p) {
    // Every other byte is percent-escaped, so a space becomes %20 and each byte of a multibyte
    // UTF-8 character is escaped on its own.
    if (std::isalnum(c) || std::strchr("/-._~:", c)) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

const std::vector<ImageFormatEntry>& ImageFormatTable() {
  static const std::vector<ImageFormatEntry> table = {
      {"PNG", "png", "PNG"}, {"JPEG", "jpg", "JPEG"}, {"BMP", "bmp", "BMP"}};
  return table;
}

// Matches the name or the extension, ignoring case, so both "jpg" and "JPEG" give 1. A null
// pointer or no match gives -1.
int FindImageFormatIndex(const char* text) {
  if (text == nullptr) return -1;
  const auto& t = ImageFormatTable();
  for (size_t i = 0; i < t.size(); ++i)
    if (strcasecmp(text, t[i].name) == 0 || strcasecmp(text, t[i].extension) == 0) return static_cast<int>(i);
  return -1;
}

uint8_t CKmExport::ChosenBand() const {
  switch (format) {
    case kExportXbase: return xbaseBand;
    case kExportWorksheet: return worksheetBand;
    case kExportWordMerge: return wordMergeBand;
    // Every format without its own band, text included, uses the data-file band.
    default: return dataFileBand;
  }
}

std::string CKmExport::OutputPath() const {
  if (format == kExportHtml) return MakeExportFilePath(html, html.fileName);
  // Formats at or past kExportFormatSlots have no stored name and give an empty path.
  return format < kExportFormatSlots ? outputNames[format] : std::string();
}

void CKmExport::SetOutputPath(const std::string& path) {
  if (format >= kExportFormatSlots) return;
  if (format != kExportHtml) {
    outputNames[format] = path;
    return;
  }
  // The HTML page names its directory and its file name apart.
  size_t cut = path.find_last_of("/\\");
  // With no separator, as in "page.htm", the directory is cleared and the whole path becomes the
  // file name. "C:\out\page.htm" splits into "C:\out" and "page.htm".
  html.outputDirectory = cut == std::string::npos ? std::string() : path.substr(0, cut);
  html.fileName = cut == std::string::npos ? path : path.substr(cut + 1);
}

void CKmExport::LoadFrom(const ReportSettings& s) {
  bool chosen = false;
  // Each set target overwrites format, so the last set row in kExportFormats wins, until the
  // option records and the HTML block below override it again.
  for (const ExportFormatRow& f : kExportFormats) {
    if (f.target == nullptr) continue;
    const ExportTarget& t = s.*f.target;
    if (!t.set) continue;
    format = t.format;
    chosen = true;
    outputNames[f.code] = t.fileName;
    if (f.targetOption != nullptr) this->*f.targetOption = t.option;
  }
  // A zero band becomes kExportBandDefault, and a file type outside the comma to user-separator
  // range falls back to comma.
  auto options = [&](const ExportOptions& o, int f, uint8_t* band, uint8_t* type, std::string* sep, uint8_t* flags) {
    if (!o.set) return;
    format = o.format;
    chosen = true;
    *band = o.options[0] ? o.options[0] : kExportBandDefault;
    *type = o.options[1] >= kFileTypeComma && o.options[1] <= kFileTypeUserSeparator ? o.options[1] : kFileTypeComma;
    *flags = o.options[2];
    *sep = o.exportText;
    outputNames[f] = o.settingsText;
  };
  options(s.*FindExportFormat(kExportDataFile)->options, kExportDataFile, &dataFileBand, &dataFileType,
          &dataFileSeparator, &dataFileFlags);
  options(s.*FindExportFormat(kExportWordMerge)->options, kExportWordMerge, &wordMergeBand, &wordMergeType,
          &wordMergeSeparator, &wordMergeFlags);
  uint8_t htmlFormat = 0;
  HtmlExportOptions h;
  // HTML is read last, so a decodable block decides the format over every record before it. A
  // block that fails to decode leaves html and format as they were.
  if (!s.htmlOptions.empty() && DecodeHtmlOptions(s.htmlOptions, &htmlFormat, &h, s.htmlTexts)) {
    html = h;
    format = htmlFormat;
    chosen = true;
  }
  // When nothing was set, or the format is out of range or equal to 3 or 4, the format falls back
  // to plain text.
  if (!chosen || format >= kExportFormatSlots || format == 3 || format == 4) format = kExportText;
}

void CKmExport::StoreTo(ReportSettings* s) const {
  for (const ExportFormatRow& f : kExportFormats) {
    if (f.target == nullptr) continue;
    ExportTarget& t = s->*f.target;
    // A record counts as set only when its format has a non-empty output name. Every record is
    // given the current format, whichever one it belongs to.
    t.set = !outputNames[f.code].empty();
    t.format = format;
    t.fileName = outputNames[f.code];
    t.option = f.targetOption != nullptr ? this->*f.targetOption : 0;
  }
  auto options = [&](ExportOptions* o, int f, uint8_t band, uint8_t type, const std::string& sep, uint8_t flags) {
    o->set = !outputNames[f].empty();
    o->format = format;
    o->options[0] = band;
    o->options[1] = type;
    o->options[2] = flags;
    o->exportText = sep;
    o->settingsText = outputNames[f];
  };
  options(&(s->*FindExportFormat(kExportDataFile)->options), kExportDataFile, dataFileBand, dataFileType,
          dataFileSeparator, dataFileFlags);
  options(&(s->*FindExportFormat(kExportWordMerge)->options), kExportWordMerge, wordMergeBand, wordMergeType,
          wordMergeSeparator, wordMergeFlags);
  // htmlTexts is reset before encoding so that it holds only what EncodeHtmlOptions stores for
  // this block.
  s->htmlTexts = StoredTexts();
  if (!html.fileName.empty() || format == kExportHtml)
    s->htmlOptions = EncodeHtmlOptions(format, html, &s->htmlTexts);
  else
    s->htmlOptions.clear();
}

// Applies StoreTo to a copy of s and reports whether any set record or the HTML bytes would differ
// from what s holds now.
bool ChangesStoredExportSettings(const CKmExport& e, const ReportSettings& s) {
  ReportSettings after = s;
  e.StoreTo(&after);
  // Only the records that are set are written: unset ones are alike whatever they hold.
  auto same = [](const ExportTarget& a, const ExportTarget& b) {
    return a.set == b.set && (!a.set || (a.format == b.format && a.option == b.option && a.fileName == b.fileName));
  };
  auto sameOptions = [](const ExportOptions& a, const ExportOptions& b) {
    return a.set == b.set && (!a.set || (a.format == b.format && a.exportText == b.exportText &&
                                         std::equal(std::begin(a.options), std::end(a.options), b.options) &&
                                         a.settingsText == b.settingsText));
  };
  for (const ExportFormatRow& f : kExportFormats) {
    if (f.target != nullptr && !same(after.*f.target, s.*f.target)) return true;
    if (f.options != nullptr && !sameOptions(after.*f.options, s.*f.options)) return true;
  }
  return after.htmlOptions != s.htmlOptions;
}

std::string AddExportExtension(const CKmExport& e, const std::string& path) {
  const ExportFormatRow* f = FindExportFormat(e.format);
  const char* ext = f != nullptr ? f->extension : "TXT";
  if (e.format == kExportDataFile)
    ext = e.dataFileType == kFileTypeComma ? "CSV" : e.dataFileType == kFileTypeFixed ? "SDF" : "TXT";
  if (e.format == kExportWordMerge) ext = e.wordMergeType == kFileTypeComma ? "CSV" : "TXT";
  // A path that names its own extension keeps it.
  std::vector<char> named(path.size() + std::strlen(ext) + 2, '\0');
  std::memcpy(named.data(), path.data(), path.size());
  ApplyFileExtension(named.data(), named.size(), ext, 0);
  return named.data();
}

std::vector<uint8_t> EncodeHtmlOptions(uint8_t format, const HtmlExportOptions& o, StoredTexts* stored) {
  StoredTexts own;
  // When stored is null, the texts go to a local StoredTexts that is dropped on return.
  StoredTexts& texts = stored != nullptr ? *stored : own;
  std::vector<uint8_t> b;
  // The field order here is the archive layout and must match DecodeHtmlOptions field for field.
  b.push_back(format);
  PutArchiveU32(&b, o.options);
  PutArchiveU32(&b, o.borderFlag);
  PutArchiveU32(&b, o.borderWidth);
  PutArchiveText(&b, texts.Store(o.outputDirectory));
  PutArchiveU32(&b, o.backgroundColour);
  PutArchiveText(&b, texts.Store(o.backgroundImage));
  PutArchiveText(&b, texts.Store(o.fileName));
  PutArchiveU32(&b, o.imageFormat);
  PutArchiveText(&b, texts.Store(o.title));
  PutArchiveU32(&b, o.reserved1);
  PutArchiveU32(&b, o.reserved2);
  PutArchiveText(&b, texts.Store(o.reserved3));
  return b;
}

bool DecodeHtmlOptions(const std::vector<uint8_t>& bytes, uint8_t* format, HtmlExportOptions* o, StoredTexts texts) {
  ArchiveReader r{bytes};
  HtmlExportOptions h;
  uint8_t f = static_cast<uint8_t>(r.Take(1));
  h.options = r.Take(4);
  h.borderFlag = r.Take(4);
  h.borderWidth = r.Take(4);
  h.outputDirectory = texts.Load(r.Text());
  h.backgroundColour = r.Take(4);
  h.backgroundImage = texts.Load(r.Text());
  h.fileName = texts.Load(r.Text());
  h.imageFormat = r.Take(4);
  h.title = texts.Load(r.Text());
  h.reserved1 = r.Take(4);
  h.reserved2 = r.Take(4);
  h.reserved3 = texts.Load(r.Text());
  // A truncated archive returns false before *format or *o is touched.
  if (!r.ok) return false;
  // An image format index outside ImageFormatTable is reset to 0, the PNG entry.
  if (h.imageFormat >= ImageFormatTable().size()) h.imageFormat = 0;
  *format = f;
  *o = h;
  return true;
}

bool CreateOutputDirectory(const HtmlExportOptions& o) {
  std::string d = Directory(o);
  // An empty directory means the current one and counts as success without creating anything.
  return d.empty() || MakeDirectoryTree(d);
}

std::string MakeExportFilePath(const HtmlExportOptions& o, const std::string& fileName) {
  std::string d = Directory(o);
  if (d.empty()) return fileName;
  // Joined as the folder is written: a stored Windows folder keeps its
  // backslashes, any other takes the slash.
  const bool windows = d.find('\\') != std::string::npos && d.find('/') == std::string::npos;
  return d + (windows ? "\\" : "/") + fileName;
}

std::string MakeRelativeUrl(const HtmlExportOptions& o, const std::string& path) {
  std::string dir = Slashes(Directory(o));
  std::string p = Slashes(path);
  if (dir.empty()) {
    if (!p.empty() && p[0] != '/') return EscapeUrl(p);
  } else if (p.size() > dir.size() + 1 && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/') {
    return EscapeUrl(p.substr(dir.size() + 1));
  }
  return "file://" + std::string(p.empty() || p[0] != '/' ? "/" : "") + EscapeUrl(p);
}

int RenameFieldInExports(ReportSettings& s, const std::string& oldName, const std::string& newName) {
  // An empty old name, or one that equals the new name, returns 0 at once.
  if (oldName.empty() || oldName == newName) return 0;
  // Per format the stored texts are its file name and separator, never a
  // field: there is no selection to walk.
  (void)s;
  return 0;
}
