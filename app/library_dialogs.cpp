/*
 * Runs the report-library dialogs: an Open dialog (DREPREAD) that lists a library's members with
 * their saved date, user and data source, and a Save dialog (DREPSAVE) that picks a member name.
 * It also provides helpers that open, test, create and copy between libraries. RunLibraryDialog
 * builds one LibraryDialog and hands its address through DialogBoxParamA; the dialog procedures
 * read it back from DWLP_USER. FillLibraryList keeps the library open in s.open, with its members
 * in s.list and s.sorted, until CloseLibrary and FreeLists run on the way out. Results go back
 * through the document's m_szReportName2 and m_nLibEntry2 fields and through the dialog's return
 * value.
 */
#include "app/library_dialogs.h"

#include "app/document.h"
#include "app/file_checks.h"
#include "app/file_dialogs.h"
#include "app/save_report.h"
#include "data/data_access.h"
#include "expr/file_date_text.h"
#include "expr/udf_library.h"
#include "files/member_info.h"
#include "files/report_io.h"
#include "foundation/heap_strings.h"
#include "foundation/library_file.h"
#include "foundation/text_helpers.h"
#include "platform/text/utf8_text.h"
#include "platform/win/codepage.h"
#include "platform/text/utf8_text.h"
#include "platform/win/dialog.h"
#include "platform/win/wsprintf.h"
#include "platform/win/fileio.h"
#include "platform/win/help.h"
#include "platform/win/message_box.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Engine error codes compared with LibLastError. 262 picks the "cannot open library" text over the
// general opening error. 514 after a failed LibFindMember means the name is absent, which
// CopyLibraryReport treats as a new member rather than a failure.
constexpr UINT kLibErrCannotOpen = 262;
constexpr UINT kLibErrNoSuchName = 514;
// Kinds that LibFileOpen reports through its kind argument. OpenReportLibrary accepts 8 always,
// and 2 only when not opening for write.
constexpr WORD kKindReport = 8;
constexpr WORD kKindOlder = 2;
// Member names are capped at 30 characters, both by the box limits and again by TakeMemberName.
constexpr int kMemberNameLimit = 30;

enum : UINT {
  kIdsCannotOpenLibrary = 62400, kIdsErrorOpening = 62401, kIdsInvalidLibrary = 62402, kIdsNoMemory = 62403,
  kIdsInvalidName = 62404, kIdsOverwrite = 62405, kIdsDeleteQuestion = 62406, kIdsSaveChanges = 62407,
  kIdsNotCurrentLibrary = 62408, kIdsWriting = 62409, kIdsDeleting = 62410, kIdsCopyFilter = 62411,
  kIdsCopyTitle = 62412, kIdsDeleteTitle = 62413, kIdsOpenTitle = 62414, kIdsStatusFormat = 62415,
  kIdsLibraryWord = 62416, kIdsSaveFilter = 85, kIdsOpenFilter = 228, kIdsOpenReport = 229,
  kIdsOpenTemplate = 1108, kIdsUntitled = 120, kIdsNone = 48, kIdsNotAvailable = 1119, kIdsSaveCaption = 231
};
constexpr UINT kHelpOpen = 1031, kHelpSave = 1032, kHelpCopyName = 1067, kHelpSwitch = 1055;

// Fills string resource id with up to two text arguments; b defaults to empty, so one-argument
// messages still pass a valid string.
std::string Format(UINT id, const std::string& a, const std::string& b = std::string()) {
  return FormatDocString(id, a.c_str(), b.c_str());
}

// Answers the MessageBox button id (IDYES, IDNO, IDCANCEL); the caption comes from resource
// captionId.
int Ask(HWND owner, const std::string& text, UINT captionId, UINT type) {
  return MessageBoxA(owner, text.c_str(), GetResString(captionId, 0), type);
}

// A null owner falls back to the document's owner window; CreateReportLibrary relies on this by
// passing nullptr.
void Error(CKmDoc& doc, HWND owner, const std::string& text) {
  MessageBoxA(owner != nullptr ? owner : doc.GetOwnerWindow(), text.c_str(), doc.GetAppCaption(), MB_OK | MB_ICONSTOP);
}

// Puts the library word and the library's file name, through the kIdsStatusFormat pattern, on the
// status bar.
void ShowLibraryStatus(CKmDoc& doc, const std::string& library) {
  doc.SetStatusText(Format(kIdsStatusFormat, GetResString(kIdsLibraryWord, 0), GetDisplayFileName(library.c_str())).c_str());
}

