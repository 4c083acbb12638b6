/*
 * Runs the File menu's commands through the program's own dialogs. InstallFileCommands builds one
 * Installed bundle holding an open-dialog object, a save-dialog object and a new-report-steps
 * object. It hands each to the document's setter only when no caller has set one, and records
 * which it placed, so RemoveFileCommands unsets just those before deleting the bundle. The
 * recent-file list is read at install and reached through the same bundle, so the recent entries
 * answer nothing before install. OfferStartChoice raises a flag on the installed steps around one
 * File New, and Send mails a freshly written copy of the report from a private temporary folder.
 */
#include "app/file_commands.h"

#include "app/app.h"
#include "app/document.h"
#include "app/file_checks.h"
#include "app/file_dialogs.h"
#include "app/library_dialogs.h"
#include "app/main_frame.h"
#include "app/open_report.h"
#include "app/recent_files.h"
#include "app/save_report.h"
#include "app/clip_image_save.h"
#include "app/start_dialog.h"
#include "foundation/command_table.h"
#include "foundation/heap_strings.h"
#include "foundation/settings.h"
#include "platform/win/profile.h"
#include "foundation/startup_hooks.h"
#include "foundation/text_helpers.h"
#include "platform/mail/mail.h"
#include "platform/ole/compound_file.h"
#include "platform/win/dialog.h"
#include "platform/win/wsprintf.h"
#include "platform/win/fileio.h"
#include "platform/win/menu.h"
#include "platform/win/message_box.h"
#include "platform/win/tempdir.h"
#include "platform/win/unattended.h"

#include <string>

namespace {

constexpr UINT kIdsOpenFilter = 228, kIdsOpenReport = 229, kIdsOpenTemplate = 1108, kIdsSaveFilter = 85,
               kIdsSaveAs = 237;
constexpr UINT kHelpFileName = 1055;
constexpr const char* kReportFileExtension = "kmw";
constexpr UINT kIdsSendFailed = 62420, kIdsNoMailer = 62421, kIdsSendWrite = 62422;

// In template mode the dialog starts with no file name, in the template folder, for QN6 files;
// otherwise it starts on the current report file, in the library folder, for KMW files.
class AppOpenDialogs : public ReportOpenDialogs {
 public:
  BOOL RunReportOpenDialog(CKmDoc& doc, BOOL* noOverrideOut) override {
    const bool tmpl = doc.m_bTemplateMode != FALSE;
    const std::string folder = tmpl ? GetTemplateDirSlash(doc) : GetLibDirSlash(doc);
    return ::RunReportOpenDialog(doc, doc.GetOwnerWindow(), tmpl ? "" : doc.m_files.currentFile, folder.c_str(),
                                 kIdsOpenFilter, tmpl ? "QN6" : "KMW", tmpl ? kIdsOpenTemplate : kIdsOpenReport,
                                 kHelpFileName, noOverrideOut);
  }
  int ChooseLibraryMember(CKmDoc& doc, const char* library) override {
    return ::ChooseLibraryMember(doc, library);
  }
};

class AppSaveDialogs : public SaveDialogs {
 public:
  explicit AppSaveDialogs(CKmApp& app) : app_(app) {}
  BOOL RunSaveAsDialog(CKmDoc& doc, const char* initial) override {
    // The main frame owns the dialog when it exists; before that, the document's owner window
    // does.
    HWND owner = doc.m_pMainFrame != nullptr ? doc.m_pMainFrame->m_hWnd : doc.GetOwnerWindow();
    // The folder of the report (or library) open, where the user works;
    // a report never saved starts in the library folder.
    std::string folder = FolderPart(doc.m_files.currentFile);
    if (folder.empty()) folder = GetLibDirSlash(doc);
    // A name typed without an extension gets the report file's, as the
    // program writes it everywhere else.
    return OpenLibraryDialog(doc, owner, initial, folder.c_str(), kIdsSaveFilter, kReportFileExtension, kIdsSaveAs);
  }
  int ChooseSaveMember(CKmDoc& doc, const char* library) override { return ::ChooseSaveMember(doc, library); }
  BOOL SaveClipboardPicture(CKmDoc& doc, PictureItem& picture) override {
    return SavePictureFromClipboard(doc, picture) ? TRUE : FALSE;
  }
  // An unattended run leaves the user's settings as they were.
  void AddRecentFile(CKmDoc& /*doc*/, const char* path) override {
    if (!IsUnattendedRun()) app_.AddToRecentFileList(path);
  }
  // Without a view or an open report there is no caret to move, so nothing is done.
  void RefreshCaretAndStatus(CKmDoc& doc) override {
    if (doc.m_pView != nullptr && doc.m_bReportOpen) doc.m_pView->UpdateCaretAndStatus(0);
  }

