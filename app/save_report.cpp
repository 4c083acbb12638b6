/*
 * Saves the report either as a report file through OnSaveDocument or as a named member of a
 * library file through the file object's SaveToLibrary. Save and SaveAs choose by the target:
 * IsLibraryTarget tests for an existing non-empty regular file that is not a compound file, and
 * CanWriteLibrary probes that it opens exclusively for writing. Every question and dialog goes
 * through the SaveDialogs object, the built-in one unless another is installed. Clipboard pictures
 * are stored first; after a write the recent-file list, modified flag and title are updated.
 */
#include "app/save_report.h"

#include "app/document.h"
#include "app/file_checks.h"
#include "app/main_frame.h"
#include "app/open_report.h"
#include "app/library_dialogs.h"
#include "designer/paste_image.h"
#include "layout/layout_records.h"
#include "foundation/library_file.h"
#include "files/report_io.h"
#include "foundation/heap_strings.h"
#include "foundation/text_helpers.h"
#include "platform/win/fileio.h"
#include "platform/win/message_box.h"
#include "platform/win/resources.h"
#include "platform/win/wsprintf.h"

#include <string>

namespace {

// Used while no SaveDialogs is installed; SetSaveDialogs(nullptr) returns to it. An installed
// object is only pointed to.
SaveDialogs g_defaultDialogs;
SaveDialogs* g_dialogs = nullptr;

constexpr UINT kIdsFileFilter = 85;
constexpr UINT kIdsSaveCaption = 231;
constexpr UINT kIdsSaveAsTitle = 237;
constexpr UINT kIdsReplaceFile = 824;
constexpr UINT kIdsLibraryWithoutObjects = 825;
constexpr UINT kHelpLibraryQuestion = 1014;

// Turns the wait cursor off however the save ends.
class WaitCursor {
 public:
  explicit WaitCursor(CKmDoc& doc) : doc_(doc) { doc_.SetWaitCursor(1); }
  ~WaitCursor() { doc_.SetWaitCursor(0); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  CKmDoc& doc_;
};

// Callers go on with IDYES, show the dialog again on IDNO, and treat any other answer as cancel.
int AskSave(CKmDoc& doc, const std::string& text) {
  return MessageBoxA(doc.GetOwnerWindow(), text.c_str(), GetResString(kIdsSaveCaption, 0),
                     MB_YESNOCANCEL | MB_ICONEXCLAMATION);
}

bool FileExists(const char* path) {
  FileInfo info;
  return path != nullptr && *path != 0 && GetFileInfoByPath(NativePath(path), &info);
}

// A failed open leaves its file's name with the file object; nothing is
// written over that file until another report is loaded.
bool OpenFailedAt(CKmDoc& doc, const char* path) {
  // With no report open every path counts as failed, so nothing is written.
  if (!doc.m_bReportOpen) return true;
  if (doc.m_pRepIO == nullptr || !doc.m_pRepIO->OpenFailed()) return false;
  return NativePath(doc.m_pRepIO->FailedPath()) == NativePath(path);
}

void ClearSavedFlag(CKmDoc& doc) {
  if (doc.m_pRepIO != nullptr) doc.m_pRepIO->m_stream.saved = 0;
}

// Writes the report as member of library; TRUE on success (the writer has
// shown its own message otherwise).
BOOL WriteMember(CKmDoc& doc, const char* library, const char* member) {
  ReportFileIO* io = doc.FileIO();
  // No file object or no member name fails before the writer runs; only an answer of exactly 1
  // counts as written.
  if (io == nullptr || member == nullptr || *member == 0) return FALSE;
  return io->SaveToLibrary(doc, library, member) == 1;
}

}  // namespace

SaveDialogs& GetSaveDialogs() { return g_dialogs ? *g_dialogs : g_defaultDialogs; }
void SetSaveDialogs(SaveDialogs* dialogs) { g_dialogs = dialogs; }
bool SaveDialogsSet() { return g_dialogs != nullptr; }

bool IsLibraryTarget(const char* path) {
  if (path == nullptr || *path == 0) return false;
  std::string existing = ResolveExistingPath(NativePath(path));
  FileInfo info;
  // A missing, empty or compound file, or a folder, is not a library target and takes the
  // report-file route.
  return !existing.empty() && GetFileInfoByPath(existing, &info) && info.regular && info.size > 0 &&
         !IsCompoundFile(existing.c_str());
}

bool CanWriteLibrary(CKmDoc& doc, const char* path) {
  LibraryFile* engine = doc.LibraryEngine();
  if (engine == nullptr || !IsLibraryTarget(path)) return false;
  WORD kind = 0;
  // An exclusive read-write open used as a probe and closed at once: a read-only library or one
  // open elsewhere fails here.
  LibFileControlBlock* lib = engine->LibFileOpen(path, lib_of::ShareExclusive, lib_of::ReadWrite, &kind, 0);
  if (lib == nullptr) return false;
  engine->LibFileClose(lib);
  return true;
}

int AskSaveWithoutObjects(CKmDoc& doc) {
  // Without client items the answer is IDYES and no question is asked.
  if (doc.CountClientItems() <= 0) return IDYES;
  CMainFrame* frame = doc.m_pMainFrame;
  UINT context = frame ? frame->m_nHelpContext : 0;
  // The help context points at the library question while the message box is up and is put back
  // after it.
  if (frame) frame->m_nHelpContext = kHelpLibraryQuestion;
  int answer = AskSave(doc, GetResString(kIdsLibraryWithoutObjects, 0));
  if (frame) frame->m_nHelpContext = context;
  return answer;
}

BOOL SaveReport(CKmDoc& doc, BOOL ask) {
  SaveDialogs& dialogs = GetSaveDialogs();
  const char* library = doc.m_files.currentFile;
  if (ask) {
    // The member dialog fills m_szReportName2; an answer below 1 is a cancel.
    if (dialogs.ChooseSaveMember(doc, library) < 1) {
      dialogs.RefreshCaretAndStatus(doc);
      return FALSE;
    }
  }
  const char* member = ask ? doc.m_szReportName2 : doc.m_szReportName;
  WaitCursor wait(doc);
  if (!WriteMember(doc, library, member)) {
    dialogs.RefreshCaretAndStatus(doc);
    return FALSE;
  }
  // The chosen member becomes the report's name only after it is written, so a failed save keeps
  // the old name.
  if (ask) {
    CopyBounded(doc.m_szReportName, sizeof doc.m_szReportName, doc.m_szReportName2);
    doc.UpdateTitle(TRUE);
  }
  dialogs.AddRecentFile(doc, library);
  doc.SetModifiedFlag(FALSE);
  dialogs.RefreshCaretAndStatus(doc);
  return TRUE;
}

namespace {
bool SaveAs(CKmDoc& doc);

// File Save; true when the report was written.
bool Save(CKmDoc& doc) {
  if (!doc.CanSaveReport()) return false;
  SaveDialogs& dialogs = GetSaveDialogs();
  if (!SaveClipboardPictures(doc)) return false;
  const std::string path = doc.GetPathName();
  // Without a report name or a path there is no target, so Save becomes Save As.
  if (doc.m_szReportName[0] == 0 || path.empty()) return SaveAs(doc);
  if (!IsLibraryTarget(path.c_str())) {
    if (OpenFailedAt(doc, path.c_str())) return false;
    ClearSavedFlag(doc);
    WaitCursor wait(doc);
    if (!doc.OnSaveDocument(path.c_str())) return false;
    doc.SetModifiedFlag(FALSE);
    return true;
  }
  // A library that will not open for writing sends the user to Save As for another target.
  if (!CanWriteLibrary(doc, path.c_str())) return SaveAs(doc);
  if (AskSaveWithoutObjects(doc) != IDYES) return false;
  WaitCursor wait(doc);
  if (!WriteMember(doc, path.c_str(), doc.m_szReportName)) return false;
  dialogs.AddRecentFile(doc, path.c_str());
  doc.SetModifiedFlag(FALSE);
  return true;
}

// File Save As; true when the report was written.
bool SaveAs(CKmDoc& doc) {
  if (!doc.CanSaveReport()) return false;
  SaveDialogs& dialogs = GetSaveDialogs();
  if (!SaveClipboardPictures(doc)) return false;
  ClearSavedFlag(doc);
  for (;;) {
    // Cleared first, so a dialog that returns true without choosing a path ends the command.
    doc.m_files.chosenPath[0] = 0;
    if (!dialogs.RunSaveAsDialog(doc, doc.GetTitle().c_str())) return false;
    std::string path = doc.m_files.chosenPath;
    if (path.empty()) return false;

    // A new name with a library's extension is made an empty library, which
    // goes again when nothing is saved into it.
    bool madeLibrary = false;
    if ((IsReportLibraryName(path.c_str()) || IsTemplateLibraryName(path.c_str())) && !FileExists(path.c_str())) {
      if (!CreateReportLibrary(doc, path.c_str())) return false;
      madeLibrary = true;
    }

    if (CanWriteLibrary(doc, path.c_str())) {
      int answer = AskSaveWithoutObjects(doc);
      // A library made just now is deleted on any answer but Yes; No then shows the dialog again.
      if (answer != IDYES && madeLibrary) DeleteFileA(path.c_str());
      if (answer == IDNO) continue;
      if (answer != IDYES) return false;
      // The report stays the document's until the member is written.
      char previous[sizeof doc.m_files.currentFile];
      CopyBounded(previous, sizeof previous, doc.m_files.currentFile);
      CopyBounded(doc.m_files.currentFile, sizeof doc.m_files.currentFile, path.c_str());
      if (!SaveReport(doc, TRUE)) {
        // On failure the previous library path comes back and a library made for this save is
        // deleted.
        CopyBounded(doc.m_files.currentFile, sizeof doc.m_files.currentFile, previous);
        if (madeLibrary) DeleteFileA(path.c_str());
        return false;
      }
      // Save writes into this member from now on.
      doc.ForgetCompoundFile();
      doc.m_bLibraryMode = TRUE;
      doc.SetPathName(path.c_str());
      doc.SetTitleAlways(doc.m_szReportName);
      doc.SetModifiedFlag(FALSE);
      return true;
    }

    if (IsLibraryTarget(path.c_str())) {
      // Neither a report file nor a library that opens for writing: never replaced.
      if (madeLibrary) DeleteFileA(path.c_str());
      ShowDocMessage(doc, FormatDocString(kIdsReplaceFile, FileNamePart(path.c_str())), MB_ICONEXCLAMATION);
      return false;
    }
    // Reached by an existing file that is empty or a compound file; No shows the dialog again.
    if (FileExists(path.c_str())) {
      int answer = AskSave(doc, FormatDocString(kIdsReplaceFile, FileNamePart(path.c_str())));
      if (answer == IDNO) continue;
      if (answer != IDYES) return false;
    }
    if (OpenFailedAt(doc, path.c_str())) return false;
    BOOL saved;
    {
      WaitCursor wait(doc);
      saved = doc.OnSaveDocument(path.c_str());
    }
    if (!saved) return false;
    // A report file's report name is its full path, and library mode is off.
    CopyBounded(doc.m_szReportName, sizeof doc.m_szReportName, path.c_str());
    CopyBounded(doc.m_files.currentFile, sizeof doc.m_files.currentFile, path.c_str());
    doc.m_bLibraryMode = FALSE;
    doc.SetPathName(path.c_str());
    dialogs.AddRecentFile(doc, path.c_str());
    doc.SetModifiedFlag(FALSE);
    doc.UpdateTitle(TRUE);
    return true;
  }
}

}  // namespace

void OnFileSave(CKmDoc& doc) { Save(doc); }
void OnFileSaveAs(CKmDoc& doc) { SaveAs(doc); }


BOOL SaveCurrentReport(CKmDoc& doc, BOOL saveAs) {
  const std::string path = doc.GetPathName();
  if (doc.m_szReportName[0] == 0 || path.empty()) return SaveAs(doc);
  // A writable library goes straight to SaveReport, into currentFile under the report name or a
  // chosen member when saveAs, without the clipboard-picture and client-item steps of Save.
  if (!IsLibraryTarget(path.c_str()) || !CanWriteLibrary(doc, path.c_str())) return saveAs ? SaveAs(doc) : Save(doc);
  return SaveReport(doc, saveAs);
}

BOOL SaveClipboardPictures(CKmDoc& doc) {
  if (doc.m_pLayout == nullptr) return TRUE;
  ItemTable<PictureItem>& pictures = doc.m_pLayout->pictures;
  for (int i = 0; i < pictures.Count(); ++i) {
    PictureItem* p = pictures.At(i);
    // A pasted picture carries the clipboard's name until it is saved in a file.
    if (p == nullptr || !p->fromClipboard ||
        (p->fileName[0] != 0 && LoadResString(kFromClipboardName) != p->fileName))
      continue;
    // Deleted items and items held on the clipboard are skipped; the first picture that fails to
    // save stops the loop with FALSE.
    if ((p->head.flags & (kItemDeleted | kItemInClipboard)) != 0) continue;
    if (!GetSaveDialogs().SaveClipboardPicture(doc, *p)) return FALSE;
  }
  return TRUE;
}

void OnFileProperties(CKmDoc& doc) {
  if (doc.m_pRepIO != nullptr) doc.m_pRepIO->RunPropertiesDialog();
  // Caret and status are refreshed even when there is no file object.
  GetSaveDialogs().RefreshCaretAndStatus(doc);
}