// What one library dialog holds while it runs.
struct LibraryDialog {
  CKmDoc* doc = nullptr;
  LibraryFile* engine = nullptr;
  std::string library;           // the library shown
  // Control block of the library listed in box 200, opened by FillLibraryList; null once
  // CloseLibrary ran.
  LibFileControlBlock* open = nullptr;
  // Head of the member list this dialog owns; it is released only by FreeLibMemberList in
  // FreeLists.
  LibMember* list = nullptr;
  // Pointers into list in the order shown in box 200, so box index i is sorted[i]; these pointers
  // die with list.
  std::vector<LibMember*> sorted;
  BOOL older = FALSE;
  // true in the Save dialog, whose box 200 is a combo box, and false in the Open dialog's list
  // box.
  bool combo = false;
  // The selected member's stored data source is not installed; OK then uses the stored name rather
  // than the box text.
  bool sourceUnavailable = false;
  // Set once the Open dialog switched libraries; ProposedName then returns the report name
  // unchanged.
  bool fromLibrary = false;
  // The Open dialog ended with 2 because a report file, not a library, was chosen.
  bool reportFileChosen = false;
  std::vector<std::string> sources;  // the installed data sources
  // DREPCOPYNAME
  std::string copyDestination;
  std::string copySource;
};

// Reads back the LibraryDialog whose address WM_INITDIALOG stored in DWLP_USER.
LibraryDialog* State(HWND d) { return reinterpret_cast<LibraryDialog*>(GetWindowLongPtrA(d, DWLP_USER)); }

// sorted is cleared first because it holds pointers into list, which is freed next.
void FreeLists(LibraryDialog& s) {
  s.sorted.clear();
  FreeLibMemberList(s.list);
  s.list = nullptr;
}

// Resets open to null, so a second call does nothing.
void CloseLibrary(LibraryDialog& s) {
  if (s.open != nullptr) s.engine->LibFileClose(s.open);
  s.open = nullptr;
}

// Texts longer than 299 bytes come back cut short.
std::string ItemText(HWND d, int id) {
  char text[300] = {};
  GetDlgItemTextA(d, id, text, sizeof text);
  return text;
}

LRESULT Selection(HWND d, const LibraryDialog& s) {
  return SendDlgItemMessageA(d, 200, s.combo ? UINT{CB_GETCURSEL} : UINT{LB_GETCURSEL}, 0, 0);
}

// Maps box 200's selection back to its member; no selection (-1) or an index past sorted gives
// nullptr.
LibMember* Selected(HWND d, const LibraryDialog& s) {
  const LRESULT i = Selection(d, s);
  return i >= 0 && static_cast<size_t>(i) < s.sorted.size() ? s.sorted[static_cast<size_t>(i)] : nullptr;
}

// Lists the library's members, sorted by name, into box 200; the library
// stays open. false after ending the dialog with a message.
bool FillLibraryList(HWND d, LibraryDialog& s, const std::string& path) {
  // Whatever was listed before is released first, so relisting the same path after a save or
  // delete starts clean.
  FreeLists(s);
  CloseLibrary(s);
  s.doc->SetWaitCursor(1);
  std::string p = path;
  // OpenReportLibrary empties p when the open failed, after its own message, and when the file is
  // the wrong kind. Either way the "invalid library" message follows; a missing engine leaves p
  // set and ends quietly.
  if (!OpenReportLibrary(*s.doc, d, &p, &s.open, kLibOpenRead, &s.older)) {
    s.doc->SetWaitCursor(0);
    if (p.empty()) Error(*s.doc, d, GetResString(kIdsInvalidLibrary, 0));
    // Ending the dialog here, even from WM_INITDIALOG, closes it once the procedure returns;
    // callers return TRUE at once.
    EndDialog(d, 0);
    return false;
  }
  s.list = s.engine->LibListMembers(s.open);
  // A null list without an error is an empty library: the box is cleared and nothing is added.
  if (s.list == nullptr && s.engine->LibLastError() != 0) {
    const std::string text = s.engine->LibErrorText();
    CloseLibrary(s);
    s.doc->SetWaitCursor(0);
    Error(*s.doc, d, text);
    EndDialog(d, 0);
    return false;
  }
  // Each member's last-saved date, user and comments.
  if (s.list != nullptr && ReadLibraryReportInfo(s.engine, s.open, s.list) != 0) {
    const std::string text = s.engine->LibErrorText();
    FreeLists(s);
    CloseLibrary(s);
    s.doc->SetWaitCursor(0);
    Error(*s.doc, d, text);
    EndDialog(d, 0);
    return false;
  }
  for (LibMember* m = s.list; m != nullptr; m = m->next) {
    // Each member's data source name is read from its first record and cut to fit the fixed
    // dataSource field.
    const std::string source = ReadMemberDataSourceName(*s.engine, s.open, m->firstRecord);
    CopyBounded(m->dataSource, sizeof m->dataSource, source.c_str());
    s.sorted.push_back(m);
  }
  // Case-insensitive and stable: "beta", "Alpha" becomes "Alpha", "beta", and names equal apart
  // from case keep library order.
  std::stable_sort(s.sorted.begin(), s.sorted.end(),
                   [](const LibMember* a, const LibMember* b) { return strcasecmp(a->name, b->name) < 0; });
  SendDlgItemMessageA(d, 200, s.combo ? UINT{CB_RESETCONTENT} : UINT{LB_RESETCONTENT}, 0, 0);
  // Names come as program text, older libraries' DOS names included.
  for (LibMember* m : s.sorted) {
    // Box indexes match sorted only while box 200 keeps the order strings are added in.
    SendDlgItemMessageA(d, 200, s.combo ? UINT{CB_ADDSTRING} : UINT{LB_ADDSTRING}, 0, reinterpret_cast<LPARAM>(m->name));
  }
  // Only the Open list gets its first entry selected; the Save combo's edit is left for the
  // proposed name.
  if (!s.combo && !s.sorted.empty()) SendDlgItemMessageA(d, 200, LB_SETCURSEL, 0, 0);
  SetDlgItemTextA(d, 201, GetDisplayFileName(path.c_str()).c_str());
  s.library = path;
  s.doc->SetWaitCursor(0);
  return true;
}

