// File > Print Preview as a user meets it: the preview waits on its page
// with its buttons and keys live (no box left over from reading the records
// holds the frame), its buttons are pressed as the mouse presses them, Last
// Page shows the last page of a longer report, and Close or Esc gives the
// designer back; the layout's keys typed in the preview do nothing.
#include "tests/app/newuser/new_user_fixture.h"

#include "core/composite.h"
#include "core/fields.h"
#include "layout/layout_records.h"
#include "platform/printer/page_driver.h"
#include "platform/win/beep.h"

#include <cstring>
#include <string>
#include <vector>

namespace new_user {
namespace {


bool Waiting() {
  CPreview* v = ActivePreview();
  return v != nullptr && v->m_bWaiting && !v->m_bBusy;
}

// Presses a preview button as the mouse does: a disabled button (or one in a
// disabled frame) does nothing.
void PressButton(UINT id) {
  if (CPreview* v = ActivePreview()) ui_test::Click(v->ToolButton(id));
}
// A step that presses the button.
std::function<bool()> Press(UINT id) {
  return [id] {
    PressButton(id);
    return true;
  };
}

TEST_F(NewUser, PreviewWaitsOnTheSamplePageWithItsButtonsLiveAndCloses) {
  ASSERT_NE(Start(), nullptr);
  bool checked = false;
  const bool done = Run(kCmdPreview, {
      [&] { return Waiting(); },
      [&] {
        // The records were read before the page; nothing of that stays up.
        EXPECT_EQ(RunStatusWindow(), nullptr);
        EXPECT_TRUE(IsWindowEnabled(Frame()));
        CPreview* v = ActivePreview();
        EXPECT_TRUE(v->m_bRunFinished) << "the sample has one page";
        EXPECT_STREQ(v->StatusText(), "Page:  1");
        // The preview's own keys, pressed on its page: Shift+F3 zooms in,
        // PgDn scrolls down a page, Esc closes.
        PageOutputState& s = GetPrintRunContext().page;
        ui_test::Key(v->PageWindow(), Qt::Key_F3, Qt::ShiftModifier);
        EXPECT_EQ(s.zoomLevel, 1);
        const LONG top = s.currentZoom != nullptr ? s.currentZoom->scrollY : 0;
        ui_test::Key(v->PageWindow(), Qt::Key_PageDown);
        EXPECT_GT(s.currentZoom != nullptr ? s.currentZoom->scrollY : 0, top);
        // The layout's keys are not the preview's: F11 (Insert Field) opens
        // no palette, which would hide behind it and take the keys typed next.
        ui_test::Key(v->PageWindow(), Qt::Key_F11);
        EXPECT_EQ(Doc().m_pInsertFieldPalette, nullptr) << "F11 in the preview opened the palette";
        checked = true;
        ui_test::Key(v->PageWindow(), Qt::Key_Escape);
        return true;
      },
  });
  EXPECT_TRUE(done && checked);
  EXPECT_EQ(ActivePreview(), nullptr) << "Close ended the preview";
  EXPECT_TRUE(IsWindowEnabled(Frame()));
  EXPECT_TRUE(IsWindowVisible(MainFrame().GetBandPane()));
  EXPECT_TRUE(messages_.empty()) << messages_.front();
}

// Copies of the order lines make the sample a report of several pages; the
// copies go again at the end, for the tests after this one.
class LongSample {
 public:
  explicit LongSample(const std::string& db) : db_(db) {
    for (int i = 0; i < 4; ++i) Sql("insert into order_lines select * from order_lines");
  }
  ~LongSample() { Sql("delete from order_lines where rowid > 10"); }

