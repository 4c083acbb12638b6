// The toolkit's file dialog as the program prepares it: usable while the
// frame it belongs to is disabled, a template's controls under its own with
// their procedure asked at OK, and a Help button.
#include "platform/win/commdlg.h"
#include "platform/win/fileio.h"
#include "platform/win/help.h"
#include "ui_test_util.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

namespace {

// Record shared with TemplateProc through lCustData. The test sets refuseOnce and endWithoutFile
// before the dialog runs to steer how the procedure answers each CDN_FILEOK.
struct TemplateSeen {
  bool initWithOfn = false;
  int fileOks = 0;
  bool refuseOnce = false;
  bool endWithoutFile = false;
  int helps = 0;
};

// At WM_INITDIALOG lParam is the OPENFILENAMEA, and its lCustData is stored in DWLP_USER; every
// later message reads the TemplateSeen back from there.
INT_PTR TemplateProc(HWND d, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    const auto* ofn = reinterpret_cast<const OPENFILENAMEA*>(lParam);
    // Stored first so the WM_NOTIFY branch can find the record. Before this runs,
    // GetWindowLongPtrA yields null and the procedure returns FALSE.
    SetWindowLongPtrA(d, DWLP_USER, ofn->lCustData);
    reinterpret_cast<TemplateSeen*>(ofn->lCustData)->initWithOfn = ofn->lpTemplateName != nullptr;
    return TRUE;
  }
  auto* seen = reinterpret_cast<TemplateSeen*>(GetWindowLongPtrA(d, DWLP_USER));
  // FALSE leaves the message to the dialog's own handling. A null record means WM_INITDIALOG has
  // not come yet.
  if (msg != WM_NOTIFY || seen == nullptr) return FALSE;
  const auto* n = reinterpret_cast<const OFNOTIFYA*>(lParam);
  // Help is only counted and then falls through, so it is never taken for an OK.
  if (n->hdr.code == CDN_HELP) ++seen->helps;
  if (n->hdr.code != CDN_FILEOK) return FALSE;
  ++seen->fileOks;
  // The first OK is refused: a DWLP_MSGRESULT of 1 returned with TRUE keeps the dialog open.
  // Clearing the flag lets the next OK through, so with both switches set fileOks ends at 2.
  if (seen->refuseOnce) {
    seen->refuseOnce = false;
    SetWindowLongPtrA(d, DWLP_MSGRESULT, 1);
    return TRUE;
  }
  // Ends the dialog from inside the OK notification. The test then expects GetOpenFileNameA to
  // return TRUE with the file buffer emptied.
  if (seen->endWithoutFile) EndFileDialogWithoutFile(d);
  return FALSE;
}

// Each test gets a fresh temporary folder to start the dialog in and a visible popup frame to own
// it; TearDown removes both.
class FileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::Start();
    // mkdtemp rewrites the X's in place, so the template must be a writable array; it is copied
    // into dir_ at once.
    char tmpl[] = "/tmp/vt_chooser_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    frame_ = CreateWindowExA(0, "STATIC", "Frame", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
    // Help requests are recorded globally, so they are cleared here to keep earlier tests'
    // requests out of HelpRequests().
    ClearHelpRequests();
  }
  void TearDown() override {
    DestroyWindow(frame_);
    std::filesystem::remove_all(dir_);
  }
  // Inside a WhenRunning callback the modal file dialog is the active modal widget. This returns
  // null if none is up or it is not a QFileDialog.
  QFileDialog* Running() { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }
  std::string dir_;
  HWND frame_ = nullptr;
};