 private:
  CKmApp& app_;
};

// openAllowed is passed to each start dialog; it is FALSE except while OfferStartChoice holds it
// up.
class AppNewSteps : public NewReportSteps {
 public:
  int RunStartDialog(CKmDoc& doc) override { return ::RunStartDialog(doc, openAllowed); }
  BOOL openAllowed = FALSE;
};

// Everything InstallFileCommands creates, kept in g_installed while the setters may point into it.
// recent is the app's own list, held by reference and not owned. The own flags record which of the
// three this bundle put in place, so removal never unsets a caller's object.
struct Installed {
  explicit Installed(CKmApp& app) : save(app), recent(app.RecentFiles()) {}
  AppOpenDialogs open;
  AppSaveDialogs save;
  AppNewSteps steps;
  CKmRecentFileList& recent;
  bool ownOpen = false, ownSave = false, ownSteps = false;
};

// Null before InstallFileCommands and after RemoveFileCommands; each user checks it first.
Installed* g_installed = nullptr;


// The report as a report file at path, without changing the document.
bool WriteReportCopy(CKmDoc& doc, const std::string& path) {
  // The document is serialized into root, which starts from the document's root storage when it
  // has one and from a default storage otherwise. The modified flag is read first and restored
  // afterwards, so writing the copy leaves the document's unsaved state as it was.
  vt_ole::Storage root = doc.m_pRootStorage != nullptr ? *doc.m_pRootStorage : vt_ole::Storage{};
  const BOOL modified = doc.IsModified();
  // Both steps must succeed: a nonzero Serialize result or any storage error gives false.
  const bool ok = doc.Serialize(root, true) == 0 && vt_ole::WriteStorageFile(path, root) == vt_ole::StorageError::kNone;
  doc.SetModifiedFlag(modified);
  return ok;
}

// Carries the subject into the send dialog, and the typed address and subject back out.
struct SendAddress {
  std::string to, subject;
};

// The SendAddress pointer arrives as WM_INITDIALOG's lParam and is kept in DWLP_USER. Before that
// message a is null, and only WM_COMMAND uses it afterwards.
INT_PTR SendDlgProc(HWND d, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* a = reinterpret_cast<SendAddress*>(GetWindowLongPtrA(d, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(d, DWLP_USER, lParam);
      a = reinterpret_cast<SendAddress*>(lParam);
      SetDlgItemTextA(d, 201, a->subject.c_str());
      if (GetActiveKmDoc() != nullptr) GetActiveKmDoc()->CenterDialogOnOwner(d);
      SetFocus(GetDlgItem(d, 200));
      // FALSE because focus has been put on the address box by hand.
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        char text[300] = {};
        // Both boxes are read through one 300-byte buffer, so longer text is cut to 299
        // characters.
        GetDlgItemTextA(d, 200, text, sizeof text);
        a->to = text;
        GetDlgItemTextA(d, 201, text, sizeof text);
        a->subject = text;
        // Without an address sendmail has nobody to send to.
        if (a->to.find_first_not_of(' ') == std::string::npos) {
          // The dialog stays open with focus back on the address box, so OK with only spaces does
          // nothing.
          SetFocus(GetDlgItem(d, 200));
          return TRUE;
        }
        EndDialog(d, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(d, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// The recent entries use the half-open id range from kCmdRecentFile up to kCmdRecentFile plus
// kRecentFileCount.
bool IsRecentCommand(UINT id) { return id >= kCmdRecentFile && id < kCmdRecentFile + kRecentFileCount; }

void InstallFileCommands(CKmApp& app) {
  // A second install first tears down the first, so only one bundle exists at a time.
  RemoveFileCommands();
  g_installed = new Installed(app);
  g_installed->recent.ReadList();
  // Each of the three is taken only when nobody has set one, and its own flag records that this
  // bundle placed it.
  if (!ReportOpenDialogsSet()) {
    SetReportOpenDialogs(&g_installed->open);
    g_installed->ownOpen = true;
  }
  if (!SaveDialogsSet()) {
    SetSaveDialogs(&g_installed->save);
    g_installed->ownSave = true;
  }
  if (!NewReportStepsSet()) {
    SetNewReportSteps(&g_installed->steps);
    g_installed->ownSteps = true;
  }
}

void OfferStartChoice(CKmDoc& doc) {
  // openAllowed is up only for this one File New and is lowered after it, so other start dialogs
  // do not offer to open a report.
  if (g_installed != nullptr) g_installed->steps.openAllowed = TRUE;
  doc.DoFileNew(nullptr, 1, TRUE, FALSE);
  if (g_installed != nullptr) g_installed->steps.openAllowed = FALSE;
}

// Recent entries are off while text is typed in place, before install, or when their slot is
// empty. Close needs an open report and no typing in place. The answer -1 leaves every other
// command to the caller.
int FileCommandState(const CKmDoc* doc, UINT id, BOOL inPlaceEdit) {
  if (IsRecentCommand(id))
    return inPlaceEdit || g_installed == nullptr || g_installed->recent[static_cast<int>(id - kCmdRecentFile)].empty()
               ? 0
               : 1;
  if (id == kCmdClose) return doc != nullptr && doc->m_bReportOpen && !inPlaceEdit ? 1 : 0;
  return -1;
}

void RemoveFileCommands() {
  if (g_installed == nullptr) return;
  // Each setter is cleared only when this bundle placed it and it is still the one in use, so a
  // replacement set later stays.
  if (g_installed->ownOpen && &GetReportOpenDialogs() == &g_installed->open) SetReportOpenDialogs(nullptr);
  if (g_installed->ownSave && &GetSaveDialogs() == &g_installed->save) SetSaveDialogs(nullptr);
  if (g_installed->ownSteps && &GetNewReportSteps() == &g_installed->steps) SetNewReportSteps(nullptr);
  // Unsetting comes first, so no setter this bundle filled still points at it once it is freed.
  delete g_installed;
  g_installed = nullptr;
}

int FileNewPreference() {
  const int mode = static_cast<int>(GetPrivateProfileIntA("Preferences", "FileNew", 0, SettingsIniPath().c_str()));
  // Values outside 0 to kStartTemplate fall back to 0: for example, -1 or 9 read as 0.
  return mode >= 0 && mode <= kStartTemplate ? mode : 0;
}

void OnFileClose(CKmDoc& doc) {
  if (!doc.m_bReportOpen) return;
  // Close stops when the unsaved-changes step answers FALSE, and then leaves the report open.
  if (!GetReportOpenDialogs().SaveModified(doc)) return;
  doc.ClearReport(TRUE);
}

BOOL OpenRecentFile(CKmDoc& doc, int index) {
  // A bad index, or no install, answers FALSE without asking any question.
  if (g_installed == nullptr || index < 0 || index >= kRecentFileCount) return FALSE;
  const std::string path = g_installed->recent[index];
  // The empty-slot check comes before the save question, so an empty entry asks nothing.
  if (path.empty() || !GetReportOpenDialogs().SaveModified(doc)) return FALSE;
  FileInfo info;
  if (!GetFileInfoByPath(path, &info)) {
    // A file that has gone leaves the list, as the framework does.
    ShowDocMessage(doc, FormatDocString(61712, path.c_str()), MB_ICONEXCLAMATION);
    g_installed->recent.Remove(index);
    return FALSE;
  }
  // The path becomes the current file before the read and stays so even when the read fails.
  CopyBounded(doc.m_files.currentFile, sizeof doc.m_files.currentFile, path.c_str());
  // No dialog chose a data source: the report's own is connected while it is read.
  if (ReportFileIO* io = doc.FileIO()) io->SetConnectWhileReading(TRUE);
  if (!doc.ReadReport(path.c_str())) {
    if (!doc.m_bReportOpen) doc.m_nBandPaneWidth = 0;
    return FALSE;
  }
  // Views are refreshed with hint 0 only after a successful read.
  doc.UpdateViewsByHint(0, nullptr);
  return TRUE;
}

void OnFileSendMail(CKmDoc& doc) {
  if (!doc.m_bReportOpen) return;
  // The attachment takes the report file's display name when the path names a compound file.
  // Otherwise it takes the report's name in library mode, or else the same resource string the
  // title uses for an unnamed report, with .KMW added.
  std::string name = GetDisplayFileName(doc.GetPathName().c_str());
  if (name.empty() || !IsCompoundFile(doc.GetPathName().c_str())) {
    name = doc.m_szReportName[0] != 0 && doc.m_bLibraryMode ? doc.m_szReportName : GetResString(120, 0);
    name += ".KMW";
  }
  const std::string folder = PrivateTempDirectory();
  const std::string file = folder + name;
  // The mailed report is always written fresh from the document.
  if (folder.empty() || !WriteReportCopy(doc, file)) {
    ShowDocMessage(doc, GetResString(kIdsSendWrite, 0), MB_ICONEXCLAMATION);
    // Any partly written file is removed, and nothing is sent.
    DeleteFileA(file.c_str());
    return;
  }
  vt_mail::MailMessage m;
  m.subject = name;
  m.attachmentPath = file;
  m.attachmentName = name;
  std::string error;
  vt_mail::MailResult r = vt_mail::MailResult::kNoMailer;
  // A desktop mailer is tried first and needs no address. Failing that, sendmail needs the address
  // dialog. With neither, r stays kNoMailer and that message is shown.
  if (vt_mail::DesktopMailerAvailable()) {
    r = vt_mail::SendMail(m, &error);
  } else if (vt_mail::SendmailAvailable()) {
    SendAddress a{std::string(), name};
    // Cancel deletes the written copy and ends Send without a message.
    if (DialogBoxParamA(nullptr, "DSENDMAIL", doc.GetOwnerWindow(), SendDlgProc, reinterpret_cast<LPARAM>(&a)) != IDOK) {
      DeleteFileA(file.c_str());
      return;
    }
    m.to = a.to;
    m.subject = a.subject;
    r = vt_mail::SendMail(m, &error);
  }
  // The desktop's mail program may read the file after it returns: it stays
  // in the program's private folder, which goes when the program ends.
  if (r == vt_mail::MailResult::kNoMailer) ShowDocMessage(doc, GetResString(kIdsNoMailer, 0), MB_ICONEXCLAMATION);
  else if (r == vt_mail::MailResult::kFailed) ShowDocMessage(doc, FormatDocString(kIdsSendFailed, error.c_str()), MB_ICONEXCLAMATION);
}
