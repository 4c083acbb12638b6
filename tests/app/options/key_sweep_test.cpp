// Every control of every dialog the frame opens, on a real X server with a
// window manager, driven by the X server's own events (xdotool) and its
// clipboard: a middle click with no selection owner, Ctrl+V with no owner
// of the clipboard and with 20,000 characters on it, Ctrl+A, Delete,
// BackSpace, Enter, a letter, Home and End, and Tab out of a multi-line
// box; then Esc. The program stays up, every dialog answers and closes, and
// each box holds what those keys make of it, within its limit and without
// a control character. Each test runs the program again on a private X
// server (tests/tools/on_desktop) and is skipped where none can start.
#include "app/app.h"
#include "app/document.h"
#include "app/main_frame.h"
#include "app/preview_view.h"
#include "core/composite.h"
#include "core/fields.h"
#include "files/file_properties.h"
#include "files/report_io.h"
#include "foundation/command_table.h"
#include "foundation/dialog_runner.h"
#include "layout/layout_records.h"
#include "platform/text/utf8_text.h"
#include "platform/win/message_box.h"
#include "tests/app/options/frame_dialogs.h"
#include "tests/app/options/sample_setup.h"
#include "tests/platform/support/desktop_keys.h"
#include "tests/platform/support/dialog_watchdog.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace options_test;

bool Inside() { return std::getenv("VT_SWEEP_INSIDE") != nullptr; }

// The dialog and control the run on the X server is at, kept in a file the
// run outside reads when the one inside dies (a crash names no test step).
void Where(const std::string& step) {
  const char* file = std::getenv("VT_SWEEP_WHERE");
  if (file == nullptr) return;
  if (std::FILE* f = std::fopen(file, "w")) {
    std::fputs(step.c_str(), f);
    std::fclose(f);
  }
}

// Runs this test program's one test again on a private X server; its exit
// status (77: no X server here), skipped when the run there skipped it; where
// names the last step it reached.
int RunOnDesktop(const std::string& test, bool* skipped, std::string* where) {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 1;
  char whereFile[] = "/tmp/vt_sweep_where_XXXXXX";
  const int fd = mkstemp(whereFile);
  if (fd < 0) return 1;
  close(fd);
  const std::string command = "VT_SWEEP_INSIDE=1 VT_SWEEP_WHERE='" + std::string(whereFile) + "' timeout 300 bash '" VT_SOURCE_DIR
                              "/tests/tools/on_desktop' '" +
                              std::string(exe, static_cast<size_t>(n)) + "' --gtest_filter='KeySweep." + test +
                              "' 2>&1";
  int status = 0;
  std::string out = program_run::Capture(command, &status);
  *where = program_run::Capture("cat '" + std::string(whereFile) + "'");
  std::remove(whereFile);
  // The report of the run inside; CTest takes a skip it names for this test's own.
  *skipped = out.find("[  SKIPPED ]") != std::string::npos;
  for (size_t at = 0; (at = out.find("[  SKIPPED ]", at)) != std::string::npos;) out.replace(at, 12, "[ skipped  ]");
  std::fputs(out.c_str(), stdout);
  return status;
}

std::string TextOf(HWND h) {
  std::string s(static_cast<size_t>(std::max(0, GetWindowTextLengthA(h))) + 1, '\0');
  s.resize(static_cast<size_t>(std::max(0, GetWindowTextA(h, s.data(), static_cast<int>(s.size())))));
  return s;
}

bool IsClass(HWND h, const char* name) {
  char cls[32] = {};
  return GetClassNameA(h, cls, sizeof cls) > 0 && strcasecmp(cls, name) == 0;
}

bool Up(HWND d) { return IsWindow(d) && !d->dlg->ended && IsWindowVisible(d); }

// A control as a failure names it: its id, kind and caption, or for a box
// the label before it.
std::string ControlName(HWND c) {
  if (!IsWindow(c)) return "no control";
  char cls[32] = {};
  GetClassNameA(c, cls, sizeof cls);
  std::string text = TextOf(c);
  if (IsClass(c, "EDIT") || IsClass(c, "COMBOBOX") || IsClass(c, "LISTBOX")) {
    text.clear();
    HWND label = nullptr;
    for (HWND h : vt_ui::AllWindows()) {
      if (h == c) break;
      if (IsWindow(h) && h->parent == c->parent && IsClass(h, "STATIC")) label = h;
    }
    if (label != nullptr) text = TextOf(label);
  }
  if (text.size() > 40) text.resize(40);
  return "control " + std::to_string(GetDlgCtrlID(c)) + " (" + cls + (text.empty() ? "" : " \"" + text + "\"") + ")";
}