TEST_F(FileChooserTest, TheDialogStaysUsableOverItsDisabledFrameAndHasItsHelp) {
  char file[260] = {};
  OPENFILENAMEA ofn;
  ofn.hwndOwner = frame_;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = dir_.c_str();
  ofn.lpstrTitle = "Pick";
  ofn.Flags = OFN_SHOWHELP;
  ofn.lpstrHelpFile = "kmw.hlp";
  ofn.dwHelpContext = 1060;
  // The dialog can be reached only while GetSaveFileNameA runs, so the callback captures these
  // values and they are checked after the call returns.
  bool enabled = false, frameDisabled = false;
  QPushButton* help = nullptr;
  ui_test::WhenRunning([&] {
    QFileDialog* fd = Running();
    ASSERT_NE(fd, nullptr);
    enabled = fd->isEnabled();
    frameDisabled = !IsWindowEnabled(frame_);
    // The Help button is found by object name inside the dialog's button box. Clicking it should
    // record exactly one help request.
    if (auto* box = fd->findChild<QDialogButtonBox*>()) help = box->findChild<QPushButton*>("vtHelp");
    if (help != nullptr) help->click();
    fd->selectFile(QString::fromStdString(dir_ + "/new.kmw"));
    static_cast<QDialog*>(fd)->accept();
  });
  // The chosen path comes back through lpstrFile, bounded by nMaxFile, the full 260-byte buffer.
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), dir_ + "/new.kmw");
  EXPECT_TRUE(enabled) << "the dialog must take the user's clicks";
  EXPECT_TRUE(frameDisabled);
  // Once the dialog closes, the owner frame is enabled again.
  EXPECT_TRUE(IsWindowEnabled(frame_)) << "the frame comes back";
  ASSERT_NE(help, nullptr);
  ASSERT_EQ(HelpRequests().size(), 1u);
  EXPECT_EQ(HelpRequests()[0].file, "kmw.hlp");
  // The request carries HELP_CONTEXT, with dwHelpContext (here 1060) as its data.
  EXPECT_EQ(HelpRequests()[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(HelpRequests()[0].data, 1060u);

  // Without a help context there is no Help button.
  ofn.dwHelpContext = 0;
  // Starts true, so a callback that never ran fails the check.
  bool helpShown = true;
  ui_test::WhenRunning([&] {
    QFileDialog* fd = Running();
    ASSERT_NE(fd, nullptr);
    helpShown = fd->findChild<QPushButton*>("vtHelp") != nullptr;
    fd->reject();
  });
  // Rejecting the dialog makes the call return FALSE.
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_FALSE(helpShown);
}

TEST_F(FileChooserTest, ATemplatesProcedureIsAskedAtOkAndMayEndWithoutAFile) {
  // Starts non-empty, so the final check shows the call cleared the buffer rather than leaving it
  // alone.
  char file[260] = "kept";
  TemplateSeen seen;
  OPENFILENAMEA ofn;
  ofn.hwndOwner = frame_;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = dir_.c_str();
  ofn.lpstrTitle = "Pick";
  // OFN_ENABLETEMPLATE with lpTemplateName adds the named template's controls, and lpfnHook is the
  // procedure asked about them.
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_ENABLETEMPLATE | OFN_SHOWHELP;
  ofn.lpTemplateName = "DMasterOpen";
  ofn.lpfnHook = TemplateProc;
  ofn.lCustData = reinterpret_cast<LPARAM>(&seen);
  ofn.lpstrHelpFile = "kmw.hlp";
  ofn.dwHelpContext = 1044;
  // With both switches set, the first OK is refused and the second ends the dialog without a file.
  seen.refuseOnce = true;
  seen.endWithoutFile = true;
  bool stayed = false, boxShown = false;
  ui_test::WhenRunning([&] {
    QFileDialog* fd = Running();
    ASSERT_NE(fd, nullptr);
    HWND added = nullptr;
    // Finds the template's window: a dialog window whose widget sits in the file dialog's
    // top-level window. The last match wins.
    for (HWND h : vt_ui::AllWindows())
      if (IsWindow(h) && h->dlg && h->widget && h->widget->window() == fd) added = h;
    ASSERT_NE(added, nullptr);
    // Control 200 must be visible both as a window and within the Qt dialog itself.
    boxShown = IsWindowVisible(GetDlgItem(added, 200)) && GetDlgItem(added, 200)->widget->isVisibleTo(fd);
    if (QPushButton* help = fd->findChild<QPushButton*>("vtHelp")) help->click();
    static_cast<QDialog*>(fd)->accept();  // refused by the procedure
    // After the refused OK the dialog must still be showing.
    stayed = fd->isVisible();
    static_cast<QDialog*>(fd)->accept();  // ends without a file
  });
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_TRUE(seen.initWithOfn);
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(stayed);
  // Both accepts reached the procedure: one refused, one ended without a file.
  EXPECT_EQ(seen.fileOks, 2);
  EXPECT_EQ(seen.helps, 1);
  EXPECT_EQ(file[0], '\0') << "no file was chosen";
  // The template's window went with the dialog.
  for (HWND h : vt_ui::AllWindows()) EXPECT_FALSE(IsWindow(h) && h->dlg && GetDlgItem(h, 1119) != nullptr);
  // Outside a file dialog the call does nothing.
  EXPECT_FALSE(EndFileDialogWithoutFile(frame_));
}

// The handle scenario tests drive file dialogs through: taken by its title
// and only once, so a step never answers a dialog twice or the wrong one.
TEST_F(FileChooserTest, AHandleTakesTheDialogOnceByItsTitleAndOutlivesIt) {
  char file[260] = {};
  OPENFILENAMEA ofn;
  ofn.hwndOwner = frame_;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = dir_.c_str();
  ofn.lpstrTitle = "Pick";
  // Each flag starts true, so only a callback that actually ran can clear it.
  bool otherTitle = true, again = true, foldersOnly = true;
  std::string folder;
  ui_test::FileDialogHandle kept;
  ui_test::WhenRunning([&] {
    // A title that matches no running dialog gives an empty handle, which converts to false.
    otherTitle = static_cast<bool>(ui_test::FileDialogHandle::TakeActive("Other"));
    kept = ui_test::FileDialogHandle::TakeActive("Pick");
    ASSERT_TRUE(kept);
    // The dialog is already held by kept, so a second take by the same title is empty.
    again = static_cast<bool>(ui_test::FileDialogHandle::TakeActive("Pick"));
    folder = kept.Folder();
    foldersOnly = kept.FoldersOnly();
    // A bare name is joined to the folder the dialog shows, here dir_.
    kept.Choose("named.kmw");
  });
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), dir_ + "/named.kmw") << "a bare name is taken in the folder shown";
  EXPECT_FALSE(otherTitle);
  EXPECT_FALSE(again) << "an answered dialog is not taken twice";
  EXPECT_EQ(folder, dir_);
  // A save dialog not asked for folders reports FoldersOnly as false.
  EXPECT_FALSE(foldersOnly);
  // The dialog is gone: the handle does nothing.
  EXPECT_FALSE(kept);
  // With the dialog gone, Cancel does nothing, AddedControls is null and ClickHelp fails.
  kept.Cancel();
  EXPECT_EQ(kept.AddedControls(), nullptr);
  EXPECT_FALSE(kept.ClickHelp());
}

