/*
 * Opens and closes printer output for one report run. StartPrintJob takes a private copy of the
 * document's printer device mode and stores it in doc->runDevMode. It sets paper, orientation,
 * source and copies on that copy and creates the device in state->printerDC. It then fills the
 * page metrics and run settings of PageOutputState, opens the page driver's device and, unless
 * previewing, starts the printer document. FinishPrintDevice and the preview helpers all work on
 * the device held in state->printerDC, so StartPrintJob must succeed before any of them has
 * something to act on; each returns 0 when no device is held.
 */
#include "engine/print_job.h"

#include "engine/output_messages.h"
#include "files/export_format_codes.h"
#include "foundation/byte_order.h"
#include "foundation/units.h"
#include "platform/win/muldiv.h"
#include "platform/win/profile.h"
#include "platform/win/resources.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kRunModeSpecification = 2;
constexpr int kDestinationFile = 2;

// Returns the index of the first face equal to the given one ignoring case, or -1; StartPrintJob
// finds the indices of "Courier" and "Courier New" this way.
int FindFace(const std::vector<std::string>& faces, const char* face) {
  for (size_t i = 0; i < faces.size(); ++i)
    if (strcasecmp(faces[i].c_str(), face) == 0) return static_cast<int>(i);
  return -1;
}

// Fails the run after the device mode is known: the copy goes, once.
int FailWithDevMode(DocPrinter* doc, PageOutputState* state, unsigned messageId) {
  // Both the run's mode copy and any device already stored in state are released, and the return
  // of 0 lets callers write "return FailWithDevMode(...)".
  FreeRunDevMode(doc);
  if (state->printerDC) {
    DeletePrinterDevice(static_cast<PrinterDevice*>(state->printerDC));
    state->printerDC = nullptr;
  }
  ShowOutputError(OutputMessageText(messageId));
  return 0;
}

}  // namespace

int GetDefaultPrinter(DocPrinter* doc, int clearOnFailure) {
  std::string device, driver, port;
  // An empty device name counts as having no default printer, even when the lookup succeeds.
  if (GetDefaultPrinterNames(&device, &driver, &port) && !device.empty()) {
    doc->printerName = device;
    doc->driverName = driver;
    doc->portName = port;
    return 1;
  }
  // Only printerName is cleared; driverName and portName keep whatever they held before.
  if (clearOnFailure == 1) doc->printerName.clear();
  return 0;
}

PrinterDevMode* GetPrinterDevMode(const char* printerName, const PrinterDevMode* stored) {
  // The caller owns the returned mode and releases it with FreePrinterDevMode. A null or empty
  // name, or any PrinterDocumentProperties result other than 1, gives nullptr.
  if (!printerName || !*printerName) return nullptr;
  auto* mode = new PrinterDevMode;
  if (PrinterDocumentProperties(printerName, mode, stored) != 1) {
    delete mode;
    return nullptr;
  }
  return mode;
}

void FreePrinterDevMode(PrinterDevMode* mode) { delete mode; }

SHORT GetPrinterPaperSource(const DocPrinter& doc) {
  PrinterDevMode* mode = GetPrinterDevMode(doc.printerName.c_str(), doc.storedDevMode);
  // Falls back to source 1 when no mode can be had; deleting the null pointer in that case does
  // nothing.
  SHORT source = mode ? mode->defaultSource : 1;
  FreePrinterDevMode(mode);
  return source;
}

void FreeRunDevMode(DocPrinter* doc) {
  FreePrinterDevMode(doc->runDevMode);
  // Nulling the pointer lets StartPrintJob and FailWithDevMode both call this without deleting the
  // same mode twice.
  doc->runDevMode = nullptr;
}

