/*
 * Runs the Export dialog and the separate options dialog of each export format, both editing one
 * CKmExport in place. Each dialog procedure stores the ExportDialogParams pointer in DWLP_USER at
 * WM_INITDIALOG and reads it back through ParamsOf. The main dialog lists the formats that are not
 * grayed and keeps each format's output path by saving the typed path before the format changes.
 * Its Options button opens the template of the current format. The options dialog loads the
 * format's settings at init and writes them back only on OK. The delimited formats also validate
 * their separator there.
 */
#include "dialogs/export_dialog.h"

#include "export/export_formats.h"

#include "foundation/band_lines.h"
#include "foundation/doc_base.h"
#include "foundation/message_dialog.h"
#include "layout/layout_records.h"
#include "platform/win/dialog.h"
#include "platform/win/resources.h"
#include "platform/win/window.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

constexpr int kFormatList = 201, kFileEdit = 203, kOptionsButton = 204, kFileNote = 212;
constexpr int kOemCheck = 220;
constexpr int kBandCombo = 231;
// The four type buttons are consecutive, so type 1 to 4 maps to kTypeComma + type - 1, and type 2
// checks kTypeTab.
constexpr int kTypeComma = 241, kTypeTab = 242, kTypeFixed = 243, kTypeUser = 244;
constexpr int kSeparatorEdit = 246, kNamesCheck = 247;
constexpr int kHtmlDir = 251, kHtmlFile = 253, kHtmlTitle = 255, kHtmlPerPage = 256, kHtmlBorder = 257;
constexpr int kHtmlBorderWidth = 258, kHtmlImageFormat = 260, kHtmlBackground = 262;
constexpr UINT kIdBandTitle = 6420, kIdBandRecord = 6421, kIdBandSummary = 6422;
constexpr UINT kIdGroupHeader = 6423, kIdGroupFooter = 6424;
constexpr UINT kIdNoFile = 6425, kIdBadSeparator = 6426;

