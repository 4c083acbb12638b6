// The option, page and print dialogs driven through their controls on the
// real frame with the sample report open: every refusal of OK with its
// message, Cancel writing nothing, the settings file's keys in their order.
#include "app/app.h"
#include "app/default_settings_dialog.h"
#include "app/document.h"
#include "app/frame_bars.h"
#include "app/label_stocks.h"
#include "app/main_frame.h"
#include "app/print_dialog.h"
#include "app/print_run.h"
#include "app/sample_report.h"
#include "expr/functions_common.h"
#include "files/report_io.h"
#include "layout/band_line_layout.h"
#include "layout/fonts.h"
#include "layout/layout_records.h"
#include "layout/page_setup.h"
#include "platform/win/beep.h"
#include "platform/win/help.h"
#include "platform/win/tooltip.h"
#include "platform/win/ui_app.h"
#include "platform/win/window_picture.h"
#include "tests/app/options/dialog_steps.h"
#include "tests/app/options/frame_dialogs.h"
#include "tests/app/options/sample_setup.h"
#include "tests/support/program_run.h"
#include "tests/support/sample_document.h"
#include "tests/support/screens.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace options_test;

// Several refusals in the Record Layout and Page Setup dialogs show this one text, so the tests
// that expect it share a single string.
constexpr char kBadNumber[] = "Invalid numeric value or value out of range";


// [section]'s keys in file order.
std::vector<std::string> Keys(const std::string& file, const std::string& section) {
  // Reads the file one line at a time and keeps the text before the first '=' of each line inside
  // [section]. A file that cannot be opened gives an empty list. For
  // "[Defaults]\nPts=180\n[Other]\nX=1" and "Defaults" the result is {"Pts"}.
  std::ifstream in(file);
  std::vector<std::string> keys;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // The empty check comes first so that line[0] is never read on a blank line.
    if (!line.empty() && line[0] == '[') {
      // Each header sets inside again, so the next section ends the collection. A header spelt
      // exactly like the section resumes it, and a header with trailing spaces does not match.
      inside = line == "[" + section + "]";
      continue;
    }
    // Only the first '=' splits the line, so a value that itself holds '=' still gives the right
    // key. A key that appears twice is listed twice, in file order.
    if (inside && line.find('=') != std::string::npos) keys.push_back(line.substr(0, line.find('=')));
  }
  return keys;
}

// Returns the whole file as one string, with no newline translation, so before-and-after texts can
// be compared byte for byte.
std::string Slurp(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One program instance is shared by every test, started once on the sample report. Each test
// therefore puts back what it changes, as many of them do at their ends.
class OptionDialogs : public ::testing::Test {
 protected:
  // Runs once per suite. If the sample directory could not be made, ready_ stays false and SetUp
  // skips each test.
  static void SetUpTestSuite() {
    dir_ = SampleDir();
    if (dir_.empty()) return;
    report_ = dir_ + "/sales.kmw";
    // A null from StartOnSampleReport leaves ready_ false, so no test runs against a half-started
    // program.
    app_ = StartOnSampleReport(dir_);
    ready_ = app_ != nullptr;
  }
  // ExitInstance runs before the object is deleted. The pointer is then nulled, so a second call
  // does nothing.
  static void TearDownTestSuite() {
    if (app_ != nullptr) {
      app_->ExitInstance();
      delete app_;
      app_ = nullptr;
    }
  }
  // The active document is fetched again for each test. Its modified flag is cleared, so every
  // IsModified check sees only the current test's changes.
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "the SQLite ODBC driver, sqlite3 or the program's start-up is missing";
    doc = GetActiveKmDoc();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->m_bReportOpen);
    frame = doc->m_pMainFrame->m_hWnd;
    doc->SetModifiedFlag(FALSE);
  }
  // Queue the expected dialogs and messages with steps.Dialog and steps.Message first, then call
  // this. The command is sent from inside steps.Run, while those steps are waiting to answer the
  // modal dialogs it opens.
  void Command(UINT id) {
    steps.Run([this, id] { SendMessageA(frame, WM_COMMAND, id, 0); });
  }
  // The settings file sits in the sample directory, so the tests can rename it, replace it and
  // read it back without touching any other copy.
  std::string Ini() const { return dir_ + "/kmw.ini"; }

  // These statics hold the suite-wide state set in SetUpTestSuite. They are defined just below the
  // class.
  static std::string dir_, report_;
  static CKmApp* app_;
  static bool ready_;
  CKmDoc* doc = nullptr;
  HWND frame = nullptr;
  DialogSteps steps;
};
std::string OptionDialogs::dir_, OptionDialogs::report_;
CKmApp* OptionDialogs::app_ = nullptr;
bool OptionDialogs::ready_ = false;