// The report's item a command works on, made the only one selected; for
// "band line", the line of the page header's "Amount" marked.
bool Select(CKmDoc* doc, const char* what) {
  const bool line = std::strcmp(what, "band line") == 0;
  if (line) what = "Amount";
  ReportItemHead* head = nullptr;
  for (FieldDef* f = doc->m_pModel->fieldList; f != nullptr && head == nullptr; f = f->next)
    if (std::strcmp(f->name, what) == 0 && IsPlacedField(f)) head = &f->head;
  for (TextItem* t = doc->m_pLayout->textHead; t != nullptr && head == nullptr; t = t->nextText)
    if (t->text != nullptr && std::strcmp(t->text, what) == 0) head = &t->head;
  const uint32_t kind = std::strcmp(what, "box") == 0 ? kItemKindBox : std::strcmp(what, "line") == 0 ? kItemKindLine : 0;
  for (int i = 0; kind != 0 && head == nullptr && i < doc->m_pLayout->linesBoxes.Count(); ++i)
    if (doc->m_pLayout->linesBoxes.At(i)->head.flags & kind) head = &doc->m_pLayout->linesBoxes.At(i)->head;
  if (head == nullptr) return false;
  CKmView& view = doc->m_pMainFrame->m_wndLayoutView;
  view.ClearSelection();
  if (line) {
    doc->m_pMainFrame->m_wndBandView.MarkLine(head->bandLine, true);
    doc->m_pMainFrame->m_wndBandView.SyncMarkedLines();
  } else {
    view.SelectObject(*head, true);
  }
  return true;
}

// A box and a line drawn with the tools on the sample's blank line, for
// their dialogs.
void DrawBoxAndLine(CKmDoc* doc) {
  HWND frame = doc->m_pMainFrame->m_hWnd, view = doc->m_pMainFrame->m_wndLayoutView.m_hWnd;
  const LayoutTables& t = *doc->m_pLayout;
  const BandLineRec& blank = t.Lines().lines[5];
  const int top = blank.bottom - blank.pixelHeight + 4 - t.scrollY, bottom = blank.bottom - 3 - t.scrollY;
  const auto at = [](int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); };
  for (const auto& [tool, from, to] : {std::tuple{kCmdBoxTool, POINT{63, top}, POINT{157, bottom}},
                                       std::tuple{kCmdLineTool, POINT{203, bottom}, POINT{297, bottom}}}) {
    SendMessageA(frame, WM_COMMAND, tool, 0);
    SendMessageA(view, WM_LBUTTONDOWN, MK_LBUTTON, at(from.x - t.scrollX, from.y));
    SendMessageA(view, WM_MOUSEMOVE, MK_LBUTTON, at(to.x - t.scrollX, to.y));
    SendMessageA(view, WM_LBUTTONUP, 0, at(to.x - t.scrollX, to.y));
  }
}

// Closes every window that comes up while it is on, besides those it keeps
// (the dialog being swept and those on the way to it): a message, a dialog
// a button opened or one that follows the dialog's end, the toolkit's own,
// a preview. Cancel, else No, else OK: the sample report stays as it is.
class Closer {
 public:
  bool on = false;
  std::vector<HWND> keep;
  std::vector<std::string> closed;
  // Nothing it would close is up: the next key goes where the sweep sends it.
  bool Idle() const {
    for (HWND h : vt_ui::AllWindows())
      if (Closes(h)) return false;
    return true;
  }