 private:
  void Sql(const std::string& sql) { program_run::Capture("sqlite3 '" + db_ + "' '" + sql + "'"); }
  std::string db_;
};

TEST_F(NewUser, LastPageOfALongerReportShowsItsLastPage) {
  LongSample rows(Dir() + "/sample.db");
  ASSERT_NE(Start(), nullptr);
  PageOutputState& s = GetPrintRunContext().page;
  LONG lastShown = -1;
  std::string status;
  const bool done = Run(kCmdPreview, {
      [&] { return Waiting(); },
      [&] {
        EXPECT_EQ(s.pageShown, 0);
        EXPECT_FALSE(ActivePreview()->m_bRunFinished) << "more than one page";
        PressButton(kCmdPreviewNext);
        return true;
      },
      [&] { return Waiting() && s.pageShown == 1; },
      Press(kCmdPreviewLast),
      [&] { return Waiting() && ActivePreview()->m_bRunFinished; },
      [&] {
        CPreview* v = ActivePreview();
        lastShown = s.pageShown;
        status = v->StatusText();
        EXPECT_EQ(v->m_nLastPage, s.pageShown);
        EXPECT_EQ(s.pagesProduced, s.pageShown + 1);
        EXPECT_FALSE(v->IsCommandEnabled(kCmdPreviewNext));
        PressButton(kCmdPreviewFirst);
        return true;
      },
      [&] { return Waiting() && s.pageShown == 0; },
      Press(kCmdPreviewClose),
  });
  EXPECT_TRUE(done);
  EXPECT_GE(lastShown, 2) << "the long sample has at least three pages";
  EXPECT_EQ(status, "Page:  " + std::to_string(lastShown + 1));
  EXPECT_EQ(ActivePreview(), nullptr);
}

// Duplicate Fields (Shift+F7) on the group footer's caption and totals, let
// go where the copies started (Esc): the copies go again, the caption's text
// with them. In the preview that follows, File > Print Preview chosen again
// while the preview waits on its page is refused, and Esc closes the one
// preview. Saved, read back and printed, the report is as it was.
TEST_F(NewUser, ADuplicateLetGoAndAPreviewAskedDuringOneLeaveTheReportAsItWas) {
  ASSERT_NE(Start(), nullptr);
  auto items = [&] {  // the caption's texts and the placed totals' fields
    std::vector<ReportItemHead*> found;
    for (TextItem* x = Doc().m_pLayout->textHead; x != nullptr; x = x->nextText)
      if (std::strcmp(x->text, "Customer total") == 0) found.push_back(&x->head);
    for (FieldDef* f = Doc().m_pModel->fieldList; f != nullptr; f = f->next)
      if (IsPlacedField(f) && (std::strcmp(f->name, "CustomerLines") == 0 || std::strcmp(f->name, "CustomerTotal") == 0))
        found.push_back(&f->head);
    return found;
  };
  CKmView& view = MainFrame().m_wndLayoutView;
  for (ReportItemHead* h : items()) view.SelectObject(*h, true);
  SendMessageA(Frame(), WM_COMMAND, 30160, 0);  // Edit > Duplicate Fields
  EXPECT_EQ(items().size(), 6u);
  ui_test::Key(view.m_hWnd, Qt::Key_Escape);
  EXPECT_EQ(items().size(), 3u);

  const long beeps = BeepCount();
  bool asking = false;  // a preview run inside the step would come back to it
  EXPECT_TRUE(Run(kCmdPreview, {[&] { return Waiting(); },
                                      [&] {
                                        if (asking) return false;
                                        asking = true;
                                        SendMessageA(Frame(), WM_COMMAND, kCmdPreview, 0);
                                        EXPECT_EQ(BeepCount(), beeps + 1) << "a second preview ran inside the first";
                                        ui_test::Key(ActivePreview()->PageWindow(), Qt::Key_Escape);
                                        return true;
                                      }}));
  EXPECT_EQ(ActivePreview(), nullptr);

  const std::string path = Dir() + "/let-go.kmw";
  ASSERT_TRUE(Doc().OnSaveDocument(path.c_str()));
  int status = -1;
  program_run::Capture("cd '" + Dir() + "' && env -u DISPLAY XDG_RUNTIME_DIR='" + Dir() + "' " +
                           program_run::ProgramLeakOptions() + " timeout 120 '" + program_run::ProgramPath() + "' /G '" +
                           path + "'",
                       &status);
  // Read back and printed: one caption and one total for each customer.
  const std::string printed = program_run::Capture("pdftotext -layout '" + Dir() + "/let-go.pdf' - 2>/dev/null");
  size_t captions = 0;
  for (size_t at = printed.find("Customer total"); at != std::string::npos; at = printed.find("Customer total", at + 1))
    ++captions;
  const std::string groups = program_run::Capture("sqlite3 '" + Dir() + "/sample.db' "
                                                   "'select count(distinct company) from order_lines'");
  EXPECT_TRUE(status == 0 && captions == std::stoul(groups)) << printed;
}

}  // namespace
}  // namespace new_user