// All the refusals happen in one session of the dialog. After each refused OK the dialog stays
// open, and the next queued Dialog step acts on it again.
TEST_F(OptionDialogs, RecordLayoutRefusalsAndCancelKeepTheReport) {
  // The page setup is copied by value, so the final comparison sees anything the dialog wrote.
  const PageSetupRec before = *doc->m_pPageSetup;
  steps.Dialog("Record Layout", [](HWND d) {
    EXPECT_EQ(ControlText(d, 215), "Dimensions (Inches)");
    EXPECT_EQ(SendDlgItemMessageA(d, 220, CB_GETCOUNT, 0, 0), 4);  // User-defined and the three stocks
    EXPECT_EQ(SendDlgItemMessageA(d, 220, CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(Checked(d, 216));
    EXPECT_FALSE(Enabled(d, 209));
    // Zero records across is refused with the general numeric message, not a message of its own.
    SetText(d, 203, "0");
    Press(d, IDOK);
  });
  steps.Message(kBadNumber);
  steps.Dialog("Record Layout", [](HWND d) {
    // A refusal hands the focus back to the edit that failed.
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 203));
    SetText(d, 203, "2");
    // A width above 99.99 gets its own message, while a width of 0.00 (next step) gets the general
    // one.
    SetText(d, 205, "100.00");
    Press(d, IDOK);
  });
  steps.Message("Maximum record width is 99.99 inches");
  steps.Dialog("Record Layout", [](HWND d) {
    SetText(d, 205, "0.00");
    Press(d, IDOK);
  });
  steps.Message(kBadNumber);
  steps.Dialog("Record Layout", [](HWND d) {
    SetText(d, 205, "3.00");
    SetText(d, 207, "100.00");
    Press(d, IDOK);
  });
  steps.Message("Maximum record height is 99.99 inches");
  steps.Dialog("Record Layout", [](HWND d) {
    SetText(d, 207, "0.00");  // a record without height is allowed
    // The height of 0.00 passes, so the control 218 holding "0" is what gets refused here.
    SetText(d, 218, "0");
    Press(d, IDOK);
  });
  steps.Message(kBadNumber);
  steps.Dialog("Record Layout", [](HWND d) {
    // CheckDlgButton sends no notification, so the dialog learns of the radio change only through
    // the Press on 217 that follows. That press enables the combo 209 and disables 218.
    CheckDlgButton(d, 216, BST_UNCHECKED);
    CheckDlgButton(d, 217, BST_CHECKED);
    Press(d, 217);
    EXPECT_TRUE(Enabled(d, 209));
    EXPECT_FALSE(Enabled(d, 218));
    EXPECT_GT(SendDlgItemMessageA(d, 209, CB_GETCOUNT, 0, 0), 0);
    // With the selection cleared, the combo names no field, and the copies check fails.
    SendDlgItemMessageA(d, 209, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    Press(d, IDOK);
  });
  steps.Message("Record copies: Invalid field name or numeric value");
  // Cancel closes the dialog after the six refusals.
  steps.Dialog("Record Layout", [](HWND d) { Press(d, IDCANCEL); });
  Command(kCmdRecordLayout);
  // One message for each refusal: the across count, the width twice, the height, the copies edit
  // and the copies field.
  EXPECT_EQ(steps.messages.size(), 6u);
  // Neither the refused OKs nor the Cancel wrote anything back.
  EXPECT_TRUE(PageSetupEqual(before, *doc->m_pPageSetup));
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(OptionDialogs, RecordLayoutTakesAStockAndAUserLayout) {
  // No control shows NoLineSwitch, so its value is kept here to prove that OK leaves it alone.
  const int32_t noLineSwitch = doc->m_pPageSetup->NoLineSwitch;
  steps.Dialog("Record Layout", [this](HWND d) {
    Choose(d, 220, Find(d, 220, "Broken"));  // a line that does not parse changes nothing
    // The width stays editable, which shows that the stock that does not parse left the fields as
    // they were.
    EXPECT_TRUE(Enabled(d, 205));
    // A stock that parses fills across, width and height, and locks the first two.
    Choose(d, 220, Find(d, 220, "Address 3x10"));
    EXPECT_EQ(ControlText(d, 203), "3");
    EXPECT_EQ(ControlText(d, 205), "2.75");
    EXPECT_EQ(ControlText(d, 207), "1.00");
    EXPECT_FALSE(Enabled(d, 203));
    EXPECT_FALSE(Enabled(d, 205));
    CheckDlgButton(d, 221, BST_UNCHECKED);
    CheckDlgButton(d, 222, BST_CHECKED);
    CheckDlgButton(d, 214, BST_UNCHECKED);
    Press(d, IDOK);
    (void)this;
  });
  // The dialog is opened only here. The step queued above runs inside it.
  Command(kCmdRecordLayout);
  const PageSetupRec& ps = *doc->m_pPageSetup;
  // The values are stored in hundredths of an inch: 2.75 becomes 275 and 1.00 becomes 100.
  // DownOrder 1 comes from control 222. NoBreakRecordArea becomes 1 with control 214 unchecked.
  EXPECT_EQ(ReportLabelStock(*doc), "Address 3x10");
  EXPECT_EQ(ps.RecordsAcross, 3);
  EXPECT_EQ(ps.DownOrder, 1);
  EXPECT_EQ(ps.RecordWidth, 275);
  EXPECT_EQ(ps.RecordHeight, 100);
  // No margin control was touched in this dialog, so these margins came with the stock.
  EXPECT_EQ(ps.LeftMargin, 19);
  EXPECT_EQ(ps.TopMargin, 50);
  EXPECT_EQ(ps.NoBreakRecordArea, 1);
  EXPECT_EQ(ps.NoLineSwitch, noLineSwitch);  // no control shows it, so OK leaves it
  EXPECT_TRUE(doc->IsModified());
  // Back to a user-defined layout: the stock is forgotten.
  doc->SetModifiedFlag(FALSE);
  // Reopened, the dialog shows the saved stock by name and still locks the across count.
  steps.Dialog("Record Layout", [](HWND d) {
    EXPECT_EQ(ControlText(d, 220), "Address 3x10");
    EXPECT_FALSE(Enabled(d, 203));
    // Row 0 is the user-defined layout. Choosing it opens the size fields again.
    Choose(d, 220, 0);
    EXPECT_TRUE(Enabled(d, 203));
    SetText(d, 203, "2");
    SetText(d, 205, "4.00");
    SetText(d, 207, "1.50");
    CheckDlgButton(d, 222, BST_UNCHECKED);
    CheckDlgButton(d, 221, BST_CHECKED);
    SetText(d, 218, "2");
    Press(d, IDOK);
  });
  Command(kCmdRecordLayout);
  // Leaving the stock rows clears the stored stock name to empty.
  EXPECT_EQ(ReportLabelStock(*doc), "");
  // The two columns typed into 203 come back as one record across plus one extra column.
  EXPECT_EQ(ps.ExtraColumns, 1);
  EXPECT_EQ(ps.RecordsAcross, 1);
  EXPECT_EQ(ps.DownOrder, 0);
  // Here 4.00 becomes 400 and 1.50 becomes 150. The copies value of 2 comes from control 218.
  EXPECT_EQ(ps.RecordWidth, 400);
  EXPECT_EQ(ps.RecordHeight, 150);
  EXPECT_EQ(ps.RecordCopies, 2);
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(OptionDialogs, PrintDialogChecksCloseAndPreview) {
  PrintRunContext& ctx = GetPrintRunContext();
  // Fixes the starting state: the PDF printer, pages 1 to 65535 and one copy.
  ctx.printer.printerName = kPdfPrinterName;
  doc->m_pRepIO->m_stream.settings.firstPage = 1;
  doc->m_pRepIO->m_stream.settings.lastPage = 65535;
  doc->m_pPageSetup->OutputDestination = 0;
  doc->m_pPageSetup->Copies = 1;
  const std::string missingDir = dir_ + "/no/such/folder/out.pdf";
  steps.Dialog("Print", [&](HWND d) {
    EXPECT_TRUE(Checked(d, 1056));  // first page 1 and last 65535: all pages
    EXPECT_EQ(ControlText(d, 1139), kPdfPrinterName);
    EXPECT_EQ(ControlText(d, 1140), "Report");
    // The file-name edit stays disabled until print-to-file is checked and notified.
    EXPECT_FALSE(Enabled(d, 1155));
    // Before any change the button reads Cancel. After the refused OK below it reads Close.
    EXPECT_EQ(ControlText(d, IDCANCEL), "Cancel");
    CheckDlgButton(d, 1056, BST_UNCHECKED);
    CheckDlgButton(d, 1058, BST_CHECKED);
    // The typed page range stops at 65534. The value 65535 is kept only as the stored last page
    // that means all pages.
    SetText(d, 1152, "65535");
    Press(d, IDOK);
  });
  steps.Message("The page number is too large.  Please enter a value less than or equal to 65534.");
  steps.Dialog("Print", [&](HWND d) {
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 1152));
    EXPECT_EQ(ControlText(d, IDCANCEL), "Clos&e");
    SetText(d, 1152, "65534");
    SetText(d, 1153, "65534");
    CheckDlgButton(d, 1040, BST_CHECKED);
    // Pressing the check box after CheckDlgButton sends the click that enables the name edit 1155.
    Press(d, 1040);
    EXPECT_TRUE(Enabled(d, 1155));
    // An empty name is refused before any attempt to open a file.
    SetText(d, 1155, "");
    Press(d, IDOK);
  });
  steps.Message("Please enter a print-to-file name");
  steps.Dialog("Print", [&](HWND d) {
    SetText(d, 1155, missingDir);
    Press(d, IDOK);
  });
  // The message names both the file and the folder that is missing.
  steps.Message("Cannot open file: " + missingDir + "\nThe folder " + dir_ + "/no/such/folder does not exist.");
  // A name longer than the settings hold is refused whole, not cut short
  // into a file of another name, even where the disk would take it.
  const std::string deep = dir_ + "/" + std::string(140, 'd') + "/" + std::string(140, 'd');
  // The folders really exist. So the refusal below comes from the name's length, not from a
  // missing path.
  fs::create_directories(deep);
  const std::string longName = deep + "/out.pdf";
  steps.Dialog("Print", [&](HWND d) {
    SetText(d, 1155, longName);
    Press(d, IDOK);
  });
  // Only the first 100 characters of the path appear in the message.
  steps.Message("Cannot open file: " + deep.substr(0, 100));
  steps.Dialog("Print", [&](HWND d) {
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 1155));
    // Close keeps what was changed and prints nothing.
    CheckDlgButton(d, 1040, BST_UNCHECKED);
    // Print-to-file is turned off again and notified, so the file name is no longer checked when
    // the dialog closes.
    Press(d, 1040);
    SetText(d, 1154, "3");
    Press(d, IDCANCEL);
  });
  int answer = -1;
  // ShowPrintDialog is called directly, so the test reads its answer instead of going through the
  // menu.
  steps.Run([&] { answer = ShowPrintDialog(*doc); });
  EXPECT_EQ(answer, kPrintAnswerNothing);
  // The four messages are the page number, the empty name, the missing folder and the long name.
  EXPECT_EQ(steps.messages.size(), 4u);
  // The long name was refused before any file was created under the deep folder.
  EXPECT_TRUE(fs::is_empty(deep));
  // Closing kept the copies of 3 and the first page of 65534, and marked the document changed.
  EXPECT_EQ(doc->m_pPageSetup->Copies, 3);
  EXPECT_EQ(doc->m_pRepIO->m_stream.settings.firstPage, 65534u);
  EXPECT_TRUE(doc->IsModified());

  // Preview answers 3 although the dialog ends through OK; All stores 1 to 65535.
  steps.Dialog("Print", [](HWND d) {
    // The reopened dialog shows the stored range chosen, with 65534 in the from edit.
    EXPECT_TRUE(Checked(d, 1058));
    EXPECT_EQ(ControlText(d, 1152), "65534");
    CheckDlgButton(d, 1058, BST_UNCHECKED);
    CheckDlgButton(d, 1056, BST_CHECKED);
    // Row 2 of the 1140 combo is chosen here and comes back below as printWhat 2.
    Choose(d, 1140, 2);
    Press(d, 1026);
  });
  steps.Run([&] { answer = ShowPrintDialog(*doc); });
  // The preview answer also sets run mode 2. Choosing All resets the stored range to 1 and 65535.
  EXPECT_EQ(answer, kPrintAnswerPreview);
  EXPECT_EQ(doc->m_nRunMode, 2);
  EXPECT_EQ(ctx.printWhat, 2);
  EXPECT_EQ(doc->m_pRepIO->m_stream.settings.firstPage, 1u);
  EXPECT_EQ(doc->m_pRepIO->m_stream.settings.lastPage, 65535u);
  // Reset so that later tests do not inherit preview mode or the choice of what to print.
  ctx.printWhat = 0;
  doc->m_nRunMode = 0;

  // Cancel without a change stores nothing.
  steps.Dialog("Print", [](HWND d) {
    SetText(d, 1154, "9");  // the change makes it Close...
    EXPECT_EQ(ControlText(d, IDCANCEL), "Clos&e");
    Press(d, IDOK);  // ...but OK prints
  });
  steps.Run([&] { answer = ShowPrintDialog(*doc); });
  // OK answers print and keeps the edited copies of 9. The count is then set back to 1.
  EXPECT_EQ(answer, kPrintAnswerPrint);
  EXPECT_EQ(doc->m_pPageSetup->Copies, 9);
  doc->m_pPageSetup->Copies = 1;
}