// Example: reportName C:\rep\sales.rpt with reportFolder "out" gives "out/sales.pdf"; an empty
// report name takes resource string 120 as its base.
std::string DefaultPdfFileName(const PrintRunSetup& setup) {
  std::string name = setup.reportName;
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  size_t dot = name.find_last_of('.');
  // The dot > 0 test keeps a name whose only dot is its first character, so ".rpt" becomes
  // ".rpt.pdf".
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  if (name.empty()) name = LoadResString(120);
  name += ".pdf";
  if (setup.reportFolder.empty()) return name;
  return setup.reportFolder + (setup.reportFolder.back() == '/' ? "" : "/") + name;
}

int StartPrintJob(PageDriver* driver, DocPrinter* doc, const PrintRunSetup& setup,
                  PageOutputState* state, int preview, int* passCount) {
  // *passCount stays 1 on every early failure and throughout a preview.
  if (passCount) *passCount = 1;
  if (!driver) {
    ShowOutputError(OutputMessageText(624, PageDriverModuleName()));
    return 0;
  }
  // A specification run ignores landscape, the left margin and the document pitch: it prints
  // portrait with margin 0 and pitch 10.
  const bool spec = setup.runMode == kRunModeSpecification;

  // The run works on its own copy of the printer's device mode.
  PrinterDevMode* mode = doc->printerName.empty()
                             ? nullptr
                             : GetPrinterDevMode(doc->printerName.c_str(), doc->storedDevMode);
  if (!mode) {
    ShowOutputError(OutputMessageText(628));
    return 0;
  }
  // The previous run's copy is freed before the new one takes its place; the document owns the
  // copy until FreeRunDevMode.
  FreeRunDevMode(doc);
  doc->runDevMode = mode;

  mode->paperSize = doc->paperCode;
  // Clearing these five field bits first means only the members set below are marked for the
  // driver to apply.
  mode->fields &= ~(kDmOrientation | kDmPaperSize | kDmPaperLength | kDmPaperWidth | kDmDefaultSource);
  if (doc->paperCode == kDmPaperUser) {
    mode->fields |= kDmPaperLength | kDmPaperWidth;
    // Custom length and width come from setup only when positive, clamped to the SHORT range;
    // otherwise the printer's own values stay.
    if (setup.paperLength > 0) mode->paperLength = static_cast<SHORT>(std::min<LONG>(setup.paperLength, 0x7FFF));
    if (setup.paperWidth > 0) mode->paperWidth = static_cast<SHORT>(std::min<LONG>(setup.paperWidth, 0x7FFF));
  } else {
    mode->fields |= kDmPaperSize;
  }
  mode->fields |= kDmOrientation | kDmDefaultSource;
  mode->orientation = setup.landscape && !spec ? kOrientLandscape : kOrientPortrait;
  mode->defaultSource = setup.paperSource;
  state->printQuality = mode->printQuality;
  state->yResolution = mode->yResolution;

  if (!preview) {
    // The printer makes the copies itself only when no pass needs to know
    // which copy it is printing and the output is not a file.
    bool deviceCopies = setup.copySwitch == 0 && setup.copies > 1 &&
                        setup.destination != kDestinationFile && !setup.usesCopyFunction;
    mode->fields |= kDmCopies | kDmCollate;
    // Example: three copies to a file give mode copies 1 and *passCount 3, so the engine makes
    // three passes; three copies to paper with copySwitch 0 give mode copies 3 and one pass.
    if (deviceCopies) {
      mode->copies = static_cast<SHORT>(std::min(setup.copies, 0x7FFF));
      mode->collate = 0;
      if (passCount) *passCount = 1;
    } else {
      mode->copies = 1;
      if (passCount) *passCount = std::max(1, setup.copies);
    }
  }

  PrinterDevice* device = CreatePrinterDevice(doc->printerName.c_str(), mode);
  // A device that cannot be created fails the run through FailWithDevMode, which also drops the
  // mode copy taken above.
  if (!device) return FailWithDevMode(doc, state, 643);
  state->printerDC = device;

  // Device metrics and run settings.
  const int resX = std::max(1, GetPrinterDeviceCaps(device, kCapLogPixelsX));
  // Both resolutions are held at 1 or more, so the MulDiv calls below never divide by zero.
  const int resY = std::max(1, GetPrinterDeviceCaps(device, kCapLogPixelsY));
  state->physicalWidth = GetPrinterDeviceCaps(device, kCapPhysicalWidth);
  state->physicalHeight = GetPrinterDeviceCaps(device, kCapPhysicalHeight);
  state->physicalOffsetX = GetPrinterDeviceCaps(device, kCapPhysicalOffsetX);
  state->physicalOffsetY = GetPrinterDeviceCaps(device, kCapPhysicalOffsetY);
  state->printerResX = resX;
  state->printerResY = resY;
  state->pageWidth = state->physicalWidth;
  state->pageHeight = state->physicalHeight;
  doc->printerResX = static_cast<WORD>(resX);
  doc->printerResY = static_cast<WORD>(resY);
  // Offsets and heights are kept in 1/720 inch: an offset of 60 pixels at 600 dpi gives 72.
  state->topOffset = MulDiv(state->physicalOffsetY, 720, resY);
  state->printableHeight = MulDiv(GetPrinterDeviceCaps(device, kCapVertRes), 720, resY);
  LONG margin = spec ? 0 : setup.leftMargin;
  // Metric margins are tenths of a millimetre: to hundredths of an inch first.
  if (!spec && doc->measureUnit != 1)
    margin = static_cast<LONG>(ConvertMeasure(static_cast<WORD>(margin), kMeasureHundredths, kMeasureTenthsMm,
                                                 doc->pitch, setup.landscape));
  // leftMargin is in device pixels from the printable edge: 100 hundredths at 600 dpi with an
  // offset of 50 gives 550, and a margin inside the unprintable strip gives 0.
  state->leftMargin = std::max<LONG>(0, MulDiv(margin, resX, 100) - state->physicalOffsetX);
  state->pitch = spec ? 10 : doc->pitch;
  state->pageShown = 0;
  state->pagesProduced = 1;
  state->counterA = 0;
  state->counterB = 1;
  state->zoomLevel = std::clamp<LONG>(setup.zoomLevel, 0, 2);
  // Zoom level 0 uses zoom[2]; levels 1 and 2 use zoom[0] and zoom[1].
  state->currentZoom = &state->zoom[state->zoomLevel == 0 ? 2 : state->zoomLevel - 1];
  state->screenPpiX = setup.screenPpiX;
  state->screenPpiY = setup.screenPpiY;
  state->fontFaces = setup.fontFaces;
  state->fontCount = static_cast<LONG>(setup.fontFaces.size());
  state->courierIndex = FindFace(setup.fontFaces, "Courier");
  state->courierNewIndex = FindFace(setup.fontFaces, "Courier New");
  state->previewFlag = preview ? 1 : 0;
  state->abortWord = 0;
  state->runningToEnd = 0;
  state->paused = 0;
  state->firstPageIndex = 0;
  state->lineDrawFace = "Duridev-ER";
  const char* ini = setup.iniFile.c_str();
  // Each setting takes its default (1, 256, 1) when the file or key is absent.
  state->overPrint = static_cast<LONG>(GetPrivateProfileIntA("Special", "OverPrint", 1, ini));
  state->minMem = static_cast<LONG>(GetPrivateProfileIntA("Memory", "MinMem", 256, ini));
  state->fastPrint = static_cast<LONG>(GetPrivateProfileIntA("Preferences", "FastPrint", 1, ini));

  // The library's device: a 260-byte name (the viewer export's output) and
  // the parameter record, of which only the last two fields carry values.
  char name[MAX_PATH] = {};
  if (setup.exportKind == kExportViewer) {
    std::string out = setup.exportOutputName.empty() ? LoadResString(120) : setup.exportOutputName;
    // The buffer is zeroed and at most MAX_PATH-1 bytes are copied, so the name stays terminated;
    // for any other export it stays empty.
    std::strncpy(name, out.c_str(), sizeof name - 1);
  }
  BYTE params[kOpenDeviceParamsSize] = {};
  // Offset 60 gets the margin as converted above, in hundredths of an inch, not the pixel margin
  // kept in state.
  PutU32(params + 56, setup.exportKind == kExportViewer ? setup.exportJobValue : 0);
  PutU32(params + 60, static_cast<DWORD>(margin));
  // Entry 9 must exist before OpenDevice is called; a missing entry and a failed open both fail
  // the run and release the mode copy and the device.
  if (!driver->HasEntry(9) || !driver->OpenDevice(state, params, name, 0, 0))
    return FailWithDevMode(doc, state, 626);

  if (!preview) {
    // Cleared first, so a failed start leaves no output file recorded.
    doc->outputFile.clear();
    std::string docName = setup.title.empty() ? LoadResString(120) : setup.title;
    std::string output;
    if (setup.destination == kDestinationFile)
      output = setup.exportKind == kExportViewer ? setup.exportOutputName : setup.printToFile;
    // A PDF printer with no file named still gets one, built from the report name and folder.
    if (output.empty() && IsPdfPrinterDevice(device)) output = DefaultPdfFileName(setup);
    SetPrinterAbortProc(device, setup.abortProc);
    if (StartPrinterDoc(device, docName.c_str(), output.empty() ? nullptr : output.c_str()) <= 0) {
      // The error is read before the device is deleted; the driver's device is closed with -1 only
      // when it has entry 11.
      DWORD err = PrinterDeviceLastError(device);
      if (driver->HasEntry(11)) driver->CloseDevice(state, -1);
      DeletePrinterDevice(device);
      state->printerDC = nullptr;
      // A pipe or a folder where the file goes, or a link that may not be
      // followed: the file cannot be opened.
      if (err == kPrintErrorNotFile)
        ShowOutputError(CannotOpenFileText(output));
      else if (err != kPrintErrorNone && err != kPrintErrorCancelled)
        ShowOutputError(OutputMessageText(641));
      return 0;
    }
    // The output file is recorded only once the document has started.
    doc->outputFile = output;
  }
  return 1;
}

