/*
 * Turns a report's export settings into the blocks a report specification lists.
 * DescribeExportOptions walks the formats in a fixed order and adds a block for each one that has
 * an output name, headed by its specification name and path. Each option line is paired with a
 * number before its text. The helpers add the band line and the delimited-file lines that several
 * formats share.
 */
#include "export/export_spec_text.h"

#include "export/export_formats.h"

#include "foundation/band_lines.h"
#include "foundation/heap_strings.h"
#include "layout/layout_records.h"

#include <cstdio>
#include <string>

namespace {

// Joins label and value with one space, e.g. "Separator:" and ";" give "Separator: ;".
std::string Option(const char* label, const std::string& value) { return std::string(label) + " " + value; }

// Only the bands a data export can take its fields from are named.
bool NamedBand(uint8_t band) {
  // Group headers and footers each take eight codes in a row from their base code; any other band
  // code gets no line.
  return band == kBandTitle || band == kBandSummary || band == kBandRecord ||
         (band >= kBandGroupHeader && band < kBandGroupHeader + 8) ||
         (band >= kBandGroupFooter && band < kBandGroupFooter + 8);
}

void AddBand(SpecExportBlock& b, uint8_t band) {
  if (NamedBand(band)) b.lines.emplace_back(12, Option("Band type:", SpecBandName(band)));
}

void AddDelimited(SpecExportBlock& b, uint8_t type, const std::string& separator, uint8_t flags) {
  const char* kind = type == kFileTypeComma ? "Comma Separated Value"
                     : type == kFileTypeTab ? "Tab Separated Value"
                     : type == kFileTypeFixed ? "Fixed Width"
                                              : "User-specified Character Separated Value";
  b.lines.emplace_back(12, Option("File Type:", kind));
  if (type != kFileTypeComma && type != kFileTypeTab && type != kFileTypeFixed)
    b.lines.emplace_back(14, Option("Separator:", separator.empty() ? "<none>" : separator));
  // Here a set bit means DOS, the opposite sense of the Text format's kTextWindowsCharacters bit.
  b.lines.emplace_back(12, Option("Character set:", (flags & kDelimitedDosCharacters) ? "DOS (PC)" : "Windows (ANSI)"));
  b.lines.emplace_back(12, Option("Field Names:", (flags & kDelimitedNamesLine) ? "On first line"
                                                                                  : "Not included on first line"));
}

// First table entry with an equal value wins; no match, or a missing resource string, gives an
// empty name.
std::string ColourText(uint32_t value) {
  for (int i = 0; i < kColorCount; ++i)
    if (ColorTable[i].color == value) {
      const char* name = GetResString(ColorTable[i].nameId, 0);
      return name ? name : "";
    }
  return std::string();
}

}  // namespace

std::vector<SpecExportBlock> DescribeExportOptions(const CKmExport& e) {
  std::vector<SpecExportBlock> out;
  // Adds nothing when the format's output name is empty; the returned pointer is used before the
  // next block is added, since a later push_back may move the elements.
  auto block = [&](int format) -> SpecExportBlock* {
    const std::string& path = e.outputNames[format];
    if (path.empty()) return nullptr;
    out.push_back(SpecExportBlock{FindExportFormat(format)->specName, path, {}});
    return &out.back();
  };
  if (SpecExportBlock* b = block(kExportText)) {
    b->lines.emplace_back(12, Option("Character set:", (e.textFlags & kTextWindowsCharacters) ? "Windows (ANSI)" : "DOS (PC)"));
    b->lines.emplace_back(12, Option("Carriage returns:", (e.textFlags & 0x02) ? "Once per band" : "Every line"));
  }
  if (SpecExportBlock* b = block(kExportXbase)) AddBand(*b, e.xbaseBand);
  if (SpecExportBlock* b = block(kExportWorksheet)) AddBand(*b, e.worksheetBand);
  // RTF, like the viewer below, lists its path with no option lines.
  block(kExportRtf);
  // HTML is listed by its own file name, not by outputNames, and its path joins the output
  // directory with it.
  if (!e.html.fileName.empty()) {
    out.push_back(SpecExportBlock{FindExportFormat(kExportHtml)->specName, MakeExportFilePath(e.html, e.html.fileName), {}});
    SpecExportBlock& b = out.back();
    char text[128];
    if (e.html.borderFlag) {
      std::snprintf(text, sizeof text, "Table Border Width: %u", e.html.borderWidth);
      b.lines.emplace_back(10, text);
    }
    // A background image replaces the colour line; colour 0xFFFFFF is written as "0x00ffffff"
    // followed by its table name, if any.
    if (e.html.backgroundImage.empty()) {
      std::snprintf(text, sizeof text, "Background Color: 0x%08x %s", e.html.backgroundColour,
                    ColourText(e.html.backgroundColour).c_str());
      b.lines.emplace_back(12, text);
    } else {
      b.lines.emplace_back(12, Option("Background Image:", e.html.backgroundImage));
    }
    const auto& formats = ImageFormatTable();
    // An index past the table shows an empty name instead of reading past its end.
    std::snprintf(text, sizeof text, "Image File Format: %s",
                  e.html.imageFormat < formats.size() ? formats[e.html.imageFormat].name : "");
    b.lines.emplace_back(12, text);
  }
  block(kExportViewer);
  // Data File and Word Merge give the same lines, each from its own band, type, separator and
  // flags.
  if (SpecExportBlock* b = block(kExportDataFile)) {
    AddBand(*b, e.dataFileBand);
    AddDelimited(*b, e.dataFileType, e.dataFileSeparator, e.dataFileFlags);
  }
  if (SpecExportBlock* b = block(kExportWordMerge)) {
    AddBand(*b, e.wordMergeBand);
    AddDelimited(*b, e.wordMergeType, e.wordMergeSeparator, e.wordMergeFlags);
  }
  return out;
}
