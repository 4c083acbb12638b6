// The print run around the engine: the checks that keep a run from starting,
// the print-to-file question, the job on the PDF printer, and what the end of
// a run reports.
#include "app/print_run.h"

#include "app/document.h"
#include "core/composite.h"
#include "foundation/heap_strings.h"
#include "engine/output_messages.h"
#include "engine/printer_library.h"
#include "foundation/page_metrics.h"
#include "platform/win/dialog.h"
#include "platform/win/ui_app.h"
#include "platform/win/window.h"
#include "tests/support/answer_box.h"
#include "tests/support/run_harness.h"
#include "app/run_status.h"
#include "engine/run_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every message text the output sink receives during a run, in order. SetUp clears it, so each
// check sees only the messages from its own run.
std::vector<std::string> g_messages;
// This is the sink handed to SetOutputMessageSink. It keeps the message text and drops the second
// argument.
void Capture(const std::string& text, const std::string&) { g_messages.push_back(text); }

// The engine's side, scripted.
class FakeServices : public PrintRunServices {
 public:
  bool CheckChartsBeforeOutput(CKmDoc&) override { return chartsOk; }
  bool CheckNewPageLineObjects(CKmDoc&, int) override { return objectOnNewPageLine; }
  // The step is logged even when it fails. A failed preparation therefore shows up as "prepare"
  // followed straight by "close", with no run between them.
  bool PrepareRunData(CKmDoc&) override {
    log.push_back("prepare");
    return prepares;
  }
  void CloseRunData(CKmDoc&) override { log.push_back("close"); }
  // Drives the real page driver once per scripted page, so the output file comes from the loaded
  // library. After each EndPage its answer is stored as the context's page status. A nonzero
  // scripted pageStatus then replaces the driver's last answer. endState becomes the document's
  // run state, which the tests read as how the run ended.
  void Run(CKmDoc& doc, int mode) override {
    log.push_back("run " + std::to_string(mode));
    PrintRunContext& ctx = GetPrintRunContext();
    for (int i = 0; i < pages; ++i) {
      ctx.driver->BeginPage(&ctx.page, 0, 1);
      ctx.pageStatus = ctx.driver->EndPage(&ctx.page, 1);
    }
    if (pageStatus != 0) ctx.pageStatus = pageStatus;
    doc.m_nRunState = endState;
  }
  // The tests use three answers. 1 lets the run go on, 0 cancels it silently, and 3 makes
  // RunOutputWithRecovery return 1 at once without preparing anything.
  int ShowPrintDialog(CKmDoc&) override { return dialogAnswer; }
  std::string ReportTitle(CKmDoc&) override { return "Sales"; }

  // With these defaults the run passes every check, prepares, prints one page and ends with run
  // state 0.
  bool chartsOk = true, objectOnNewPageLine = false, prepares = true;
  int pages = 1, endState = 0, dialogAnswer = 1;
  LONG pageStatus = 0;
  std::vector<std::string> log;
};

class PrintRunTest : public ::testing::Test {
 protected:
  // The case loop below calls this again within one test. That works because create_directories
  // accepts a folder that already exists and the driver is loaded only once. Each call restores
  // the printer name, fonts and target file that a previous case changed.
  void SetUp() override {
    UiStartApplication();
    g_messages.clear();
    SetOutputMessageSink(Capture);
    SetPrintRunServices(&services);
    dir_ = "/tmp/vt_print_run_" + std::to_string(getpid());
    fs::create_directories(dir_);
    doc.m_pPageSetup = &setup_;
    PrintRunContext& ctx = GetPrintRunContext();
    ctx.printer = DocPrinter{};
    // The context printer is set to the PDF printer with printToFile pointing into this test's own
    // folder. That is why a successful run leaves a PDF there.
    ctx.printer.printerName = kPdfPrinterName;
    ctx.page.fontFaces = {"Arial", "Courier New"};
    ctx.printToFile = dir_ + "/out.pdf";
    setup_.OutputDestination = 2;
    // The print-run context outlives each test, so a driver loaded by an earlier test or an
    // earlier SetUp is reused rather than loaded again.
    if (ctx.driver == nullptr) ctx.driver = LoadPrinterLibrary(PageDriverModuleName(), 1);
    ASSERT_NE(ctx.driver, nullptr);
  }
  // Detaches the page setup and the services, so the shared context keeps no pointer into this
  // fixture once it is destroyed.
  void TearDown() override {
    doc.m_pPageSetup = nullptr;
    SetPrintRunServices(nullptr);
    SetOutputMessageSink(nullptr);
    fs::remove_all(dir_);
  }
  const std::string& Out() const { return GetPrintRunContext().printToFile; }

 public:
  CKmDoc doc;
  PageSetupRec setup_{};
  FakeServices services;
  std::string dir_;
};