TEST_F(OptionDialogs, APrinterThatWentAwayIsReportedNotPrinted) {
  PrintRunContext& ctx = GetPrintRunContext();
  const std::string kept = ctx.printer.printerName;
  // No printer has this name, so the printer information cannot be read.
  ctx.printer.printerName = "vt-queue-that-went-away";
  // Only the message is queued, with no Dialog step, because the dialog does not open on a printer
  // that cannot be read.
  steps.Message("Error retrieving printer information");
  int answer = -1;
  steps.Run([&] { answer = ShowPrintDialog(*doc); });
  EXPECT_EQ(answer, kPrintAnswerNothing);
  // Nor can Page Setup run on it.
  EXPECT_EQ(OnFilePageSetup(*doc), 0);
  // The real name is put back so the following tests can reach the printer again.
  ctx.printer.printerName = kept;
}

TEST_F(OptionDialogs, PageSetupMarginsPaperAndOrientation) {
  PrintRunContext& ctx = GetPrintRunContext();
  ctx.printer.printerName = kPdfPrinterName;
  // The document's device name is set as well as the print context. snprintf cuts the name to the
  // buffer and ends it with a zero.
  std::snprintf(doc->m_szPrinterDevice, sizeof doc->m_szPrinterDevice, "%s", kPdfPrinterName);
  const PageSetupRec before = *doc->m_pPageSetup;
  steps.Dialog("Page Setup", [](HWND d) {
    SetText(d, 205, "0.50");
    Press(d, IDCANCEL);
  });
  Command(kCmdPageSetup);
  // Cancel after a margin edit leaves the page setup equal to the copy and the document
  // unmodified.
  EXPECT_TRUE(PageSetupEqual(before, *doc->m_pPageSetup));
  EXPECT_FALSE(doc->IsModified());
  steps.Dialog("Page Setup", [](HWND d) {
    EXPECT_EQ(ControlText(d, 209), "Margins (Inches)");
    SetText(d, 201, "6.00");
    // 6.00 plus 5.00 is 11 inches of top and bottom margin, which the message says exceeds the
    // page length.
    SetText(d, 203, "5.00");
    Press(d, IDOK);
  });
  steps.Message("Top plus bottom margin exceeds page length");
  // A left margin wider than the paper, upright or turned.
  steps.Dialog("Page Setup", [](HWND d) {
    SetText(d, 201, "0.50");
    SetText(d, 203, "0.50");
    // The 9-inch left margin alone is too wide, with the right margin unchanged.
    SetText(d, 205, "9.00");
    Press(d, IDOK);
  });
  steps.Message("Left plus right margin exceeds page width");
  steps.Dialog("Page Setup", [](HWND d) {
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 205));
    SetText(d, 205, "4.00");
    // 4.00 and 4.50 are each narrower than the page but are refused together.
    SetText(d, 207, "4.50");
    Press(d, IDOK);
  });
  steps.Message("Left plus right margin exceeds page width");
  steps.Dialog("Page Setup", [](HWND d) {
    // Turned to landscape, 4.50 plus 4.00 is refused as longer than the page, although the upright
    // page took these margins in the width.
    SetText(d, 201, "4.50");
    SetText(d, 203, "4.00");
    SetText(d, 205, "0.50");
    SetText(d, 207, "0.50");
    CheckDlgButton(d, 230, BST_UNCHECKED);
    CheckDlgButton(d, 231, BST_CHECKED);
    Press(d, IDOK);
  });
  steps.Message("Top plus bottom margin exceeds page length");
  steps.Dialog("Page Setup", [](HWND d) {
    CheckDlgButton(d, 231, BST_UNCHECKED);
    CheckDlgButton(d, 230, BST_CHECKED);
    // Back to portrait so that only the unreadable "x" is refused.
    SetText(d, 201, "x");
    Press(d, IDOK);
  });
  steps.Message(kBadNumber);
  steps.Dialog("Page Setup", [](HWND d) {
    SetText(d, 201, "0.75");
    SetText(d, 203, "0.60");
    SetText(d, 205, "0.50");
    // A4 in landscape, with top 0.75, bottom 0.60 and left 0.50, gives 75, 60 and 50 below.
    Choose(d, 200, Find(d, 200, "A4"));
    CheckDlgButton(d, 230, BST_UNCHECKED);
    CheckDlgButton(d, 231, BST_CHECKED);
    Press(d, IDOK);
  });
  Command(kCmdPageSetup);
  const PageSetupRec& ps = *doc->m_pPageSetup;
  EXPECT_EQ(ps.LeftMargin, 50);
  EXPECT_EQ(ps.TopMargin, 75);
  EXPECT_EQ(ps.BottomMargin, 60);
  EXPECT_EQ(ps.Landscape, 1);
  EXPECT_EQ(ctx.printer.paperCode, kDmPaperA4);
  // 2970 is A4's 297 mm length in tenths of a millimetre.
  EXPECT_EQ(ps.PaperLength, 2970);
  EXPECT_TRUE(doc->IsModified());
  *doc->m_pPageSetup = before;
  // The page setup was restored just above. The paper code is set back to letter here.
  ctx.printer.paperCode = kDmPaperLetter;
}

