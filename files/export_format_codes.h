// The export format codes: the format byte a report's export records keep.
// What each format is (its name, writer, options) is export/export_formats.h.
#pragma once

enum ExportFormatCode : int {
  kExportText = 0,
  kExportXbase = 1,
  kExportWorksheet = 2,
  kExportRtf = 5,
  kExportDataFile = 6,   // Text Data File
  kExportWordMerge = 7,  // Word Merge File
  kExportHtml = 8,
  kExportViewer = 9,
};
constexpr int kExportFormatSlots = 10;