TEST_F(PrintRunTest, AReportPrintsToItsFileAndSaysSo) {
  EXPECT_EQ(RunOutputWithRecovery(doc, 0), 0);
  EXPECT_TRUE(GetPrintRunContext().lastRunPrinted);
  EXPECT_EQ(services.log, (std::vector<std::string>{"prepare", "run 0", "close"}));
  ASSERT_TRUE(fs::exists(Out()));
  std::ifstream in(Out(), std::ios::binary);
  // Five zeroed bytes with only four read leave a terminator in place, which EXPECT_STREQ needs.
  char head[5] = {};
  in.read(head, 4);
  EXPECT_STREQ(head, "%PDF");
  EXPECT_TRUE(g_messages.empty());
  // After a finished run the printing flag is back at 0 and the run's device mode has been
  // released.
  EXPECT_EQ(GetPrintRunContext().printing, 0);
  EXPECT_EQ(GetPrintRunContext().printer.runDevMode, nullptr) << "the run's device mode is freed";
}

TEST_F(PrintRunTest, NothingRunsWithoutAPrinterFontsOrPassingChecks) {
  struct Case {
    const char* what;
    void (*arrange)(PrintRunTest&);
    const char* message;
  };
  const Case cases[] = {
      {"no printer", [](PrintRunTest&) { GetPrintRunContext().printer.printerName.clear(); },
       "No printers installed or no default printer"},
      {"no fonts", [](PrintRunTest&) { GetPrintRunContext().page.fontFaces.clear(); }, "No printer fonts available"},
      {"dialog cancelled", [](PrintRunTest& t) { t.services.dialogAnswer = 0; }, nullptr},
      {"object on a new-page line", [](PrintRunTest& t) { t.services.objectOnNewPageLine = true; }, nullptr},
      {"charts or filter need editing", [](PrintRunTest& t) { t.services.chartsOk = false; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // arrange changes only the services or the context, so the services go back to their defaults
    // before each case.
    services = FakeServices{};
    c.arrange(*this);
    EXPECT_EQ(RunOutputWithRecovery(doc, 1), 0);
    EXPECT_FALSE(GetPrintRunContext().lastRunPrinted);
    EXPECT_TRUE(services.log.empty());
    // Each failing check must stop the run before any file is created at the target.
    EXPECT_FALSE(fs::exists(Out()));
    if (c.message != nullptr) {
      ASSERT_EQ(g_messages.size(), 1u);
      EXPECT_EQ(g_messages[0], c.message);
    } else {
      EXPECT_TRUE(g_messages.empty());
    }
  }
}

TEST_F(PrintRunTest, PreviewAnswerReturnsAtOnce) {
  services.dialogAnswer = 3;
  // A preview answer hands control back with 1 and never touches the run data.
  EXPECT_EQ(RunOutputWithRecovery(doc, 1), 1);
  EXPECT_TRUE(services.log.empty());
}

TEST_F(PrintRunTest, AnExistingFileIsKeptWhenTheUserSaysNo) {
  // A file already sits at the target. The answer box replies IDNO to the "Print To File"
  // question, and count() proves that question was asked exactly once.
  std::ofstream(Out()) << "keep me";
  const answer_box::Answer no({"Print To File", IDNO}, IDNO);
  EXPECT_EQ(RunOutputWithRecovery(doc, 0), 0);
  EXPECT_EQ(no.count(), 1);
  EXPECT_TRUE(services.log.empty());
  std::ifstream in(Out());
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

TEST_F(PrintRunTest, AnUnwritableTargetIsReported) {
  // The target lies in a folder that does not exist. The single message names both the file and
  // the missing folder.
  GetPrintRunContext().printToFile = dir_ + "/no/such/folder/out.pdf";
  EXPECT_EQ(RunOutputWithRecovery(doc, 0), 0);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Cannot open file: " + GetPrintRunContext().printToFile + "\nThe folder " + dir_ +
                               "/no/such/folder does not exist.");
  EXPECT_TRUE(services.log.empty());
}

TEST_F(PrintRunTest, FailedPreparationOrStoppedRunsDoNotCountAsPrinted) {
  // Three runs share this test. The services are reset between them, and each run is judged only
  // by lastRunPrinted and the messages it added.
  services.prepares = false;
  RunOutputWithRecovery(doc, 0);
  EXPECT_EQ(services.log, (std::vector<std::string>{"prepare", "close"}));
  EXPECT_FALSE(GetPrintRunContext().lastRunPrinted);

  services = FakeServices{};
  services.endState = -3;  // stopped by the user: thrown away, not reported
  RunOutputWithRecovery(doc, 0);
  EXPECT_FALSE(GetPrintRunContext().lastRunPrinted);
  EXPECT_TRUE(g_messages.empty());

  services = FakeServices{};
  // A run that ends in state -6 is not counted as printed and reports the memory message.
  services.endState = -6;
  RunOutputWithRecovery(doc, 0);
  EXPECT_FALSE(GetPrintRunContext().lastRunPrinted);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Insufficient memory for print/preview");
}

TEST(SpoolerErrorMessageTest, OutOfMemoryDiskAndTheRest) {
  // Message id 0 means nothing is reported. A non-negative status gives 0, and run state -3
  // silences even a status that would otherwise map to 642.
  EXPECT_EQ(SpoolerErrorMessage(1, 0), 0u);
  EXPECT_EQ(SpoolerErrorMessage(-5, 0), 642u);
  EXPECT_EQ(SpoolerErrorMessage(-4, 0), 639u);
  EXPECT_EQ(SpoolerErrorMessage(-1, 0), 640u);
  EXPECT_EQ(SpoolerErrorMessage(-5, -3), 0u) << "a user stop is not reported";
  EXPECT_EQ(SpoolerErrorMessage(static_cast<LONG>(0xFFFFBFFF), 0), 0u) << "no spooler bit";
}

}  // namespace

// A calculation whose text no longer compiles (read from a report whose
// column or user function went) would print nothing where its value goes:
// the run refuses and names it.
TEST_F(PrintRunTest, ACalculationThatNoLongerCompilesStopsTheRun) {
  ASSERT_TRUE(doc.CreateReportTables());
  FieldDef* net = doc.m_pModel->AddField(kFieldCalculation | kFieldNumeric);
  std::snprintf(net->name, sizeof net->name, "NET");
  const char text[] = "GROSS - TAX";
  // The expression text is copied with its terminator, because sizeof text counts the closing NUL.
  net->exprText = static_cast<char*>(HeapAllocZero(0, sizeof text));
  std::memcpy(net->exprText, text, sizeof text);
  // Not on the report: it cannot print anything wrong, and the report runs.
  EXPECT_EQ(RunOutputWithRecovery(doc, 0), 0);
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(services.log, (std::vector<std::string>{"prepare", "run 0", "close"}));
  // Clearing the log and removing the first run's file lets the second run be judged only by what
  // it does.
  services.log.clear();
  fs::remove(Out());
  net->flags |= kFieldItem;  // placed on the report
  EXPECT_EQ(RunOutputWithRecovery(doc, 0), 0);
  EXPECT_FALSE(GetPrintRunContext().lastRunPrinted);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Calculated field 'NET' must be edited");
  EXPECT_TRUE(services.log.empty()) << "nothing was prepared or run";
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(PrintRunTest, ATotalConditionThatNoLongerCompilesStopsTheRun) {
  ASSERT_TRUE(doc.CreateReportTables());
  FieldDef* big = doc.m_pModel->AddField(kFieldNumeric);
  std::snprintf(big->name, sizeof big->name, "BIGSUM");
  big->totalFlags = kTotalIsTotal;
  big->flags |= kFieldItem;  // placed on the report
  const char text[] = "AMOUNT > 1000";
  // As with the calculation, the condition text is copied into zeroed heap memory with its
  // terminator.
  big->conditionText = static_cast<char*>(HeapAllocZero(0, sizeof text));
  std::memcpy(big->conditionText, text, sizeof text);
  EXPECT_EQ(RunOutputWithRecovery(doc, 0), 0);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Total condition for 'BIGSUM' must be edited");
  // The condition is refused before preparation, so the engine side is never reached.
  EXPECT_TRUE(services.log.empty());
}

// The printer library's answer for each page ends up where the print
// command looks for it once the run is over: a failed page is reported by
// its spooler message, a refused one by the general message.
TEST(PrintRunPageStatus, APageTheLibraryFailsIsReportedAfterTheRun) {
  // This test has no fixture, so the application must be started here.
  UiStartApplication();
  PrintRunContext& ctx = GetPrintRunContext();
  // Each pair is the page-end result the library gives, followed by the message id the print
  // command should choose for it.
  const std::pair<LONG, unsigned> cases[] = {{1, 0u}, {-4, 639u}, {-5, 642u}, {-1, 640u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    RunHarness h;
    InstallRunShell(&AppRunShell());  // after the harness, which takes every shell away
    for (BYTE band : {kBandTitle, kBandRecord, kBandPageFooter}) h.AddBand(band, 1);
    h.SetRecords(std::vector<FakeRecord>(3));
    h.driver.endPageResult = c.first;
    // Seeding 7, which is none of the cases' results, proves that the run itself wrote the status
    // that is checked.
    ctx.pageStatus = 7;
    h.Run();
    EXPECT_EQ(ctx.pageStatus, c.first);
    EXPECT_EQ(SpoolerErrorMessage(ctx.pageStatus, h.doc.m_nRunState), c.second);
  }
  // Resets the shared status and removes the shell, so later tests start with neither one and no
  // status window is left open.
  ctx.pageStatus = 0;
  InstallRunShell(nullptr);
  EXPECT_EQ(RunStatusWindow(), nullptr);
}