TEST_F(OptionDialogs, DefaultSettingsChecksAndTheKeysInOrder) {
  const DocSettings before = doc->m_settings;
  // The file text is kept so that Cancel can be checked to have written nothing at all.
  const std::string iniBefore = Slurp(Ini());
  steps.Dialog("Default Settings", [](HWND d) { Press(d, IDCANCEL); });
  Command(kCmdDefaults);
  EXPECT_EQ(Slurp(Ini()), iniBefore);
  steps.Dialog("Default Settings", [this](HWND d) {
    EXPECT_EQ(ControlText(d, 209), "Margins (Inches)");
    const int pts = doc->m_settings.pts;
    // The size is held in tenths of a point and shown with one decimal: a pts value of 95 reads
    // "9.5" and 100 reads "10.0".
    EXPECT_EQ(ControlText(d, 218), std::to_string(pts / 10) + "." + std::to_string(pts % 10));
    EXPECT_EQ(SendDlgItemMessageA(d, 223, CB_GETCOUNT, 0, 0), 16);
    // The paper combo may be disabled. It is only chosen from when it is enabled.
    if (Enabled(d, 200)) Choose(d, 200, Find(d, 200, "Letter"));
    SetText(d, 201, "5.00");
    SetText(d, 203, "6.00");
    Press(d, IDOK);
  });
  steps.Message("Top plus bottom margin exceeds page length");
  steps.Dialog("Default Settings", [](HWND d) {
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 201));
    SetText(d, 201, "0.40");
    SetText(d, 203, "0.30");
    SetText(d, 205, "9.00");
    Press(d, IDOK);
  });
  steps.Message("Left plus right margin exceeds page width");
  steps.Dialog("Default Settings", [](HWND d) {
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 205));
    SetText(d, 205, "0.50");
    // 3.9 and 500.1 are refused and 500.0 passes, so the range 4 to 500 points includes both ends.
    SetText(d, 218, "3.9");
    Press(d, IDOK);
  });
  steps.Message("Invalid point size:\r\nRange is 4 to 500 points");
  steps.Dialog("Default Settings", [](HWND d) {
    SetText(d, 218, "500.1");
    Press(d, IDOK);
  });
  steps.Message("Invalid point size:\r\nRange is 4 to 500 points");
  steps.Dialog("Default Settings", [](HWND d) {
    SetText(d, 218, "500.0");
    // Controls 211 and 220 are checked one after the other: 3 is refused in the first and 31 in
    // the second. The accepted 30 and 4 become rulPit and vRulPit.
    SetText(d, 211, "3");
    Press(d, IDOK);
  });
  steps.Message("Ruler spacing may be 4 to 30 units per inch");
  steps.Dialog("Default Settings", [](HWND d) {
    SetText(d, 211, "30");
    SetText(d, 220, "31");
    Press(d, IDOK);
  });
  steps.Message("Ruler spacing may be 4 to 30 units per inch");
  steps.Dialog("Default Settings", [this](HWND d) {
    // The settings file cannot be written: said so, the dialog stays, nothing changes.
    fs::rename(Ini(), Ini() + ".kept");
    // With a directory standing where the file was, the write fails.
    fs::create_directory(Ini());
    SetText(d, 220, "4");
    SetText(d, 218, "9.5");
    SetText(d, 217, "Courier");
    // Row 9 of the 223 combo is stored as color 9 below.
    Choose(d, 223, 9);
    Press(d, IDOK);
  });
  steps.Message("Error writing to program initialization file");
  steps.Dialog("Default Settings", [this, &before](HWND d) {
    // The failed write changed nothing in memory. The file is then put back so the next OK can
    // write.
    EXPECT_EQ(doc->m_settings.pts, before.pts);
    fs::remove(Ini());
    fs::rename(Ini() + ".kept", Ini());
    Press(d, IDOK);
  });
  Command(kCmdDefaults);
  EXPECT_EQ(steps.messages.size(), 7u);
  const DocSettings& s = doc->m_settings;
  EXPECT_EQ(s.topM, 40);
  EXPECT_EQ(s.botM, 30);
  EXPECT_EQ(s.leftM, 50);
  // The 9.5 typed before the failed write survives in the edit and is stored as 95 tenths.
  EXPECT_EQ(s.pts, 95);
  EXPECT_EQ(s.rulPit, 30);
  EXPECT_EQ(s.vRulPit, 4);
  EXPECT_STREQ(s.faceName, "Courier");
  EXPECT_EQ(s.color, 9);
  std::vector<std::string> keys = Keys(Ini(), "Defaults");
  // The file's own keys first, then the dialog's in the order it writes them.
  keys.erase(keys.begin(), keys.begin() + static_cast<long>(keys.size() - 14));
  EXPECT_EQ(keys, (std::vector<std::string>{"DefMeas", "PgLM", "BotM", "LeftM", "RightM", "TopM", "RulPit",
                                            "VRulPit", "Pts", "SnapTo", "Color", "FaceName", "LogF", "LogT"}));
  // Only the in-memory settings are restored. The file keeps the keys this test wrote.
  doc->m_settings = before;
}