 private:
  bool Closes(HWND h) const {
    return IsWindow(h) && h->dlg && h->parent == nullptr && !h->dlg->ended && IsWindowVisible(h) &&
           IsWindowEnabled(h) && std::find(keep.begin(), keep.end(), h) == keep.end();
  }
  void Turn() {
    if (!on) return;
    for (HWND h : vt_ui::AllWindows()) {
      if (!Closes(h) || !ui_test::TakeAnswerMark(h)) continue;
      closed.push_back(ui_test::Text(h) + ": " + answer_box::Text(h, 200));
      const int button = GetDlgItem(h, IDCANCEL) ? IDCANCEL : GetDlgItem(h, IDNO) ? IDNO : IDOK;
      PostMessageA(h, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    }
    const std::string title = ui_test::CloseModalWindow();
    if (!title.empty()) closed.push_back(title);
    if (CPreview* v = ActivePreview(); v != nullptr && v->m_bWaiting && !v->m_bBusy) {
      closed.push_back("the preview");
      v->OnPreviewCommand(kCmdPreviewClose);
    }
  }
  ui_test::Every every_{30, [this] { Turn(); }};
};

class KeySweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Inside()) return;
    const std::string dir = SampleDir();
    if (!dir.empty()) app_ = StartOnSampleReport(dir);
    if (CKmDoc* doc = app_ != nullptr ? GetActiveKmDoc() : nullptr) {
      DrawBoxAndLine(doc);
      // Changed: a button that would close the report asks first, and is told Cancel.
      doc->SetModifiedFlag(TRUE);
    }
    // A dialog under the sweep waits longer than a scenario's would.
    dialog_watchdog::SetPatience(1200);
  }
  static void TearDownTestSuite() {
    if (app_ == nullptr) return;
    if (CKmDoc* d = GetActiveKmDoc()) d->SetModifiedFlag(FALSE);
    app_->ExitInstance();
    delete app_;
    app_ = nullptr;
  }

  // Outside: the test again on its own X server, judged there.
  static void RunOutside() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    bool skipped = false;
    std::string where;
    const int status = RunOnDesktop(name, &skipped, &where);
    if (status == 77) GTEST_SKIP() << "no X server, window manager or xdotool here";
    if (status == 0 && skipped) GTEST_SKIP() << "skipped on the X server (its report is above)";
    EXPECT_EQ(status, 0) << "the test on the X server failed (its report is above); its last step: " << where;
  }

  // Outside: the test again on its own X server. Inside: the dialogs of the
  // list from its place from up to (not with) to.
  void Sweep(const std::vector<FrameDialog>& list, size_t from = 0, size_t to = SIZE_MAX) {
    if (!Inside()) return RunOutside();
    if (app_ == nullptr) GTEST_SKIP() << "the SQLite ODBC driver, sqlite3 or the program's start-up is missing";
    ASSERT_NE(GetActiveKmDoc(), nullptr);
    for (size_t i = from; i < std::min(to, list.size()); ++i) SweepDialog(list[i]);
  }

  // The keys sent to the dialog, made the active window first; then a
  // message they brought up is closed before anything else is sent.
  void ActivateAndKeys(HWND d, const std::vector<std::string>& keys) {
    std::vector<std::string> words = desktop_keys::Activate(d);
    words.push_back("key");
    words.insert(words.end(), keys.begin(), keys.end());
    EXPECT_TRUE(desktop_keys::Xdo(words)) << "the keys " << keys.front() << " did not reach the program";
    if (closer_ != nullptr && closer_->on) window_sample::PumpUntil([this] { return closer_->Idle(); });
  }

  static CKmApp* app_;

 private:
  // Opens the dialog again until each of its controls has had the keys
  // (Enter may choose OK or Cancel and end it) and Esc has closed it once.
  void SweepDialog(const FrameDialog& dialog) {
    size_t next = 0, count = 1;
    int opens = 0;
    bool escaped = false;
    Closer closer;
    closer_ = &closer;
    for (; (next < count || !escaped) && opens < 60; ++opens) {
      bool swept = false;
      Through(dialog, &closer, [&](HWND d) {
        swept = true;
        const std::vector<HWND> controls = TabStops(d);
        count = controls.size();
        for (; next < count && Up(d); ++next) Control(d, controls[next], dialog.caption);
        if (Up(d)) {
          // Esc closes it, as a user presses it: a second one when the
          // first closed a list the keys left open.
          const std::string focus = ControlName(GetFocus());
          Where(std::string(dialog.caption) + ", Esc with the focus on " + focus);
          ActivateAndKeys(d, {"Escape"});
          if (Up(d) && desktop_keys::PopupOpen()) ActivateAndKeys(d, {"Escape"});
          const bool closed = window_sample::PumpUntil([d] { return !Up(d); });
          escaped = true;
          EXPECT_TRUE(closed) << dialog.caption << ": Esc did not close it, the focus on " << focus;
          if (!closed) PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          EXPECT_TRUE(window_sample::PumpUntil([d] { return !Up(d); })) << dialog.caption << " did not close";
        }
      });
      if (!swept) {
        ADD_FAILURE() << dialog.caption << " did not come up";
        return;
      }
    }
    closer_ = nullptr;
    // What was swept, for the log.
    std::printf("%s: %zu controls, opened %d times; closed over it:", dialog.caption, count, opens);
    for (const std::string& c : closer.closed) std::printf(" [%s]", c.c_str());
    std::printf("\n");
    std::fflush(stdout);
  }

  // The controls the Tab key visits, in order.
  static std::vector<HWND> TabStops(HWND d) {
    std::vector<HWND> v;
    for (HWND h : vt_ui::AllWindows())
      if (IsWindow(h) && h->parent == d && (h->style & WS_TABSTOP) && IsWindowVisible(h) && IsWindowEnabled(h))
        v.push_back(h);
    return v;
  }

  // The keys on one control, each checked where it leaves a box.
  void Control(HWND d, HWND c, const std::string& caption) {
    // A control an earlier one disabled or hid is no tab stop now.
    if (!IsWindow(c) || !IsWindowEnabled(c) || !IsWindowVisible(c)) return;
    const bool edit = IsClass(c, "EDIT") ||
                      (IsClass(c, "COMBOBOX") && ((c->style & 3) == CBS_DROPDOWN || (c->style & 3) == CBS_SIMPLE));
    const bool multi = IsClass(c, "EDIT") && (c->style & ES_MULTILINE);
    const bool wantsReturn = multi && (c->style & ES_WANTRETURN);
    const bool typed = edit && !(c->style & ES_READONLY);
    // A box that takes text takes a letter typed in it; a number box (digits
    // only, or a measure with its decimal point) a digit.
    const bool numbers = typed && ((c->style & ES_NUMBER) != 0 ||
                                   GetWindowLongPtrA(c, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(MeasureEditProc));
    const int set = desktop_keys::Limit(c);
    const size_t limit = set > 0 ? static_cast<size_t>(set) : 0x7FFFFFFE;
    const std::string where = caption + ", " + ControlName(c);
    Where(where);
    auto check = [&](const char* after, const std::vector<std::string>& allowed) {
      if (!edit || !Up(d) || !IsWindow(c)) return;
      const std::string t = TextOf(c);
      EXPECT_LE(t.size(), limit) << where << " after " << after;
      for (char ch : t) {
        const auto u = static_cast<unsigned char>(ch);
        if ((u < 32 && !(multi && (u == '\r' || u == '\n'))) || u == 127) {
          ADD_FAILURE() << where << " holds the control character " << int{u} << " after " << after;
          break;
        }
      }
      if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), t) == allowed.end())
        ADD_FAILURE() << where << " holds \"" << t.substr(0, 40) << "\" after " << after;
    };
    SetFocus(c);
    desktop_keys::DisownClipboards();
    const std::string before = edit ? TextOf(c) : "";
    if (edit) {
      std::vector<std::string> click = desktop_keys::PointAt(d, c);
      click.insert(click.end(), {"click", "2"});
      EXPECT_TRUE(desktop_keys::Xdo(click)) << where << ": the middle click did not reach the program";
      check("a middle click with no selection", {before});
    }
    if (!Up(d)) return;
    SetFocus(c);
    ActivateAndKeys(d, {"ctrl+v"});
    check("Ctrl+V with nothing on the clipboard", {before});
    if (!Up(d)) return;
    desktop_keys::PutOnClipboard(std::string(20000, 'q'));
    ActivateAndKeys(d, {"ctrl+v"});
    check("Ctrl+V with 20,000 characters", {});
    if (typed && Up(d) && limit >= 20000 + before.size()) {
      EXPECT_GE(TextOf(c).size(), 20000u) << where << ": the paste did not go in";
    }
    desktop_keys::DisownClipboards();
    // The letter (or digit) before Enter, which may end the dialog before
    // any key after it reaches the box.
    const std::vector<std::string> typedX = numbers ? std::vector<std::string>{""} : std::vector<std::string>{"x", "X"};
    const std::vector<std::string> typedLast = numbers ? std::vector<std::string>{"7"} : typedX;
    std::vector<std::pair<const char*, std::vector<std::string>>> steps = {
        {"ctrl+a", {}}, {"Delete", {""}}, {"BackSpace", {""}}, {"x", typedX}, {"Home", typedX}, {"End", typedX},
    };
    if (numbers) steps.push_back({"7", typedLast});
    std::vector<std::string> returned = typedLast;
    for (std::string& t : returned)
      if (wantsReturn) t += "\r\n";
    steps.push_back({"Return", returned});
    for (const auto& [key, allowed] : steps) {
      if (!Up(d) || !IsWindow(c)) return;
      // A message or dialog an earlier key brought up may have left the keys elsewhere.
      SetFocus(c);
      ActivateAndKeys(d, {key});
      check(key, typed ? allowed : std::vector<std::string>{before});
    }
    if (!multi || !Up(d) || !IsWindow(c)) return;
    const std::string kept = TextOf(c);
    SetFocus(c);
    ActivateAndKeys(d, {"Tab"});
    EXPECT_NE(GetFocus(), c) << where << ": Tab stayed in the box";
    check("Tab", {kept});
  }


 protected:
  // Selects the dialog's item, sends its command to the frame and presses
  // the buttons of its path in the dialogs they open; act runs in the
  // modal loop of the last. From then on until the command has returned the
  // closer closes whatever else comes up.
  void Through(const FrameDialog& dialog, Closer* closer, const std::function<void(HWND)>& act) {
    closer->on = false;
    size_t step = 0;
    bool done = false;
    std::vector<HWND> parents;
    auto turn = [&] {
      if (done) return;
      HWND d = nullptr;
      const std::vector<HWND>& all = vt_ui::AllWindows();
      for (auto it = all.rbegin(); it != all.rend() && d == nullptr; ++it)
        if (IsWindow(*it) && (*it)->dlg && (*it)->parent == nullptr && Up(*it) && IsWindowEnabled(*it) &&
            !ui_test::HasAnswerMark(*it))
          d = *it;
      // The dialog swept is the one of its caption (Joins, with no join, first opens New Join itself).
      if (d == nullptr || (step == dialog.path.size() && ui_test::Text(d) != dialog.caption)) return;
      ui_test::TakeAnswerMark(d);
      if (step < dialog.path.size()) {
        parents.push_back(d);
        for (int button : dialog.path[step]) PostMessageA(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        ++step;
        return;
      }
      done = true;
      SetMessageBoxResponder(nullptr);
      closer->keep = parents;
      closer->keep.push_back(d);
      closer->on = true;
      act(d);
      for (auto p = parents.rbegin(); p != parents.rend(); ++p)
        if (Up(*p)) PostMessageA(*p, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    CKmDoc* doc = GetActiveKmDoc();
    if (doc == nullptr || (dialog.select != nullptr && !Select(doc, dialog.select))) {
      ADD_FAILURE() << "no report, or no item to select, for " << dialog.caption;
      return;
    }
    // A question on the way (save the changes?) is answered No.
    SetMessageBoxResponder([](const MessageBoxRecord& r) {
      const UINT kind = r.type & MB_TYPEMASK;
      return kind == MB_YESNOCANCEL || kind == MB_YESNO ? IDNO : DefaultMessageBoxAnswer(r.type);
    });
    {
      ui_test::Every every(20, turn);
      SendMessageA(doc->m_pMainFrame->m_hWnd, WM_COMMAND, dialog.command, 0);
      // A modeless window is swept after its command has returned.
      window_sample::PumpUntil([&] { return done; });
    }
    SetMessageBoxResponder(nullptr);
    window_sample::PumpUntil([&] {
      for (HWND p : parents)
        if (Up(p)) return false;
      return true;
    });
  }

  Closer* closer_ = nullptr;  // the one of the dialog being swept
};
CKmApp* KeySweep::app_ = nullptr;

}  // namespace

// A few dialogs a test, each test under two minutes on a loaded machine.
TEST_F(KeySweep, FilePropertiesConnectionsAndExport) { Sweep(kFileMenuDialogs); }
TEST_F(KeySweep, NewAndSqlSelect) { Sweep(kStartDialogs); }
TEST_F(KeySweep, MasterTableAndNewJoin) { Sweep(kDatabaseMenuDialogs, 0, 3); }
TEST_F(KeySweep, SortAndGroupOrder) { Sweep(kDatabaseMenuDialogs, 3, 5); }
TEST_F(KeySweep, FilterShowSqlAndLimit) { Sweep(kDatabaseMenuDialogs, 5); }
TEST_F(KeySweep, CalculationsMenuDialogs) { Sweep(kCalculationsMenuDialogs); }
TEST_F(KeySweep, CalculatedFieldAndUserFunction) { Sweep(kExpressionEditors, 0, 2); }
TEST_F(KeySweep, TotalConditions) { Sweep(kExpressionEditors, 2); }
TEST_F(KeySweep, FontAndNumericProperties) { Sweep(kItemDialogs, 0, 2); }
TEST_F(KeySweep, CharacterDateAndTextProperties) { Sweep(kItemDialogs, 2); }
TEST_F(KeySweep, BoxAlignmentAndLine) { Sweep(kDrawingDialogs, 0, 3); }
TEST_F(KeySweep, BandLinesAndAutoTotal) { Sweep(kDrawingDialogs, 3); }
TEST_F(KeySweep, RecordLayoutAndPageSetup) { Sweep(kOptionAndPrintDialogs, 0, 2); }
TEST_F(KeySweep, Print) { Sweep(kOptionAndPrintDialogs, 2, 3); }
TEST_F(KeySweep, DefaultSettings) { Sweep(kOptionAndPrintDialogs, 3, 4); }
TEST_F(KeySweep, FileSettingsAndPreferences) { Sweep(kOptionAndPrintDialogs, 4, 6); }
TEST_F(KeySweep, DataSourceToolbarsAndRulers) { Sweep(kOptionAndPrintDialogs, 6); }
TEST_F(KeySweep, InsertViewAndHelpDialogs) { Sweep(kInsertViewAndHelpDialogs); }

// Letters of every script typed on the X server reach the program whole:
// typed on the layout's blank line they become a text of the report, typed
// into File Properties' title they are what its box holds and what the
// report keeps.
TEST_F(KeySweep, LettersOfEveryScriptTypedOnTheLayoutAndInFileProperties) {
  if (!Inside()) return RunOutside();
  if (app_ == nullptr) GTEST_SKIP() << "the SQLite ODBC driver, sqlite3 or the program's start-up is missing";
  CKmDoc* doc = GetActiveKmDoc();
  ASSERT_NE(doc, nullptr);
  const std::string typed = "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC";  // Łódź 東京
  CKmView& view = doc->m_pMainFrame->m_wndLayoutView;
  view.ClearSelection();
  const LayoutTables& t = *doc->m_pLayout;
  const BandLineRec& blank = t.Lines().lines[5];
  const LPARAM at = MAKELPARAM(static_cast<WORD>(420 - t.scrollX), static_cast<WORD>(blank.bottom - 3 - t.scrollY));
  SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(view.m_hWnd, WM_LBUTTONUP, 0, at);
  SetFocus(view.m_hWnd);
  // Each letter as the key of its Unicode keysym, which xdotool maps for the time of the key.
  std::vector<std::string> keys = {"key"};
  for (const char* p = typed.data(); p < typed.data() + typed.size();) {
    char name[16];
    std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(utf8::Next(p, typed.data() + typed.size())));
    keys.push_back(name);
  }
  std::vector<std::string> words = desktop_keys::Activate(doc->m_pMainFrame->m_hWnd);
  words.insert(words.end(), keys.begin(), keys.end());
  words.push_back("Return");
  ASSERT_TRUE(desktop_keys::Xdo(words)) << "the letters did not reach the program";
  std::string texts;
  for (const TextItem* x = t.textHead; x != nullptr; x = x->nextText)
    if (x->text != nullptr) texts += std::string(x->text) + "|";
  EXPECT_NE(texts.find("|" + typed + "|"), std::string::npos) << texts;

  std::string shown;
  Closer closer;
  Through(kFileMenuDialogs[0], &closer, [&](HWND d) {
    HWND title = GetDlgItem(d, IDC_FP_TITLE);
    SetWindowTextA(title, "");
    SetFocus(title);
    std::vector<std::string> w = desktop_keys::Activate(d);
    w.insert(w.end(), keys.begin(), keys.end());
    EXPECT_TRUE(desktop_keys::Xdo(w)) << "the letters did not reach the dialog";
    shown = TextOf(title);
    ActivateAndKeys(d, {"Return"});
  });
  EXPECT_EQ(shown, typed);
  EXPECT_EQ(doc->m_pRepIO->m_summary.m_strTitle, typed);
}