// Returns 0 when there is no device. A negative end or abort result is replaced by the page status
// PrinterErrorPageStatus gives for the last error, and the device is deleted and cleared whatever
// the result.
int FinishPrintDevice(PageOutputState* state, bool abort) {
  auto* device = static_cast<PrinterDevice*>(state->printerDC);
  if (!device) return 0;
  int result = abort ? AbortPrinterDoc(device) : EndPrinterDoc(device);
  if (result < 0) result = static_cast<int>(PrinterErrorPageStatus(PrinterDeviceLastError(device)));
  DeletePrinterDevice(device);
  state->printerDC = nullptr;
  return result;
}

void DeletePreviewDevice(PageOutputState& state) {
  auto* device = static_cast<PrinterDevice*>(state.printerDC);
  if (!device) return;
  DeletePrinterDevice(device);
  state.printerDC = nullptr;
}

int StartPreviewPageDoc(PageOutputState& state, const std::string& title, const std::string& pdfFile) {
  auto* device = static_cast<PrinterDevice*>(state.printerDC);
  if (!device) return 0;
  // The PDF file name is passed only to a PDF printer and only when not empty; otherwise nullptr
  // is passed.
  const char* out = IsPdfPrinterDevice(device) && !pdfFile.empty() ? pdfFile.c_str() : nullptr;
  return StartPrinterDoc(device, title.c_str(), out);
}

int EndPreviewPageDoc(PageOutputState& state) {
  auto* device = static_cast<PrinterDevice*>(state.printerDC);
  if (!device) return 0;
  // A nonzero abortWord aborts the document instead of ending it; the device stays in state until
  // DeletePreviewDevice.
  return state.abortWord ? AbortPrinterDoc(device) : EndPrinterDoc(device);
}
