/*
 * Keeps one row of properties per export format and answers lookups on it by code.
 * FindExportFormat scans the rows in order, and the page-image test, the data-export test and
 * OpenExportLibrary all rest on whether the found row has a library factory, so a format without
 * one is written from printed pages.
 */
#include "export/export_formats.h"

// Reached only through the rows' openLibrary pointers.
std::unique_ptr<ExportLibrary> CreateXbaseLibrary();
std::unique_ptr<ExportLibrary> CreateWorksheetLibrary();
std::unique_ptr<ExportLibrary> CreateDelimitedLibrary();

// The grey switches keep their own order (Word Merge before Text Data File);
// the Report Specification names two formats as older versions printed them.
const ExportFormatRow kExportFormats[8] = {
    {kExportText, 6410, "Text", "TXT", nullptr, true, 0, &ReportSettings::targets89, nullptr,
     &CKmExport::textFlags},
    {kExportXbase, 6411, "Xbase", "DBF", CreateXbaseLibrary, true, 1, &ReportSettings::targets100, nullptr,
     &CKmExport::xbaseBand},
    {kExportWorksheet, 6412, "Worksheet", "WKS", CreateWorksheetLibrary, true, 2, &ReportSettings::targets101,
     nullptr, &CKmExport::worksheetBand},
    {kExportRtf, 6413, "Rich Text Format (RTF)", "RTF", nullptr, false, 3, &ReportSettings::targets119, nullptr,
     nullptr},
    {kExportDataFile, 6414, "Text Data File", "TXT", CreateDelimitedLibrary, true, 5, nullptr,
     &ReportSettings::options120, nullptr},
    {kExportWordMerge, 6415, "Word Merge File", "TXT", CreateDelimitedLibrary, true, 4, nullptr,
     &ReportSettings::options121, nullptr},
    {kExportHtml, 6416, "HTML", "HTM", nullptr, true, 6, nullptr, nullptr, nullptr},
    // The viewer file is written as PDF on this platform.
    {kExportViewer, 6417, "ActiveX Viewer File", "pdf", nullptr, false, 7, &ReportSettings::targets142, nullptr,
     &CKmExport::viewerOption},
};

const ExportFormatRow* FindExportFormat(int code) {
  for (const ExportFormatRow& f : kExportFormats)
    if (f.code == code) return &f;
  return nullptr;
}

// A code no row has is not a page image.
bool IsPageImageFormat(int format) {
  const ExportFormatRow* f = FindExportFormat(format);
  return f != nullptr && f->openLibrary == nullptr;
}

// Besides the row test, the code must fall within the format slots.
bool IsDataExportFormat(int format) { return format >= 0 && format < kExportFormatSlots && !IsPageImageFormat(format); }

// Each call builds a new writer; null for a page-image format or an unknown code.
std::unique_ptr<ExportLibrary> OpenExportLibrary(int format) {
  const ExportFormatRow* f = FindExportFormat(format);
  return f != nullptr && f->openLibrary != nullptr ? f->openLibrary() : nullptr;
}