TEST_F(FileChooserTest, AFileThatCanBeMadeInAFolderNamedOutsideAscii) {
  const std::string folder = dir_ + "/\xC5\x81\xC3\xB3" "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC";  // Łódź 東京
  // The folder name is multi-byte UTF-8, so the path must reach the file system with its bytes
  // intact.
  ASSERT_TRUE(MakeDirectories(folder, 0755));
  const std::string name = folder + "/out.pdf";
  // For a missing file the check creates a trial file and removes it again, as the next line
  // confirms.
  EXPECT_TRUE(CanCreateFile(name.c_str()));
  EXPECT_FALSE(std::filesystem::exists(name)) << "the trial file goes again";
  ASSERT_TRUE(WriteWholeFile(name, "x"));
  // On an existing file the check succeeds and leaves the file in place.
  EXPECT_TRUE(CanCreateFile(name.c_str()));
  EXPECT_TRUE(std::filesystem::exists(name)) << "an existing file stays";
  // A missing parent folder and an empty name both fail.
  EXPECT_FALSE(CanCreateFile((dir_ + "/missing/out.pdf").c_str()));
  EXPECT_FALSE(CanCreateFile(""));
}

}  // namespace

namespace {
// What a template's procedure hears while the user moves through files.
struct CursorSeen {
  std::vector<std::string> paths;  // the file under the cursor at each change
  // True when CDN_INITDONE came before any CDN_SELCHANGE was recorded.
  bool initDoneFirst = false;
  // Whether CenterFileDialogOver succeeded when called during CDN_INITDONE.
  bool centred = false;
};

// Uses the same DWLP_USER pattern as TemplateProc. It records whether CDN_INITDONE came first and
// the path at each CDN_SELCHANGE.
INT_PTR CursorProc(HWND d, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(d, DWLP_USER, reinterpret_cast<const OPENFILENAMEA*>(lParam)->lCustData);
    return TRUE;
  }
  auto* seen = reinterpret_cast<CursorSeen*>(GetWindowLongPtrA(d, DWLP_USER));
  if (msg != WM_NOTIFY || seen == nullptr) return FALSE;
  const auto* n = reinterpret_cast<const OFNOTIFYA*>(lParam);
  if (n->hdr.code == CDN_INITDONE) {
    // paths is empty only until the first selection change is recorded, so this captures the order
    // of notifications.
    seen->initDoneFirst = seen->paths.empty();
    seen->centred = CenterFileDialogOver(d, nullptr) != FALSE;
  }
  if (n->hdr.code == CDN_SELCHANGE) {
    char path[260] = {};
    // Returns the length the path needs; outside a file dialog it returns -1, as the test's last
    // checks show.
    const int needed = GetFileDialogFilePath(d, path, sizeof path);
    char tiny[4] = {};
    // A buffer too small is told by the length, and left alone.
    if (needed > static_cast<int>(sizeof tiny)) {
      EXPECT_EQ(GetFileDialogFilePath(d, tiny, sizeof tiny), needed);
    }
    // When the length fits in four bytes the call is skipped, so this check on tiny holds on both
    // paths.
    EXPECT_EQ(tiny[0], '\0');
    // A failed lookup is recorded as "?", so it appears in paths instead of being dropped.
    seen->paths.push_back(needed > 0 ? path : "?");
  }
  return FALSE;
}
}  // namespace