// Answers null until WM_INITDIALOG has stored the pointer.
ExportDialogParams* ParamsOf(HWND dialog) {
  return reinterpret_cast<ExportDialogParams*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Text longer than 1023 characters is cut off.
std::string ItemText(HWND dialog, int id) {
  char buf[1024] = {};
  GetDlgItemTextA(dialog, id, buf, sizeof buf);
  return buf;
}

bool HasOptions(int format) {
  const ExportFormatRow* f = FindExportFormat(format);
  return f != nullptr && f->hasOptions;
}

// Answers the format code kept as item data, not the list position, since grayed formats are left
// out of the list; -1 when nothing is selected.
int SelectedFormat(HWND dialog) {
  LRESULT sel = SendDlgItemMessageA(dialog, kFormatList, LB_GETCURSEL, 0, 0);
  if (sel == LB_ERR) return -1;
  return static_cast<int>(SendDlgItemMessageA(dialog, kFormatList, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

// The output file box shows the chosen format's own name.
void ShowFormat(HWND dialog, CKmExport& e) {
  SetDlgItemTextA(dialog, kFileEdit, e.OutputPath().c_str());
  EnableWindow(GetDlgItem(dialog, kOptionsButton), HasOptions(e.format) ? TRUE : FALSE);
  SetDlgItemTextA(dialog, kFileNote, e.format == kExportHtml ? e.html.outputDirectory.c_str() : "");
}

// --- the band choice of the data formats ---

std::string BandName(int band) {
  // Eight group headers and footers are numbered from 1, so kBandGroupHeader + 2 is formatted with
  // 3. Any band not matched gets the Record name.
  char buf[64];
  if (band == kBandTitle) return LoadResString(kIdBandTitle);
  if (band == kBandSummary) return LoadResString(kIdBandSummary);
  if (band >= kBandGroupHeader && band < kBandGroupHeader + 8) {
    std::snprintf(buf, sizeof buf, LoadResString(kIdGroupHeader).c_str(), band - kBandGroupHeader + 1);
    return buf;
  }
  if (band >= kBandGroupFooter && band < kBandGroupFooter + 8) {
    std::snprintf(buf, sizeof buf, LoadResString(kIdGroupFooter).c_str(), band - kBandGroupFooter + 1);
    return buf;
  }
  return LoadResString(kIdBandRecord);
}

// The bands of the report whose values can be exported: every band it has
// but the page header and footer, and always the Record band.
void FillBands(HWND dialog, KmDocBase* doc, int chosen) {
  std::set<int> bands = {kBandRecord};
  if (doc && doc->m_pLayout) {
    const BandLineTable& t = doc->m_pLayout->Lines();
    // The set drops repeated band kinds, so each band appears once.
    for (int i = 0; i <= t.lastUsed && i < kBandLineCount; ++i)
      if (t.lines[i].kind != kBandPageHeader && t.lines[i].kind != kBandPageFooter && t.lines[i].kind != kBandFree)
        bands.insert(t.lines[i].kind);
  }
  // The current choice is added even when the report lacks that band, so the combo can still show
  // it selected.
  bands.insert(chosen);
  SendDlgItemMessageA(dialog, kBandCombo, CB_RESETCONTENT, 0, 0);
  for (int b : bands) {
    LRESULT at = SendDlgItemMessageA(dialog, kBandCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(BandName(b).c_str()));
    // The band code goes to the position CB_ADDSTRING answered, which stays right even if the
    // combo sorts its items.
    SendDlgItemMessageA(dialog, kBandCombo, CB_SETITEMDATA, static_cast<WPARAM>(at), b);
    if (b == chosen) SendDlgItemMessageA(dialog, kBandCombo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
}

// Answers fallback when no item is selected, so the stored band is kept.
int ChosenBandOf(HWND dialog, int fallback) {
  LRESULT sel = SendDlgItemMessageA(dialog, kBandCombo, CB_GETCURSEL, 0, 0);
  if (sel == CB_ERR) return fallback;
  return static_cast<int>(SendDlgItemMessageA(dialog, kBandCombo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

void EnableSeparator(HWND dialog) {
  const BOOL user = IsDlgButtonChecked(dialog, kTypeUser) == BST_CHECKED ? TRUE : FALSE;
  EnableWindow(GetDlgItem(dialog, kSeparatorEdit), user);
}

INT_PTR OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ExportDialogParams* p = ParamsOf(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      p = reinterpret_cast<ExportDialogParams*>(lParam);
      if (p->doc) p->doc->CenterDialogOnOwner(dialog);
      CKmExport& e = *p->settings;
      switch (e.format) {
        case kExportText:
          // The OEM box is the inverse of kTextWindowsCharacters: checked means the flag is clear.
          CheckDlgButton(dialog, kOemCheck, (e.textFlags & kTextWindowsCharacters) ? BST_UNCHECKED : BST_CHECKED);
          break;
        case kExportXbase:
        case kExportWorksheet:
          FillBands(dialog, p->doc, e.ChosenBand());
          break;
        case kExportDataFile:
        case kExportWordMerge: {
          const bool six = e.format == kExportDataFile;
          FillBands(dialog, p->doc, e.ChosenBand());
          const int type = six ? e.dataFileType : e.wordMergeType;
          // A stored type outside 1 to 4 checks the comma button.
          CheckDlgButton(dialog, kTypeComma + (type >= 1 && type <= 4 ? type - 1 : 0), BST_CHECKED);
          SetDlgItemTextA(dialog, kSeparatorEdit, (six ? e.dataFileSeparator : e.wordMergeSeparator).c_str());
          // The separator is a single character.
          SendDlgItemMessageA(dialog, kSeparatorEdit, EM_LIMITTEXT, 1, 0);
          const uint8_t flags = six ? e.dataFileFlags : e.wordMergeFlags;
          CheckDlgButton(dialog, kNamesCheck, (flags & kDelimitedNamesLine) ? BST_CHECKED : BST_UNCHECKED);
          EnableSeparator(dialog);
          break;
        }
        case kExportHtml: {
          SetDlgItemTextA(dialog, kHtmlDir, e.html.outputDirectory.c_str());
          SetDlgItemTextA(dialog, kHtmlFile, e.html.fileName.c_str());
          SetDlgItemTextA(dialog, kHtmlTitle, e.html.title.c_str());
          CheckDlgButton(dialog, kHtmlPerPage, (e.html.options & kHtmlPagePerPage) ? BST_CHECKED : BST_UNCHECKED);
          CheckDlgButton(dialog, kHtmlBorder, e.html.borderFlag ? BST_CHECKED : BST_UNCHECKED);
          SetDlgItemInt(dialog, kHtmlBorderWidth, e.html.borderWidth, FALSE);
          SetDlgItemTextA(dialog, kHtmlBackground, e.html.backgroundImage.c_str());
          for (const ImageFormatEntry& f : ImageFormatTable())
            SendDlgItemMessageA(dialog, kHtmlImageFormat, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name));
          // The stored image format is an index into ImageFormatTable's order, which is also the
          // combo's order.
          SendDlgItemMessageA(dialog, kHtmlImageFormat, CB_SETCURSEL, e.html.imageFormat, 0);
          break;
        }
        default:
          break;
      }
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // Any type button click re-enables or disables the separator box.
      if (id >= kTypeComma && id <= kTypeUser) {
        EnableSeparator(dialog);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      // Other commands are left to the dialog manager.
      if (id != IDOK) return FALSE;
      CKmExport& e = *p->settings;
      switch (e.format) {
        case kExportText:
          e.textFlags = static_cast<uint8_t>((e.textFlags & ~kTextWindowsCharacters) |
                                             (IsDlgButtonChecked(dialog, kOemCheck) == BST_CHECKED ? 0 : kTextWindowsCharacters));
          break;
        case kExportXbase:
          e.xbaseBand = static_cast<uint8_t>(ChosenBandOf(dialog, e.xbaseBand));
          break;
        case kExportWorksheet:
          e.worksheetBand = static_cast<uint8_t>(ChosenBandOf(dialog, e.worksheetBand));
          break;
        case kExportDataFile:
        case kExportWordMerge: {
          int type = kFileTypeComma;
          // The last checked button wins; with none checked the type stays comma. kTypeTab gives
          // 2.
          for (int t = kTypeComma; t <= kTypeUser; ++t)
            if (IsDlgButtonChecked(dialog, t) == BST_CHECKED) type = t - kTypeComma + 1;
          const std::string sep = ItemText(dialog, kSeparatorEdit);
          // A user separator must be exactly one character; otherwise an error shows, nothing is
          // saved, and the dialog stays open.
          if (type == kFileTypeUserSeparator && sep.size() != 1) {
            if (p->doc) p->doc->ShowErrorId(kIdBadSeparator, nullptr);
            SetFocus(GetDlgItem(dialog, kSeparatorEdit));
            return TRUE;
          }
          const uint8_t names = IsDlgButtonChecked(dialog, kNamesCheck) == BST_CHECKED ? kDelimitedNamesLine : 0;
          if (e.format == kExportDataFile) {
            e.dataFileBand = static_cast<uint8_t>(ChosenBandOf(dialog, e.dataFileBand));
            e.dataFileType = static_cast<uint8_t>(type);
            // An empty separator keeps the previous one.
            if (!sep.empty()) e.dataFileSeparator = sep;
            e.dataFileFlags = static_cast<uint8_t>((e.dataFileFlags & ~kDelimitedNamesLine) | names);
          } else {
            e.wordMergeBand = static_cast<uint8_t>(ChosenBandOf(dialog, e.wordMergeBand));
            e.wordMergeType = static_cast<uint8_t>(type);
            if (!sep.empty()) e.wordMergeSeparator = sep;
            e.wordMergeFlags = static_cast<uint8_t>((e.wordMergeFlags & ~kDelimitedNamesLine) | names);
          }
          break;
        }
        case kExportHtml: {
          e.html.outputDirectory = ItemText(dialog, kHtmlDir);
          e.html.fileName = ItemText(dialog, kHtmlFile);
          e.html.title = ItemText(dialog, kHtmlTitle);
          e.html.options = (e.html.options & ~kHtmlPagePerPage) |
                           (IsDlgButtonChecked(dialog, kHtmlPerPage) == BST_CHECKED ? kHtmlPagePerPage : 0);
          e.html.borderFlag = IsDlgButtonChecked(dialog, kHtmlBorder) == BST_CHECKED ? 1 : 0;
          BOOL ok = FALSE;
          UINT w = GetDlgItemInt(dialog, kHtmlBorderWidth, &ok, FALSE);
          // A width that does not parse or exceeds 100 is ignored without a message, keeping the
          // old value.
          if (ok && w <= 100) e.html.borderWidth = w;
          e.html.backgroundImage = ItemText(dialog, kHtmlBackground);
          LRESULT f = SendDlgItemMessageA(dialog, kHtmlImageFormat, CB_GETCURSEL, 0, 0);
          if (f != CB_ERR) e.html.imageFormat = static_cast<uint32_t>(f);
          break;
        }
        default:
          break;
      }
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Formats that answer null have no options dialog.
const char* OptionsTemplate(int format) {
  switch (format) {
    case kExportText: return "DEXPTEXT";
    case kExportXbase:
    case kExportWorksheet: return "DEXPDATA";
    case kExportDataFile:
    case kExportWordMerge: return "DEXPDELIM";
    case kExportHtml: return "DEXPHTML";
    default: return nullptr;
  }
}

}  // namespace

// Answers IDCANCEL without a dialog when the format has no template or there is no document.
INT_PTR RunExportOptionsDialog(ExportDialogParams* params, HWND owner) {
  const char* name = OptionsTemplate(params->settings->format);
  if (name == nullptr || params->doc == nullptr) return IDCANCEL;
  return params->doc->DoModalDialog(owner, OptionsDialogProc, name, reinterpret_cast<LPARAM>(params));
}

INT_PTR ExportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ExportDialogParams* p = ParamsOf(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      p = reinterpret_cast<ExportDialogParams*>(lParam);
      if (p->doc) p->doc->CenterDialogOnOwner(dialog);
      CKmExport& e = *p->settings;
      for (const ExportFormatRow& f : kExportFormats) {
        const int format = f.code;
        // Grayed formats are left out, which is why list positions differ from format codes.
        if (e.grayed[format]) continue;
        const std::string name = LoadResString(f.nameId);
        LRESULT at = SendDlgItemMessageA(dialog, kFormatList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SendDlgItemMessageA(dialog, kFormatList, LB_SETITEMDATA, static_cast<WPARAM>(at), format);
        if (format == e.format) SendDlgItemMessageA(dialog, kFormatList, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
      }
      // When the stored format was not listed, the first listed one is selected and written to the
      // settings.
      if (SendDlgItemMessageA(dialog, kFormatList, LB_GETCURSEL, 0, 0) == LB_ERR) {
        SendDlgItemMessageA(dialog, kFormatList, LB_SETCURSEL, 0, 0);
        const int f = SelectedFormat(dialog);
        if (f >= 0) e.format = static_cast<uint8_t>(f);
      }
      ShowFormat(dialog, e);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      CKmExport& e = *p->settings;
      if (id == kFormatList && HIWORD(wParam) == LBN_SELCHANGE) {
        // The name typed for the format left stays with it.
        e.SetOutputPath(ItemText(dialog, kFileEdit));
        const int f = SelectedFormat(dialog);
        if (f >= 0) e.format = static_cast<uint8_t>(f);
        ShowFormat(dialog, e);
        return TRUE;
      }
      if (id == kOptionsButton) {
        // The typed path is saved first so ShowFormat does not replace it; the box is refreshed
        // only when the options dialog ends with OK.
        e.SetOutputPath(ItemText(dialog, kFileEdit));
        if (RunExportOptionsDialog(p, dialog) == IDOK) ShowFormat(dialog, e);
        return TRUE;
      }
      if (id == IDOK) {
        const std::string path = ItemText(dialog, kFileEdit);
        // An empty path is refused and the focus returns to the file box, leaving the dialog open.
        if (path.empty()) {
          if (p->doc) p->doc->ShowErrorId(kIdNoFile, nullptr);
          SetFocus(GetDlgItem(dialog, kFileEdit));
          return TRUE;
        }
        e.SetOutputPath(path);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// Both pointers are required; either missing answers IDCANCEL without a dialog.
INT_PTR RunExportDialog(ExportDialogParams* params, HWND owner) {
  if (params->doc == nullptr || params->settings == nullptr) return IDCANCEL;
  return params->doc->DoModalDialog(owner, ExportDialogProc, "DEXPORT", reinterpret_cast<LPARAM>(params));
}
