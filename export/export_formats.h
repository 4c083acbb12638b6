// The export formats, one row each: everything the Export dialog, the grey
// switches, the export settings, the export run and the Report
// Specification know of a format. A new format is a row here (and its code
// in files/export_format_codes.h).
#pragma once

#include "export/export_settings.h"
#include "files/report_stream.h"

#include <cstdint>
#include <memory>

struct ExportFormatRow {
  ExportFormatCode code;
  uint32_t nameId;          // the Export dialog's name of the format (string table)
  const char* specName;     // the name the Report Specification prints
  const char* extension;    // added to a path without one (a delimited file's type chooses its own)
  // Its writer of field values; null for a page image (written from the
  // printed pages).
  std::unique_ptr<ExportLibrary> (*openLibrary)();
  bool hasOptions;  // an options dialog of its own
  int graySwitch;           // its place among the settings' xGray switches (foundation/settings.h)
  // The report record that keeps its output name and options: a target
  // record, an options record, or neither (HTML keeps its own archive).
  ExportTarget ReportSettings::*target;
  ExportOptions ReportSettings::*options;
  uint8_t CKmExport::*targetOption;  // the byte a target record keeps beside the name; null: 0
};

// The rows in code order, which is the order the Export dialog lists them.
extern const ExportFormatRow kExportFormats[8];
// The row of a format code; null for a code no format has.
const ExportFormatRow* FindExportFormat(int code);