// The name typed into box 200 (at most 30 characters, trailing blanks
// dropped); false after "Invalid report name" for an empty one.
bool TakeMemberName(HWND d, LibraryDialog& s, std::string* name) {
  // ByteOffset turns 30 characters into a byte count so UTF-8 text is cut on a character boundary;
  // then "Sales   " becomes "Sales".
  const std::string typed = ItemText(d, 200);
  *name = typed.substr(0, utf8::ByteOffset(typed, kMemberNameLimit));
  while (!name->empty() && name->back() == ' ') name->pop_back();
  if (!name->empty()) return true;
  Error(*s.doc, d, GetResString(kIdsInvalidName, 0));
  SetFocus(GetDlgItem(d, 200));
  return false;
}

void ShowMemberInfo(HWND d, LibraryDialog& s) {
  LibMember* m = Selected(d, s);
  // The status bar shows the member's comments, else its name, or the report name when nothing is
  // selected.
  s.doc->SetStatusText(m == nullptr ? s.doc->m_szReportName : m->comments != nullptr ? m->comments : m->name);
  SetDlgItemTextA(d, 208, "");
  SetDlgItemTextA(d, 209, "");
  if (m != nullptr && m->reportInfo != nullptr && !s.combo) {
    const BYTE* info = m->reportInfo;
    DateParts date;
    // The header holds a little-endian year in bytes 0-3, month and day in 4 and 5, and hours,
    // minutes and seconds in 7-9.
    date.year = static_cast<int32_t>(info[0] | (info[1] << 8) | (info[2] << 16) | (static_cast<uint32_t>(info[3]) << 24));
    date.month = info[4];
    date.day = info[5];
    TimeParts time;
    time.hours = info[7];
    time.minutes = info[8];
    time.seconds = info[9];
    // The header's text is the platform the member was written on, not who
    // wrote it: a member that names no user shows none.
    const char* user = reinterpret_cast<const char*>(info + 10);
    // Comparing 8 bytes includes the terminator, so only exactly "Windows" is blanked; "Windows
    // NT" would still show.
    FillFileDateTime(date, time, std::strncmp(user, "Windows", 8) == 0 ? "" : user, d, 208, 209, nullptr);
  }
  // The Save dialog, the always-same-data-source setting and an empty selection leave box 206
  // alone.
  if (s.combo || s.doc->m_settings.readReportAlwaysUseSameDS || m == nullptr) return;
  HWND box = GetDlgItem(d, 206);
  if (box == nullptr) return;
  // Only one entry the dialog added itself at a time.
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  for (const std::string& n : s.sources) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  s.sourceUnavailable = false;
  std::string stored = m->dataSource;
  if (stored.empty()) stored = GetResString(kIdsNone, 0);
  // The search starts from the top (-1) and ignores case, so a stored "sales" matches the
  // installed "Sales".
  LRESULT at = SendMessageA(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(stored.c_str()));
  if (at == CB_ERR) {
    const bool none = stored == GetResString(kIdsNone, 0);
    // For example, stored "Sales" not installed adds "Sales" plus the not-available text and
    // selects it. sourceUnavailable then makes OK use "Sales" from the member.
    const std::string shown = none ? stored : stored + GetResString(kIdsNotAvailable, 0);
    at = SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    s.sourceUnavailable = !none;
  }
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// OK, Delete (203) and Copy (205) are enabled only while the listed library has members.
void EnableMemberButtons(HWND d, const LibraryDialog& s) {
  const BOOL any = s.sorted.empty() ? FALSE : TRUE;
  EnableWindow(GetDlgItem(d, IDOK), any);
  EnableWindow(GetDlgItem(d, 203), any);
  EnableWindow(GetDlgItem(d, 205), any);
}

// Open File / Open Library: another library (1), a report file (-1), or a failure (0).
int SwitchLibrary(HWND d, LibraryDialog& s, bool saving) {
  CKmDoc& doc = *s.doc;
  doc.SetStatusText(doc.m_szReportName);
  const bool tmpl = doc.m_bTemplateMode != FALSE;
  // Cancelling the file dialog answers 1 and leaves the current library listed; template mode
  // filters on QN6 instead of KMW.
  if (!RunOpenFileDialog(doc, d, nullptr, GetLibDirSlash(doc).c_str(), saving ? kIdsSaveFilter : kIdsOpenFilter,
                         tmpl ? "QN6" : "KMW", tmpl ? kIdsOpenTemplate : kIdsOpenReport, kHelpSwitch))
    return 1;
  const std::string chosen = doc.m_files.chosenPath;
  // Picking the library already shown, compared without case, keeps the current list.
  if (strcasecmp(chosen.c_str(), s.library.c_str()) == 0) return 1;
  // When saving, a library that cannot be opened for writing, such as an older one, is refused
  // before the current list is dropped.
  if (saving && !TestReportLibrary(doc, d, chosen.c_str(), kLibOpenWrite)) return 0;
  CloseLibrary(s);
  FreeLists(s);
  SendDlgItemMessageA(d, 200, s.combo ? UINT{CB_RESETCONTENT} : UINT{LB_RESETCONTENT}, 0, 0);
  // A compound file is a report file, not a library: its path is recorded and -1 returned with box
  // 200 left empty.
  if (IsCompoundFile(chosen.c_str())) {
    CopyBounded(doc.m_files.currentFile, sizeof doc.m_files.currentFile, chosen.c_str());
    return -1;
  }
  // A failure here has already ended the dialog with 0.
  if (!FillLibraryList(d, s, chosen)) return 0;
  CopyBounded(doc.m_files.currentFile, sizeof doc.m_files.currentFile, chosen.c_str());
  SetFocus(GetDlgItem(d, 200));
  return 1;
}

// Asks to save a changed report before another library is listed; false on Cancel.
bool AskSaveBeforeSwitch(HWND d, LibraryDialog& s) {
  CKmDoc& doc = *s.doc;
  // Nothing is asked when the report is unchanged or no report is open.
  if (!doc.IsModified() || !doc.m_bReportOpen) return true;
  ShowLibraryStatus(doc, s.library);
  const int answer = Ask(d, Format(kIdsSaveChanges, doc.m_szReportName[0] ? doc.m_szReportName : GetResString(kIdsUntitled, 0)),
                         kIdsOpenTitle, MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer == IDNO) return true;
  // The library is closed and freed before SaveCurrentReport and listed again after it, so the
  // list shows the file as saved.
  CloseLibrary(s);
  FreeLists(s);
  const BOOL saved = SaveCurrentReport(doc, FALSE);
  FillLibraryList(d, s, s.library);
  // Yes with a failed save answers false, so the library is not switched.
  return saved != FALSE;
}

void DeleteLibraryReport(HWND d, LibraryDialog& s) {
  LibMember* m = Selected(d, s);
  if (m == nullptr) return;
  // The name is copied because FreeLists below frees the member it came from.
  const std::string name = m->name;
  if (Ask(d, Format(kIdsDeleteQuestion, name), kIdsDeleteTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  CKmDoc& doc = *s.doc;
  doc.SetWaitCursor(1);
  // The read handle is closed before the library is opened again in delete mode.
  CloseLibrary(s);
  FreeLists(s);
  std::string path = s.library;
  LibFileControlBlock* lib = nullptr;
  BOOL older = FALSE;
  if (OpenReportLibrary(doc, d, &path, &lib, kLibOpenDelete, &older)) {
    LibMember* entry = s.engine->LibFindMember(lib, name.c_str());
    // A missing entry and a failed delete both report the engine's last error text.
    if (entry == nullptr || s.engine->LibDeleteMember(lib, entry) != 0) {
      Error(doc, d, Format(kIdsDeleting, s.engine->LibErrorText()));
    } else if (doc.m_bReportOpen && strcasecmp(doc.m_szReportName, name.c_str()) == 0) {
      // Its stored copy is gone: the report is only in the document now.
      doc.SetModifiedFlag(TRUE);
    }
    FreeLibMemberList(entry);
    s.engine->LibFileClose(lib);
  }
  doc.SetWaitCursor(0);
  // The library is relisted even when the delete failed or the library would not open, which also
  // restores s.open.
  FillLibraryList(d, s, s.library);
  SetFocus(GetDlgItem(d, 200));
}

// Asks the name under which the selected member goes into copyDestination, starting from its
// current name.
INT_PTR CopyReportNameDlgProc(HWND d, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(d, DWLP_USER, lParam);
      LibraryDialog& s = *State(d);
      SendDlgItemMessageA(d, 200, EM_LIMITTEXT, kMemberNameLimit, 0);
      SetDlgItemTextA(d, 200, s.copySource.c_str());
      SetDlgItemTextA(d, 201, GetDisplayFileName(s.library.c_str()).c_str());
      SetDlgItemTextA(d, 202, GetDisplayFileName(s.copyDestination.c_str()).c_str());
      s.doc->CenterDialogOnOwner(d);
      return TRUE;
    }
    case WM_COMMAND: {
      LibraryDialog& s = *State(d);
      switch (LOWORD(wParam)) {
        case IDOK: {
          std::string name;
          if (!TakeMemberName(d, s, &name)) return TRUE;
          // s.open is the Open dialog's still-open library. CopyLibraryReport shows its own
          // errors, and the dialog ends with 1 whatever it returns.
          CopyLibraryReport(*s.doc, s.open, s.copyDestination.c_str(), s.copySource.c_str(), name.c_str());
          EndDialog(d, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(d, 0);
          return TRUE;
        case 300:
          s.doc->ShowDialogHelp(d, kHelpCopyName);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

void CopyReportToLibrary(HWND d, LibraryDialog& s) {
  LibMember* m = Selected(d, s);
  if (m == nullptr) return;
  CKmDoc& doc = *s.doc;
  // A template library offers QN6 files as destinations, any other QB6.
  const bool tmpl = EndsWithTemplateLibraryExt(s.library.c_str()) != FALSE;
  for (;;) {
    if (!RunOpenFileDialog(doc, d, nullptr, GetLibDirSlash(doc).c_str(), kIdsCopyFilter, tmpl ? "QN6" : "QB6",
                           kIdsCopyTitle, 1066))
      return;
    const std::string destination = doc.m_files.chosenPath;
    // Sameness is checked by text and by resolved full path, so a relative path naming the listed
    // library is also refused.
    if (strcasecmp(destination.c_str(), s.library.c_str()) == 0 ||
        NativePath(FullPathOfExisting(destination)) == NativePath(FullPathOfExisting(s.library))) {
      ShowLibraryStatus(doc, destination);
      Error(doc, d, GetResString(kIdsNotCurrentLibrary, 0));
      doc.SetStatusText("");
      // The file dialog opens again until a different library or Cancel is chosen.
      continue;
    }
    // TestReportLibrary has shown its own message; the user picks again.
    if (!TestReportLibrary(doc, d, destination.c_str(), kLibOpenWrite)) continue;
    s.copyDestination = destination;
    s.copySource = m->name;
    DialogBoxParamA(nullptr, "DREPCOPYNAME", d, CopyReportNameDlgProc, reinterpret_cast<LPARAM>(&s));
    return;
  }
}

INT_PTR LibraryOpenDlgProc(HWND d, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(d, DWLP_USER, lParam);
      LibraryDialog& s = *State(d);
      // A failed listing has already ended the dialog.
      if (!FillLibraryList(d, s, s.library)) return TRUE;
      EnableMemberButtons(d, s);
      // Preselects the open report's member when this library holds one of that name.
      const LRESULT at = SendDlgItemMessageA(d, 200, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(s.doc->m_szReportName));
      if (at != LB_ERR) SendDlgItemMessageA(d, 200, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
      if (!s.doc->m_settings.readReportAlwaysUseSameDS) {
        DataAccess* data = GetDataAccess(s.doc->m_pModel);
        // Installed data sources are collected once per dialog run; ShowMemberInfo refills box 206
        // from them.
        if (data->InitDatabaseLibrary())
          while (const char* n = data->NextDataSourceName()) s.sources.push_back(n);
        SendDlgItemMessageA(d, 206, CB_LIMITTEXT, 32, 0);
      } else {
        // No Data Source box: each member is read over its own.
        ShowWindow(GetDlgItem(d, 206), SW_HIDE);
        ShowWindow(GetDlgItem(d, 207), SW_HIDE);
      }
      ShowMemberInfo(d, s);
      s.doc->CenterDialogOnOwner(d);
      return TRUE;
    }
    case WM_COMMAND: {
      LibraryDialog& s = *State(d);
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      switch (id) {
        case 200:
          if (code == LBN_SELCHANGE) ShowMemberInfo(d, s);
          // A double-click acts as OK.
          if (code == LBN_DBLCLK) SendMessageA(d, WM_COMMAND, IDOK, 0);
          return TRUE;
        case 206:
          // Choosing an entry by hand means the box text is used again.
          if (code == CBN_SELCHANGE) s.sourceUnavailable = false;
          return TRUE;
        case IDOK: {
          LibMember* m = Selected(d, s);
          if (m == nullptr) return TRUE;
          std::string source;
          if (s.doc->m_settings.readReportAlwaysUseSameDS || s.sourceUnavailable) {
            source = m->dataSource;
          } else {
            // The box text is cut to 31 bytes, and the "none" entry becomes empty, which lets
            // SetReportDataSource pick one itself.
            source = ItemText(d, 206).substr(0, 31);
            if (source == GetResString(kIdsNone, 0)) source.clear();
          }
          s.doc->SetWaitCursor(1);
          const BOOL ok = SetReportDataSource(*s.doc, source.c_str());
          s.doc->SetWaitCursor(0);
          // A data source that cannot be set keeps the dialog open.
          if (!ok) return TRUE;
          s.doc->RefreshDataSourceTitle();
          CopyBounded(s.doc->m_szReportName2, sizeof s.doc->m_szReportName2, m->name);
          // The member's first record is handed back as its entry together with its name in
          // m_szReportName2.
          s.doc->m_nLibEntry2 = static_cast<int>(m->firstRecord);
          // The reader opens the library again by its path.
          CloseLibrary(s);
          FreeLists(s);
          EndDialog(d, 1);
          return TRUE;
        }
        case IDCANCEL:
          // -1 marks that no member was chosen.
          s.doc->m_nLibEntry2 = -1;
          CloseLibrary(s);
          FreeLists(s);
          EndDialog(d, 0);
          return TRUE;
        case 202: {
          if (!AskSaveBeforeSwitch(d, s)) return TRUE;
          const int r = SwitchLibrary(d, s, false);
          // A report file ends the dialog with 2; reportFileChosen lets RunLibraryDialog pass that
          // 2 on.
          if (r == -1) {
            s.reportFileChosen = true;
            EndDialog(d, 2);
            return TRUE;
          }
          s.fromLibrary = true;
          EnableMemberButtons(d, s);
          SetFocus(GetDlgItem(d, 200));
          ShowMemberInfo(d, s);
          return TRUE;
        }
        case 203:
          DeleteLibraryReport(d, s);
          EnableMemberButtons(d, s);
          ShowMemberInfo(d, s);
          return TRUE;
        case 205:
          CopyReportToLibrary(d, s);
          SetFocus(GetDlgItem(d, 200));
          ShowMemberInfo(d, s);
          return TRUE;
        case 300:
          s.doc->ShowDialogHelp(d, kHelpOpen);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

// The name the Save As dialog proposes: the report's name, or its file's
// title without ".KMW", or "Untitled".
std::string ProposedName(const LibraryDialog& s) {
  const CKmDoc& doc = *s.doc;
  // Names from a library are used as they stand; only a report read from a file has its extension
  // dropped.
  if (s.fromLibrary || doc.m_bLibraryMode) return doc.m_szReportName;
  if (doc.m_szReportName[0] == 0) return GetResString(kIdsUntitled, 0);
  std::string name = GetDisplayFileName(doc.m_szReportName);
  // For example, "Sales.KMW" or "Sales.kmw" becomes "Sales"; a bare ".KMW" (size 4) stays as it
  // is.
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".KMW") == 0) name.resize(name.size() - 4);
  return name;
}

INT_PTR LibrarySaveDlgProc(HWND d, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(d, DWLP_USER, lParam);
      LibraryDialog& s = *State(d);
      s.doc->CenterDialogOnOwner(d);
      SendDlgItemMessageA(d, 200, CB_LIMITTEXT, kMemberNameLimit, 0);
      if (!FillLibraryList(d, s, s.library)) return TRUE;
      SetDlgItemTextA(d, 200, ProposedName(s).c_str());
      return TRUE;
    }
    case WM_COMMAND: {
      LibraryDialog& s = *State(d);
      switch (LOWORD(wParam)) {
        case 200:
          if (HIWORD(wParam) == CBN_SELCHANGE) ShowMemberInfo(d, s);
          return TRUE;
        case IDOK: {
          std::string name;
          if (!TakeMemberName(d, s, &name)) return TRUE;
          // Each member whose name matches asks its own question; No or Cancel keeps the dialog
          // open with focus on the name.
          for (LibMember* m : s.sorted) {
            if (!LibNamesEqual(m->name, name.c_str())) continue;
            if (Ask(d, Format(kIdsOverwrite, m->name), kIdsSaveCaption, MB_YESNOCANCEL | MB_ICONEXCLAMATION) != IDYES) {
              SetFocus(GetDlgItem(d, 200));
              return TRUE;
            }
          }
          // Only the name goes back; the caller writes the report under it.
          CopyBounded(s.doc->m_szReportName2, sizeof s.doc->m_szReportName2, name.c_str());
          CloseLibrary(s);
          FreeLists(s);
          EndDialog(d, 1);
          return TRUE;
        }
        case IDCANCEL:
          CloseLibrary(s);
          FreeLists(s);
          EndDialog(d, 0);
          return TRUE;
        case 202:
          // A new name is proposed only when the switch kept the dialog running.
          if (SwitchLibrary(d, s, true) == 1) SetDlgItemTextA(d, 200, ProposedName(s).c_str());
          SetFocus(GetDlgItem(d, 200));
          return TRUE;
        case 300:
          s.doc->ShowDialogHelp(d, kHelpSave);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

int RunLibraryDialog(CKmDoc& doc, const char* library, const char* templ, DLGPROC proc, bool combo, HWND owner) {
  LibraryDialog s;
  s.doc = &doc;
  s.engine = doc.LibraryEngine();
  s.library = library != nullptr ? library : "";
  s.combo = combo;
  // A missing engine or report tables answer 0 without any dialog.
  if (s.engine == nullptr || !doc.CreateReportTables()) return 0;
  INT_PTR r = DialogBoxParamA(nullptr, templ, owner, proc, reinterpret_cast<LPARAM>(&s));
  CloseLibrary(s);
  FreeLists(s);
  // -1 means the dialog could not be created.
  if (r == -1) MessageBoxA(owner, GetResString(62417, 0), doc.GetAppCaption(), MB_OK | MB_ICONSTOP);
  // 2 counts only when a report file was chosen; otherwise it becomes 0.
  if (r == 2 && !s.reportFileChosen) r = 0;
  return r < 0 ? 0 : static_cast<int>(r);
}

}  // namespace

// Answers 1 with *out open, or 0 with *out null; *path is emptied when the open failed or the kind
// was refused.
int OpenReportLibrary(CKmDoc& doc, HWND owner, std::string* path, LibFileControlBlock** out, int mode, BOOL* older) {
  *out = nullptr;
  if (path->empty()) return 0;
  LibraryFile* engine = doc.LibraryEngine();
  if (engine == nullptr) return 0;
  const UINT access = mode == kLibOpenRead ? lib_of::Read : lib_of::ReadWrite;
  WORD kind = kKindReport;
  // kind goes in as 8 and is compared afterward with the kind the engine found; others may read
  // but not write meanwhile.
  LibFileControlBlock* lib = engine->LibFileOpen(path->c_str(), lib_of::ShareDenyWrite, access, &kind, 512);
  if (lib == nullptr) {
    ShowLibraryStatus(doc, *path);
    const UINT id = engine->LibLastError() == kLibErrCannotOpen ? kIdsCannotOpenLibrary : kIdsErrorOpening;
    Error(doc, owner, Format(id, GetDisplayFileName(path->c_str())));
    path->clear();
    return 0;
  }
  const BOOL isOlder = kind == kKindOlder ? TRUE : FALSE;
  if (older != nullptr) *older = isOlder;
  // The older flag is recorded even when the library is refused below.
  if (doc.m_pRepIO != nullptr) doc.m_pRepIO->m_bOlderLibrary = isOlder;
  // For example, an older library (2) opened for reading is accepted; opened for writing it is
  // closed, path emptied and 0 returned.
  if (kind == kKindReport || (kind == kKindOlder && mode != kLibOpenWrite)) {
    *out = lib;
    return 1;
  }
  engine->LibFileClose(lib);
  path->clear();
  return 0;
}

BOOL TestReportLibrary(CKmDoc& doc, HWND owner, const char* path, int mode) {
  std::string p = path != nullptr ? path : "";
  LibFileControlBlock* lib = nullptr;
  BOOL older = FALSE;
  if (!OpenReportLibrary(doc, owner, &p, &lib, mode, &older)) {
    // An emptied path means an open error or a wrong kind, so the "invalid library" message
    // follows.
    if (p.empty()) Error(doc, owner, GetResString(kIdsInvalidLibrary, 0));
    return FALSE;
  }
  doc.LibraryEngine()->LibFileClose(lib);
  return TRUE;
}

int ChooseLibraryMember(CKmDoc& doc, const char* library) {
  // Answers 0, 1 for a chosen member, or 2 for a chosen report file.
  return RunLibraryDialog(doc, library, "DREPREAD", LibraryOpenDlgProc, false, doc.GetOwnerWindow());
}

int ChooseSaveMember(CKmDoc& doc, const char* library) {
  HWND owner = doc.m_pMainFrame != nullptr ? doc.m_pMainFrame->m_hWnd : doc.GetOwnerWindow();
  // Only OK counts; every other outcome answers 0.
  return RunLibraryDialog(doc, library, "DREPSAVE", LibrarySaveDlgProc, true, owner) == 1 ? 1 : 0;
}

BOOL CopyLibraryReport(CKmDoc& doc, LibFileControlBlock* source, const char* destination, const char* sourceName,
                       const char* destinationName) {
  LibraryFile* engine = doc.LibraryEngine();
  if (engine == nullptr || source == nullptr) return FALSE;
  doc.SetWaitCursor(1);
  // Restores the normal cursor on every return below.
  struct Cursor {
    CKmDoc& doc;
    ~Cursor() { doc.SetWaitCursor(0); }
  } cursor{doc};
  HWND owner = GetActiveWindow();
  LibMember* from = engine->LibFindMember(source, sourceName);
  if (from == nullptr) {
    Error(doc, owner, Format(kIdsWriting, engine->LibErrorText()));
    return FALSE;
  }
  const DWORD first = from->firstRecord;
  FreeLibMemberList(from);
  // Only a report is copied: its first record is the report's header.
  BYTE head[4] = {};
  engine->LibRewind(source, first);
  // A header whose first little-endian 16-bit word is not 1, or a failed read, answers FALSE with
  // no message.
  if (engine->LibRead(source, 4, head) != 0 || (head[0] | (head[1] << 8)) != 1) return FALSE;

  std::string path = destination;
  LibFileControlBlock* lib = nullptr;
  BOOL older = FALSE;
  if (!OpenReportLibrary(doc, owner, &path, &lib, kLibOpenWrite, &older)) return FALSE;
  BOOL ok = FALSE;
  // Null here with error 514 means a new member; with any other error, a failure.
  LibMember* existing = engine->LibFindMember(lib, destinationName);
  // Each failure breaks out so the member and the library are still released below.
  do {
    if (existing != nullptr) {
      if (Ask(owner, Format(kIdsOverwrite, destinationName), kIdsCopyTitle, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) break;
    } else if (engine->LibLastError() != kLibErrNoSuchName) {
      Error(doc, owner, Format(kIdsWriting, engine->LibErrorText()));
      break;
    }
    // The copy is whole before the directory names it.
    const DWORD copied = engine->LibCopyChain(source, first, lib);
    if (copied == 0) {
      Error(doc, owner, Format(kIdsWriting, engine->LibErrorText()));
      break;
    }
    // Overwriting points the existing entry at the new chain before freeing the old one, so the
    // name never names a freed chain.
    if (existing != nullptr) {
      const DWORD old = existing->firstRecord;
      existing->firstRecord = copied;
      if (engine->LibSetMemberStart(lib, existing) != 0 || engine->LibFreeChain(lib, old) != 0) {
        Error(doc, owner, Format(kIdsWriting, engine->LibErrorText()));
        break;
      }
    } else {
      LibMember* entry = NewLibMember(destinationName, copied);
      if (entry == nullptr || engine->LibAddMember(lib, entry) != 0) {
        Error(doc, owner, Format(kIdsWriting, engine->LibErrorText()));
        // The copied chain is freed when the new entry cannot be added, so no chain stays without
        // a name.
        engine->LibFreeChain(lib, copied);
        FreeLibMemberList(entry);
        break;
      }
      FreeLibMemberList(entry);
    }
    ok = TRUE;
  } while (false);
  FreeLibMemberList(existing);
  // A failed close turns even a finished copy into FALSE.
  if (engine->LibFileClose(lib) != 0) ok = FALSE;
  return ok;
}

// A named source is selected or connected; an empty name or "none" lets the data layer or the
// document choose one. FALSE when none can be set.
BOOL SetReportDataSource(CKmDoc& doc, const char* name) {
  if (!doc.CreateReportTables()) return FALSE;
  DataAccess* data = GetDataAccess(doc.m_pModel);
  const std::string none = GetResString(kIdsNone, 0);
  std::string chosen = name != nullptr ? name : "";
  if (!chosen.empty() && chosen != none) {
    // A source already connected is only selected.
    if (data->IsConnected(chosen.c_str())) {
      data->SelectDataSource(chosen.c_str());
    } else if (!data->CheckDataSourceExists(chosen.c_str(), nullptr, nullptr) ||
               data->ConnectDataSource(chosen.c_str(), true, true, nullptr) != 1) {
      return FALSE;
    }
  } else if (data->ConnectDataSource("", false, false, nullptr) > 0) {
    chosen = data->Current() != nullptr ? data->Current()->name : "";
  } else {
    if (!doc.EnsureDataSource(FALSE, FALSE, FALSE) || data->Current() == nullptr) return FALSE;
    chosen = data->Current()->name;
  }
  // The chosen name is stored with the report reader, cut to its field's size.
  if (doc.m_pRepIO != nullptr) CopyBounded(doc.m_pRepIO->m_szDataSource, sizeof doc.m_pRepIO->m_szDataSource, chosen.c_str());
  data->SelectDataSource(chosen.c_str());
  return TRUE;
}

BOOL CreateReportLibrary(CKmDoc& doc, const char* path) {
  LibraryFile* engine = doc.LibraryEngine();
  if (engine == nullptr) return FALSE;
  char made[MAX_PATH + 8] = {};
  LibFileControlBlock* lib = engine->LibFileCreate(path, lib_of::ReadWrite, made, kKindReport, 512);
  if (lib == nullptr) {
    Error(doc, nullptr, Format(kIdsCannotOpenLibrary, GetDisplayFileName(path)));
    return FALSE;
  }
  // The new library is only created here; a failed close answers FALSE.
  return engine->LibFileClose(lib) == 0 ? TRUE : FALSE;
}