TEST_F(OptionDialogs, FileSettingsWarningsAndTheFolderKeys) {
  const std::string iniBefore = Slurp(Ini());
  const std::string images = dir_ + "/images";
  // The images folder is created so that ImgDir passes its check.
  fs::create_directories(images);
  steps.Dialog("Default File Settings", [&](HWND d) {
    EXPECT_EQ(SendDlgItemMessageA(d, 1124, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessageA(d, 1125, CB_GETCOUNT, 0, 0), 12);
    SetText(d, 1122, dir_ + "/missing");
    // The trailing separator is typed on purpose. It is stored without it, as checked below.
    SetText(d, 1121, images + "/");
    Press(d, IDOK);
  });
  // Answering the warning with Cancel keeps the dialog open for the next step. Answering with OK,
  // as below, accepts the settings anyway.
  steps.Message("Report directory does not exist", IDCANCEL);
  steps.Dialog("Default File Settings", [&](HWND d) {
    SetText(d, 1122, dir_);
    // The settings file stands in as a table that has no index, which the dialog refuses.
    SetText(d, 1127, dir_ + "/kmw.ini");  // a table without its index
    Press(d, IDOK);
  });
  steps.Message("Report dictionary requires a table and an index file", IDCANCEL);
  steps.Dialog("Default File Settings", [&](HWND d) { Press(d, IDCANCEL); });
  Command(kCmdFileSettings);
  // Cancel after both warnings leaves the settings file byte for byte as it was.
  EXPECT_EQ(Slurp(Ini()), iniBefore);

  steps.Dialog("Default File Settings", [&](HWND d) {
    SetText(d, 1122, dir_);
    SetText(d, 1121, images + "/");
    SetText(d, 1126, dir_ + "/templates");
    // Text typed into the 1124 combo is stored as memExt.
    SetText(d, 1124, "PRN");
    Press(d, IDOK);
  });
  steps.Message("Template directory does not exist", IDOK);  // accepted anyway
  Command(kCmdFileSettings);
  EXPECT_STREQ(doc->m_settings.imgDir, images.c_str());  // without its trailing separator
  EXPECT_STREQ(doc->m_settings.memExt, "PRN");
  const std::vector<std::string> keys = Keys(Ini(), "Defaults");
  // These keys are only checked to be present. Their order in the file is not tested.
  for (const char* k : {"LibDir", "ImgDir", "MemExt", "ImgExt", "TemplateDir"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;
  // The Data Dictionary section holds exactly these two keys, in this order.
  EXPECT_EQ(Keys(Ini(), "Data Dictionary"), (std::vector<std::string>{"DataDict", "DataDictIndex"}));
}

TEST_F(OptionDialogs, PreferencesWriteTheirKeysAndKeepTheDialogOnAFailedWrite) {
  DocSettings& s = doc->m_settings;
  const DocSettings before = s;
  // Known starting values, so the check boxes' first states can be predicted.
  s.fileNew = 0;
  s.fieldLists = 0;
  s.scrBarHz = s.scrBarVt = 1;
  const std::string iniBefore = Slurp(Ini());
  steps.Dialog("Preferences", [](HWND d) {
    EXPECT_TRUE(Checked(d, 200));
    EXPECT_TRUE(Checked(d, 212));
    EXPECT_TRUE(Checked(d, 206));
    // The click on 203 is discarded by the Cancel that follows, so fileNew stays 0.
    Press(d, 203);
    Press(d, IDCANCEL);
  });
  Command(kCmdPreferences);
  EXPECT_EQ(Slurp(Ini()), iniBefore);
  EXPECT_EQ(s.fileNew, 0);

  steps.Dialog("Preferences", [this](HWND d) {
    CheckDlgButton(d, 200, BST_UNCHECKED);
    // Each check is notified with a Press, so the dialog updates the controls that depend on it.
    // The result is fileNew 3 and fieldLists 2.
    CheckDlgButton(d, 203, BST_CHECKED);
    Press(d, 203);
    CheckDlgButton(d, 212, BST_UNCHECKED);
    CheckDlgButton(d, 214, BST_CHECKED);
    Press(d, 214);
    CheckDlgButton(d, 206, BST_UNCHECKED);
    // Replacing the file with a directory makes the write on OK fail, and the dialog stays open.
    fs::rename(Ini(), Ini() + ".kept");
    fs::create_directory(Ini());
    Press(d, IDOK);
  });
  steps.Message("Error writing to program initialization file");
  steps.Dialog("Preferences", [this](HWND d) {
    // The failed write left the in-memory settings as they were.
    EXPECT_EQ(doc->m_settings.fileNew, 0);
    EXPECT_EQ(doc->m_settings.scrBarHz, 1);
    fs::remove(Ini());
    fs::rename(Ini() + ".kept", Ini());
    Press(d, IDOK);
  });
  Command(kCmdPreferences);
  EXPECT_EQ(s.fileNew, 3);
  EXPECT_EQ(s.fieldLists, 2);
  EXPECT_EQ(s.scrBarHz, 0);
  EXPECT_EQ(s.scrBarVt, 1);
  std::vector<std::string> keys = Keys(Ini(), "Preferences");
  std::vector<std::string> ours;
  // Other keys are filtered out, so only the relative order of these four is checked.
  for (const std::string& k : keys)
    if (k == "FileNew" || k == "FieldLists" || k == "ScrBarHz" || k == "ScrBarVt") ours.push_back(k);
  EXPECT_EQ(ours, (std::vector<std::string>{"FileNew", "FieldLists", "ScrBarHz", "ScrBarVt"}));
  EXPECT_NE(Slurp(Ini()).find("ScrBarHz=0"), std::string::npos);
  // The layout lost its horizontal scroll bar at once.
  int shownHorizontal = 0;
  // Counts visible horizontal scroll bars that are children of the ruler view. A bar whose style
  // lacks SBS_VERT is horizontal.
  for (HWND h : vt_ui::AllWindows()) {
    char cls[32] = {};
    // GetClassNameA returns 0 on failure, so a window whose class cannot be read is skipped.
    if (IsWindow(h) && GetParent(h) == doc->m_pMainFrame->m_wndRulerView.m_hWnd && GetClassNameA(h, cls, sizeof cls) &&
        std::string(cls) == "SCROLLBAR" && (GetWindowLongA(h, GWL_STYLE) & SBS_VERT) == 0 && IsWindowVisible(h))
      ++shownHorizontal;
  }
  EXPECT_EQ(shownHorizontal, 0);
  s = before;
  // The settings are restored first, and then the bars are rearranged with them.
  doc->m_pMainFrame->m_wndRulerView.RepositionBars();
}

TEST_F(OptionDialogs, DataSourcePreferencesAndTheConnectionsCommand) {
  DocSettings& s = doc->m_settings;
  const DocSettings before = s;
  s.newReportAlwaysUseSameDS = 1;
  // A source name that no longer exists leaves the source combo with no selection.
  std::snprintf(s.defaultDataSource, sizeof s.defaultDataSource, "%s", "GoneAway");
  s.readReportAlwaysUseSameDS = 0;
  steps.Dialog("Data Source", [](HWND d) {
    EXPECT_TRUE(Checked(d, 201));
    EXPECT_EQ(SendDlgItemMessageA(d, 202, CB_GETCURSEL, 0, 0), -1);  // the stored source is gone
    EXPECT_TRUE(Enabled(d, 202));
    EXPECT_NE(Find(d, 202, "VortelleSample"), -1);
    Choose(d, 202, Find(d, 202, "VortelleSample"));
    CheckDlgButton(d, 203, BST_UNCHECKED);
    // Control 204 checked gives readReportAlwaysUseSameDS 1.
    CheckDlgButton(d, 204, BST_CHECKED);
    Press(d, IDOK);
  });
  Command(kCmdDataSource);
  EXPECT_STREQ(s.defaultDataSource, "VortelleSample");
  EXPECT_EQ(s.readReportAlwaysUseSameDS, 1);
  // With both "same source" settings on, the Connections command is disabled.
  EXPECT_FALSE(doc->m_pMainFrame->IsCommandEnabled(kCmdConnections));
  const std::string ini = Slurp(Ini());
  EXPECT_NE(ini.find("NewReportAlwaysUseSameDS=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ReadReportAlwaysUseSameDS=1"), std::string::npos) << ini;
  // ReadReportAlwaysUseSameDS is written last in the Defaults section.
  EXPECT_EQ(Keys(Ini(), "Defaults").back(), "ReadReportAlwaysUseSameDS");

  steps.Dialog("Data Source", [](HWND d) {
    CheckDlgButton(d, 201, BST_UNCHECKED);
    CheckDlgButton(d, 200, BST_CHECKED);
    // The notified click on 200 disables the source combo. newReportAlwaysUseSameDS becomes 0, and
    // that enables Connections again.
    Press(d, 200);
    EXPECT_FALSE(Enabled(d, 202));
    Press(d, IDOK);
  });
  Command(kCmdDataSource);
  EXPECT_EQ(s.newReportAlwaysUseSameDS, 0);
  EXPECT_TRUE(doc->m_pMainFrame->IsCommandEnabled(kCmdConnections));
  s = before;
}

TEST_F(OptionDialogs, TheLabelFileWarningComesOncePerDocument) {
  // Hidden label file: the stock combo keeps only its user-defined row.
  fs::rename(dir_ + "/kmlabels.ini", dir_ + "/kmlabels.kept");
  // The per-document flag is cleared so that the warning is due again.
  doc->m_bLabelFileWarned = FALSE;
  steps.Message("Unable to read KMLABELS.INI");
  steps.Dialog("Record Layout", [](HWND d) {
    EXPECT_EQ(SendDlgItemMessageA(d, 220, CB_GETCOUNT, 0, 0), 1);
    Press(d, IDCANCEL);
  });
  steps.Dialog("Record Layout", [](HWND d) { Press(d, IDCANCEL); });
  // Both commands run inside one Run, so a single queued message must serve both dialogs. The
  // count of 1 below shows the warning came only once.
  steps.Run([this] {
    SendMessageA(frame, WM_COMMAND, kCmdRecordLayout, 0);
    SendMessageA(frame, WM_COMMAND, kCmdRecordLayout, 0);
  });
  EXPECT_EQ(steps.messages.size(), 1u);
  // The label file is restored for the tests that read stocks.
  fs::rename(dir_ + "/kmlabels.kept", dir_ + "/kmlabels.ini");
}

// What the format tests change of an item, to be put back (its font handle
// belongs to the layout and is not copied).
struct ItemLook {
  // Copies the font index, size, style and flags on construction and writes them back on
  // destruction. The item must outlive this object, since only a reference to it is held.
  explicit ItemLook(ReportItemHead& h)
      : item(h), fontIndex(h.fontIndex), pointSize(h.pointSize), fontStyle(h.fontStyle), flags(h.flags) {}
  ~ItemLook() {
    item.fontIndex = fontIndex;
    item.pointSize = pointSize;
    item.fontStyle = fontStyle;
    // The flags are restored without the selection bit, so the restored item is also left
    // unselected.
    item.flags = flags & ~kItemSelected;
  }
  ReportItemHead& item;
  int32_t fontIndex, pointSize;
  uint8_t fontStyle;
  uint32_t flags;
};

// The placed fields of the report, in layout order.
std::vector<ReportItemHead*> PlacedItems(CKmDoc& doc) {
  std::vector<ReportItemHead*> items;
  // Only items whose flags carry kItemKindField are kept, in the order ForEachLayoutItem visits
  // them.
  ForEachLayoutItem(*doc.m_pLayout, [&items](ReportItemHead& h) {
    if ((h.flags & kItemKindField) != 0) items.push_back(&h);
  });
  return items;
}

TEST_F(OptionDialogs, FormatBarShowsMixedSelectionsAndAppliesStyles) {
  FrameBars* bars = doc->m_pBars;
  ASSERT_NE(bars, nullptr);
  // The format bar setting is turned on, and UpdateActionBar then shows the bar.
  doc->m_settings.formatBar = 1;
  bars->UpdateActionBar();
  ASSERT_TRUE(bars->FormatBarShown());
  std::vector<ReportItemHead*> items = PlacedItems(*doc);
  ASSERT_GE(items.size(), 3u);
  ReportItemHead& a = *items[0];
  ReportItemHead& b = *items[1];
  ReportItemHead& c = *items[2];
  // Declared after the references, so the destructors put C, B and A back at the end of the test.
  ItemLook keptA(a), keptB(b), keptC(c);
  // Two in one size, one in another; one bold; one trimmed.
  for (ReportItemHead* h : {&a, &b, &c}) {
    h->fontIndex = a.fontIndex;
    h->fontStyle = 0;
    h->flags |= kItemFixedPosition;
  }
  a.pointSize = b.pointSize = 100;
  c.pointSize = 120;
  // Only a is bold, and only b lacks kItemFixedPosition. So bold and trim below both read 2, which
  // means mixed. A value of 1 means all and 0 means none.
  a.fontStyle = 1;
  b.flags &= ~kItemFixedPosition;
  CKmView& view = *doc->m_pView;
  view.ClearSelection();
  view.SelectObject(a, true);
  view.SelectObject(b, true);
  view.SelectObject(c, true);
  bars->UpdateFormatBar();
  const FormatSelectionState& s = bars->m_state;
  EXPECT_EQ(s.selected, 3);
  EXPECT_EQ(s.currentFont, a.fontIndex);
  EXPECT_EQ(s.currentSize, -1);  // mixed sizes: no size chosen
  EXPECT_EQ(SendMessageA(bars->m_hSizeBox, CB_GETCURSEL, 0, 0), -1);
  EXPECT_EQ(SendMessageA(bars->m_hFontBox, CB_GETCURSEL, 0, 0), a.fontIndex);
  EXPECT_EQ(s.bold, 2);
  EXPECT_EQ(s.italic, 0);
  EXPECT_EQ(s.trim, 2);
  EXPECT_EQ(bars->m_formatBar.Find(kCmdBold)->check, 2);
  EXPECT_TRUE(bars->m_formatBar.Find(kCmdBold)->enabled);
  EXPECT_FALSE(bars->m_formatBar.Find(kCmdAlignJustify)->enabled);  // not all word-wrapped
  // Bold on a mixed selection makes all bold, and again makes none bold.
  EXPECT_TRUE(bars->HandleCommand(kCmdBold, BN_CLICKED));
  // The AND of the styles has bit 0 set, so every item is now bold.
  EXPECT_EQ((a.fontStyle & b.fontStyle & c.fontStyle) & 1, 1);
  EXPECT_EQ(bars->m_formatBar.Find(kCmdBold)->check, 1);
  EXPECT_TRUE(bars->HandleCommand(kCmdBold, BN_CLICKED));
  EXPECT_EQ((a.fontStyle | b.fontStyle | c.fontStyle) & 1, 0);
  EXPECT_TRUE(doc->IsModified());
  // Trim on a mixed selection trims all.
  EXPECT_TRUE(bars->HandleCommand(kCmdTrim, BN_CLICKED));
  // Trimming clears kItemFixedPosition on every selected item.
  EXPECT_EQ((a.flags | b.flags | c.flags) & kItemFixedPosition, 0u);
  // Right alignment: the right button is on for all.
  EXPECT_TRUE(bars->HandleCommand(kCmdAlignRight, BN_CLICKED));
  EXPECT_EQ(bars->m_state.right, 1);
  EXPECT_EQ(bars->m_state.left, 0);
  // Nothing selected: the style buttons are off and take no command.
  view.ClearSelection();
  bars->UpdateFormatBar();
  EXPECT_FALSE(bars->m_formatBar.Find(kCmdBold)->enabled);
  // HandleCommand returns false when it does not take the command.
  EXPECT_FALSE(bars->HandleCommand(kCmdBold, BN_CLICKED));
  EXPECT_FALSE(bars->HandleCommand(kCmdAlignLeft, BN_CLICKED));
}

// Auto/Freeform follows the marked lines: off with none, down when all are
// freeform, mixed between; a click makes automatic lines freeform (and mixed
// ones automatic), and the heights are in the saved report.
TEST_F(OptionDialogs, AutoFreeformButtonTogglesTheMarkedLines) {
  FrameBars* bars = doc->m_pBars;
  ASSERT_NE(bars, nullptr);
  // The bar shows what it reflects only while shown (a settings file may hide it).
  bars->ShowFormatBar(true);
  ASSERT_TRUE(bars->FormatBarShown());
  LayoutTables& t = *doc->m_pLayout;
  ASSERT_GE(t.Lines().lastUsed, 1);
  // lastUsed is the last index in use, so the loop includes it. The cast keeps the mask within a
  // BYTE after ~ widens it to int.
  for (int i = 0; i <= t.Lines().lastUsed; ++i) t.bandRecords[i].flags &= static_cast<BYTE>(~kLineMarked);
  bars->UpdateFormatBar();
  const ToolSlot* button = bars->m_formatBar.Find(kCmdAutoFreeform);
  ASSERT_NE(button, nullptr);
  // With no line marked, the button is disabled and its click is not taken.
  EXPECT_FALSE(button->enabled);
  EXPECT_FALSE(bars->HandleCommand(kCmdAutoFreeform, BN_CLICKED));
  // Delete clears or brings the last Clear back: with nothing selected,
  // marked or held it is off, and up.
  EXPECT_FALSE(bars->m_formatBar.Find(kCmdClearOrUndo)->enabled);
  EXPECT_EQ(bars->m_formatBar.Find(kCmdClearOrUndo)->check, 0);

  BandLineRec& first = t.bandRecords[0];
  BandLineRec& second = t.bandRecords[1];
  // Both lines start automatic, which the check values below depend on.
  ASSERT_EQ(first.heightMode, kHeightAutomatic);
  ASSERT_EQ(second.heightMode, kHeightAutomatic);
  first.flags |= kLineMarked;
  bars->UpdateFormatBar();
  EXPECT_TRUE(button->enabled);
  EXPECT_EQ(button->check, 0);
  // One marked automatic line turns freeform with a height above zero. The unmarked second line is
  // untouched, and the button now reads 1.
  EXPECT_TRUE(bars->HandleCommand(kCmdAutoFreeform, BN_CLICKED));
  EXPECT_NE(first.heightMode, kHeightAutomatic);
  EXPECT_GT(first.height, 0u);
  EXPECT_EQ(second.heightMode, kHeightAutomatic);
  EXPECT_EQ(button->check, 1);
  EXPECT_TRUE(doc->IsModified());
  second.flags |= kLineMarked;
  bars->UpdateFormatBar();
  // Marked lines of both kinds read 2. A click then makes both automatic and the button reads 0.
  EXPECT_EQ(button->check, 2);
  EXPECT_TRUE(bars->HandleCommand(kCmdAutoFreeform, BN_CLICKED));
  EXPECT_EQ(first.heightMode, kHeightAutomatic);
  EXPECT_EQ(second.heightMode, kHeightAutomatic);
  EXPECT_EQ(button->check, 0);
  // Freeform once more, then back: the sample report is left as it was.
  second.flags &= static_cast<BYTE>(~kLineMarked);
  EXPECT_TRUE(bars->HandleCommand(kCmdAutoFreeform, BN_CLICKED));
  EXPECT_NE(first.heightMode, kHeightAutomatic);
  EXPECT_TRUE(bars->HandleCommand(kCmdAutoFreeform, BN_CLICKED));
  // The first line is unmarked and the modified flag cleared, so the sample report is as it was.
  first.flags &= static_cast<BYTE>(~kLineMarked);
  doc->SetModifiedFlag(FALSE);
}

// The spins beside the measure and count edits step them as the arrows are
// pressed, within each field's limits; Cancel keeps the report as it was.
TEST_F(OptionDialogs, SpinsStepTheirFieldsWithinTheirLimits) {
  // Kept so that Cancel can be checked to leave the page setup untouched.
  const PageSetupRec before = *doc->m_pPageSetup;
  // A spin's arrow keys step it as its arrows do.
  auto press = [](HWND d, int spin, WPARAM key, int times) {
    // Each WM_KEYDOWN is one step of the spin.
    for (int i = 0; i < times; ++i) SendDlgItemMessageA(d, spin, WM_KEYDOWN, key, 0);
  };
  auto up = [&](HWND d, int spin, int times) { press(d, spin, VK_UP, times); };
  auto down = [&](HWND d, int spin, int times) { press(d, spin, VK_DOWN, times); };
  steps.Dialog("Record Layout", [&](HWND d) {
    Choose(d, 220, 0);  // User-defined: the size fields and their spins are open
    ASSERT_TRUE(Enabled(d, 208));
    SetText(d, 207, "1.00");
    // Five steps of 0.10 take 1.00 to 1.50.
    up(d, 208, 5);
    EXPECT_EQ(ControlText(d, 207), "1.50");
    SetText(d, 207, "99.95");
    // Two steps up from 99.95 stop at the 99.99 limit instead of passing it.
    up(d, 208, 2);
    EXPECT_EQ(ControlText(d, 207), "99.99");
    SetText(d, 207, "0.05");
    // Two steps down from 0.05 stop at 0.00.
    down(d, 208, 2);
    EXPECT_EQ(ControlText(d, 207), "0.00");
    SetText(d, 205, "0.15");
    down(d, 206, 3);
    EXPECT_EQ(ControlText(d, 205), "0.10");  // a record is never narrower
    SetText(d, 203, "998");
    // Three steps up from 998 stop at 999.
    up(d, 204, 3);
    EXPECT_EQ(ControlText(d, 203), "999");
    // A stock fixes the size: its spins close with the fields.
    Choose(d, 220, Find(d, 220, "Address 3x10"));
    EXPECT_FALSE(Enabled(d, 204));
    EXPECT_FALSE(Enabled(d, 208));
    Press(d, IDCANCEL);
  });
  Command(kCmdRecordLayout);
  // Cancel after all the stepping leaves the page setup equal to the copy.
  EXPECT_TRUE(PageSetupEqual(before, *doc->m_pPageSetup));

  steps.Dialog("Default Settings", [&](HWND d) {
    SetText(d, 201, "0.05");
    // 0.05 steps down to 0.00, then three steps of 0.10 give 0.30.
    down(d, 202, 1);
    EXPECT_EQ(ControlText(d, 201), "0.00");
    up(d, 202, 3);
    EXPECT_EQ(ControlText(d, 201), "0.30");
    SetText(d, 207, "abc");
    up(d, 208, 1);
    EXPECT_EQ(ControlText(d, 207), "abc");  // text that does not read is left alone
    SetText(d, 211, "29");
    // The ruler spins step by one and stop at 30 and at 4.
    up(d, 212, 3);
    EXPECT_EQ(ControlText(d, 211), "30");
    SetText(d, 220, "5");
    down(d, 221, 3);
    EXPECT_EQ(ControlText(d, 220), "4");
    Press(d, IDCANCEL);
  });
  Command(kCmdDefaults);
}

// F1 on a control the Print dialog adds gives that control's help; on another
// control, the dialog's own.
TEST_F(OptionDialogs, PrintDialogContextHelp) {
  GetPrintRunContext().printer.printerName = kPdfPrinterName;
  // Clears the recorded help requests, so only this test's three are counted.
  ClearHelpRequests();
  steps.Dialog("Print", [](HWND d) {
    // The first two requests go as HELP_WM_HELP with pairs that begin with the control's ID and
    // then its help ID. The third control gives the dialog's own context.
    SendDlgItemMessageA(d, 1140, WM_KEYDOWN, VK_F1, 0);
    SendDlgItemMessageA(d, 1026, WM_KEYDOWN, VK_F1, 0);
    SendDlgItemMessageA(d, 1154, WM_KEYDOWN, VK_F1, 0);
    Press(d, IDCANCEL);
  });
  // The first request of the run says that no help viewer exists.
  steps.Message("no help viewer");
  Command(kCmdPrint);
  const std::vector<HelpRequest>& asked = HelpRequests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].command, static_cast<UINT>(HELP_WM_HELP));
  ASSERT_GE(asked[0].pairs.size(), 2u);
  EXPECT_EQ(asked[0].pairs[0], 1140u);
  EXPECT_EQ(asked[0].pairs[1], 1109u);
  ASSERT_GE(asked[1].pairs.size(), 2u);
  EXPECT_EQ(asked[1].pairs[1], 1111u);
  EXPECT_EQ(asked[2].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(asked[2].data, 1023u);
}

TEST_F(OptionDialogs, SizeBoxRefusesWhatTheFontCannotTake) {
  FrameBars* bars = doc->m_pBars;
  ASSERT_NE(bars, nullptr);
  doc->m_settings.formatBar = 1;
  bars->UpdateActionBar();
  std::vector<ReportItemHead*> items = PlacedItems(*doc);
  ASSERT_GE(items.size(), 1u);
  ReportItemHead& a = *items[0];
  ItemLook kept(a);
  // The size is in tenths of a point: 100 is 10 points.
  a.pointSize = 100;
  doc->m_pView->ClearSelection();
  doc->m_pView->SelectObject(a, true);
  bars->UpdateFormatBar();
  // Beeps are counted from here, so each refused size adds exactly one.
  const long beeps = BeepCount();
  // 501 is refused with a beep, and the size stays at 100.
  SetWindowTextA(bars->m_hSizeBox, "501");
  SendMessageA(frame, WM_COMMAND, kCmdPtSizeEnter, 0);
  EXPECT_EQ(BeepCount(), beeps + 1);
  EXPECT_EQ(a.pointSize, 100);
  SetWindowTextA(bars->m_hSizeBox, "3.9");
  SendMessageA(frame, WM_COMMAND, kCmdPtSizeEnter, 0);
  EXPECT_EQ(BeepCount(), beeps + 2);
  // "4", the lowest size taken, is stored as 40.
  SetWindowTextA(bars->m_hSizeBox, "4");
  SendMessageA(frame, WM_COMMAND, kCmdPtSizeEnter, 0);
  EXPECT_EQ(a.pointSize, 40);
  // A leading space is read past, and 9.5 is stored as 95. The box lists the size right-aligned,
  // as "  9.5".
  SetWindowTextA(bars->m_hSizeBox, " 9.5");
  SendMessageA(frame, WM_COMMAND, kCmdPtSizeEnter, 0);
  EXPECT_EQ(a.pointSize, 95);
  EXPECT_GE(SendMessageA(bars->m_hSizeBox, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>("  9.5")), 0);
  EXPECT_EQ(ui_test::Text(bars->m_hSizeBox), "  9.5");
  // A font of fixed sizes takes only its own.
  FontEntry& font = doc->m_pFonts->table[static_cast<size_t>(a.fontIndex)];
  const FontEntry keptFont = font;
  // A font with the two fixed sizes 8 and 10 lists only those, refuses 12 and takes 10 as 100.
  font.sizeCount = 2;
  font.sizes[0] = 8;
  font.sizes[1] = 10;
  bars->UpdateFormatBar();
  EXPECT_EQ(SendMessageA(bars->m_hSizeBox, CB_GETCOUNT, 0, 0), 2);
  SetWindowTextA(bars->m_hSizeBox, "12");
  SendMessageA(frame, WM_COMMAND, kCmdPtSizeEnter, 0);
  EXPECT_EQ(BeepCount(), beeps + 3);
  EXPECT_EQ(a.pointSize, 95);
  SetWindowTextA(bars->m_hSizeBox, "10");
  SendMessageA(frame, WM_COMMAND, kCmdPtSizeEnter, 0);
  EXPECT_EQ(a.pointSize, 100);
  // The copied entry is put back so the font table is as it was.
  font = keptFont;
  doc->m_pView->ClearSelection();
}

TEST_F(OptionDialogs, ToolbarsDialogShowsAndHidesTheBars) {
  FrameBars* bars = doc->m_pBars;
  ASSERT_NE(bars, nullptr);
  doc->m_settings.formatBar = 1;
  bars->UpdateActionBar();
  ASSERT_TRUE(bars->ActionBarShown());
  ASSERT_TRUE(bars->FormatBarShown());
  // The bar list's rows carry their check; a click on a row toggles it.
  auto rowChecked = [](HWND d, int row) { return SendDlgItemMessageA(d, 200, LB_GETITEMDATA, row, 0) == 1; };
  auto clickRow = [](HWND d, int row) {
    // Clicks assume rows 14 pixels tall: row 1 is hit at y 19, which is 14 + 5.
    SendDlgItemMessageA(d, 200, WM_LBUTTONDOWN, 1, MAKELPARAM(20, static_cast<WORD>(row * 14 + 5)));
  };
  steps.Dialog("Toolbars", [&](HWND d) {
    EXPECT_TRUE(rowChecked(d, 0));
    EXPECT_TRUE(rowChecked(d, 1));
    clickRow(d, 1);
    EXPECT_FALSE(rowChecked(d, 1));
    EXPECT_EQ(SendDlgItemMessageA(d, 200, LB_GETCURSEL, 0, 0), 1);
    // Cancel discards the toggle, so the format bar stays shown.
    Press(d, IDCANCEL);
  });
  Command(30202);
  EXPECT_TRUE(bars->FormatBarShown());
  steps.Dialog("Toolbars", [&](HWND d) {
    // Space toggles the selected row; a bar's first letter only selects it.
    HWND list = GetDlgItem(d, 200);
    // Typing 'f' only selects row 1. The Space that follows is what toggles it.
    SendMessageA(list, WM_CHAR, 'f', 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(rowChecked(d, 1));
    SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_FALSE(rowChecked(d, 1));
    clickRow(d, 0);
    // Two clicks toggle row 0 off and on again, so the action bar stays shown.
    clickRow(d, 0);
    EXPECT_TRUE(rowChecked(d, 0));
    // Unchecking 201 hides the tool tips and writes ToolHelp=0.
    CheckDlgButton(d, 201, BST_UNCHECKED);
    Press(d, IDOK);
  });
  Command(30202);
  EXPECT_FALSE(bars->FormatBarShown());
  EXPECT_TRUE(bars->ActionBarShown());
  EXPECT_FALSE(bars->m_formatBar.TipsShown());
  EXPECT_NE(Slurp(Ini()).find("ToolHelp=0"), std::string::npos);
  bars->UpdateActionBar();  // the switch keeps it hidden
  EXPECT_FALSE(bars->FormatBarShown());
  // Restores the bar and tip settings and shows the bars again for the later tests.
  doc->m_settings.formatBar = 1;
  doc->m_settings.toolHelp = 1;
  bars->ApplySettings();
  bars->UpdateActionBar();
}

TEST_F(OptionDialogs, RulerSpacingTakesFourToThirty) {
  const BYTE kept = doc->m_settings.rulPit;
  steps.Dialog("Ruler Spacing", [](HWND d) {
    HWND track = GetDlgItem(d, 200);
    // The track bar's own keys: Page Down, Left, Right.
    for (int i = 0; i < 20; ++i) SendMessageA(track, WM_KEYDOWN, VK_NEXT, 0);
    // Twenty Page Downs reach the top of 30, and twenty Lefts the bottom of 4.
    EXPECT_EQ(ControlText(d, 201), "Horizontal Spacing: 30");
    for (int i = 0; i < 20; ++i) SendMessageA(track, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(ControlText(d, 201), "Horizontal Spacing: 4");
    SendMessageA(track, WM_KEYDOWN, VK_RIGHT, 0);
    Press(d, IDOK);
  });
  Command(30206);
  // The single Right from 4 is stored as 6.
  EXPECT_EQ(doc->m_settings.rulPit, 6);
  doc->m_settings.rulPit = kept;
}

TEST_F(OptionDialogs, ScreensBothBarsAtOneAndTwoTimes) {
  FrameBars* bars = doc->m_pBars;
  ASSERT_NE(bars, nullptr);
  doc->m_settings.formatBar = 1;
  bars->UpdateActionBar();
  std::vector<ReportItemHead*> items = PlacedItems(*doc);
  ASSERT_GE(items.size(), 2u);
  doc->m_pView->ClearSelection();
  // Two fields are selected so the format bar pictures show an active selection.
  doc->m_pView->SelectObject(*items[0], true);
  doc->m_pView->SelectObject(*items[1], true);
  bars->UpdateFormatBar();
  ShowWindow(frame, SW_SHOWNORMAL);
  // A fixed frame size and position keep the pictures the same from run to run.
  MoveWindow(frame, 0, 0, 1000, 600, TRUE);
  ui_test::Pump();
  // The tool tip follows the mouse from tool to tool.
  const RECT bold = bars->m_formatBar.Find(kCmdBold)->rect;
  SendMessageA(bars->m_formatBar.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(bold.left + 2, bold.top + 2));
  char tip[64] = {};
  GetWindowToolTipA(bars->m_formatBar.m_hWnd, tip, sizeof tip);
  EXPECT_STREQ(tip, "Bold");
  // Tool 30010 of the action bar is the one whose tip reads Save.
  const RECT save = bars->m_actionBar.Find(30010)->rect;
  SendMessageA(bars->m_actionBar.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(save.left + 2, save.top + 2));
  GetWindowToolTipA(bars->m_actionBar.m_hWnd, tip, sizeof tip);
  EXPECT_STREQ(tip, "Save");
  // Resting there, the tip comes up beside the mouse.
  EXPECT_TRUE(SaveWindowPictureWithToolTip(bars->m_actionBar.m_hWnd, save.left + 4, save.top + 4,
                                           ScreenPath("action-bar-tool-tip").c_str()));
  SendMessageA(bars->m_formatBar.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(2, 1));
  EXPECT_TRUE(SaveWindowPicture(bars->m_actionBar.m_hWnd, ScreenPath("action-bar").c_str()));
  EXPECT_TRUE(SaveWindowPicture(bars->m_formatBar.m_hWnd, ScreenPath("format-bar").c_str()));
  EXPECT_TRUE(SaveWindowPicture(frame, ScreenPath("main-window-with-bars").c_str()));
  // The same pictures drawn twice as large stay sharp: they are drawn, not scaled.
  std::vector<ToolSlot> formatTools;
  // Only the format bar's slots of zero width are drawn in the large picture.
  for (const ToolSlot& f : bars->m_formatBar.Slots())
    if (f.width == 0) formatTools.push_back(f);
  const std::pair<std::vector<ToolSlot>, const char*> rows[] = {{bars->m_actionBar.Slots(), "action-bar-200-percent"},
                                                               {formatTools, "format-buttons-200-percent"}};
  for (const auto& [tools, name] : rows) {
    CToolBarWnd big;
    ASSERT_TRUE(big.Create(frame, 1, tools, 2));
    // The window is as wide as the last slot's right edge plus 8, so every tool fits.
    MoveWindow(big.m_hWnd, 0, 0, static_cast<int>(big.Slots().back().rect.right) + 8, big.Height(), TRUE);
    ShowWindow(big.m_hWnd, SW_SHOWNOACTIVATE);
    // Bold and italic are given different states so the large pictures show both looks.
    big.SetState(kCmdBold, true, 2);
    big.SetState(kCmdItalic, true, 1);
    ui_test::Pump();
    EXPECT_TRUE(SaveWindowPicture(big.m_hWnd, ScreenPath(name).c_str()));
  }
  doc->m_pView->ClearSelection();
}

TEST_F(OptionDialogs, ScreensOptionAndPrintDialogs) {
  GetPrintRunContext().printer.printerName = kPdfPrinterName;
  // Each dialog is opened by its own command, pictured and then cancelled, so no settings change.
  for (const FrameDialog& dialog : kOptionAndPrintDialogs) {
    const std::string name = std::string("dialog-") + dialog.caption;
    steps.Dialog(dialog.caption, [name](HWND d) {
      EXPECT_TRUE(SaveWindowPicture(d, ScreenPath(name).c_str()));
      Press(d, IDCANCEL);
    });
    Command(dialog.command);
  }
}

}  // namespace