TEST_F(FileChooserTest, ATemplateHearsOfEveryFileTheCursorMovesTo) {
  const std::string folder = dir_ + "/Gr\xC3\xBC\xC3\x9F" "e";  // the system's name
  std::filesystem::create_directories(folder);
  // The temporary streams write and close at the end of each statement, so both files exist before
  // the dialog opens.
  std::ofstream(folder + "/a.kmw") << "a";
  std::ofstream(folder + "/b.kmw") << "b";
  char file[260] = {};
  CursorSeen seen;
  OPENFILENAMEA ofn;
  ofn.hwndOwner = frame_;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = dir_.c_str();
  ofn.lpstrTitle = "Pick";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_ENABLETEMPLATE;
  ofn.lpTemplateName = "DMasterOpen";
  ofn.lpfnHook = CursorProc;
  ofn.lCustData = reinterpret_cast<LPARAM>(&seen);
  ui_test::WhenRunning([&] {
    // Each Select moves the cursor and should raise CDN_SELCHANGE; Accept ends the dialog with the
    // last file selected.
    ui_test::FileDialogHandle fd = ui_test::FileDialogHandle::TakeActive("Pick");
    ASSERT_TRUE(fd);
    fd.Select(folder + "/a.kmw");
    fd.Select(folder + "/b.kmw");
    fd.Accept();
  });
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_TRUE(seen.initDoneFirst);
  EXPECT_TRUE(seen.centred);
  // The program's text for the names is the system's.
  const std::string shown = folder + "/";
  ASSERT_FALSE(seen.paths.empty());
  // a.kmw must appear somewhere among the recorded paths, and b.kmw must be the last one, matching
  // the returned file.
  EXPECT_NE(std::find(seen.paths.begin(), seen.paths.end(), shown + "a.kmw"), seen.paths.end());
  EXPECT_EQ(seen.paths.back(), shown + "b.kmw");
  EXPECT_EQ(std::string(file), shown + "b.kmw");
  // Outside a file dialog nothing is told.
  EXPECT_EQ(GetFileDialogFilePath(frame_, file, sizeof file), -1);
  EXPECT_FALSE(CenterFileDialogOver(frame_, nullptr));
}
