/*
 * Tests the dialog manager by running the "DOk_Can" template modally through DialogBoxParamA with
 * TestProc as its procedure. Before each run a test sets g_init, which picks what TestProc does on
 * WM_INITDIALOG. WhenRunning queues a lambda that acts while the modal loop runs: it sends keys
 * with ui_test::KeyToFocus and stores what it sees in captured variables. Those variables are
 * checked only after DialogBoxParamA returns. g_commands logs every WM_COMMAND id. The file also
 * checks painting through BeginPaint and a metafile, and runs rescomp.py on good and bad
 * templates.
 */
#include "platform/win/dialog.h"
#include "platform/win/gdi.h"
#include "tests/support/window_sample.h"
#include "ui_test_util.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {
using ui_test::WhenRunning;

// What a test dialog procedure does with WM_INITDIALOG.
enum class Init { FocusFirst, FocusLast, EndAtOnce, AddEdit, AddLabelledEdits, AddBoxes };
// The dialog parameter is always 0, so each test passes its choice to TestProc through this
// global.
Init g_init;
// Holds the LOWORD of each WM_COMMAND; SetUp empties it before every test.
std::vector<UINT> g_commands;

INT_PTR TestProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      // Ending inside WM_INITDIALOG finishes the dialog before its loop starts; DialogBoxParamA
      // then returns 77.
      if (g_init == Init::EndAtOnce) {
        EndDialog(dlg, 77);
        return TRUE;
      }
      if (g_init == Init::AddEdit) {
        HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 80, 20, dlg,
                                    reinterpret_cast<HMENU>(150), nullptr, nullptr);
        SendMessageA(edit, WM_SETFONT, SendMessageA(dlg, WM_GETFONT, 0, 0), 0);
        // The edit gets id 150, and returning FALSE keeps the focus there.
        SetFocus(edit);
        return FALSE;
      }
      if (g_init == Init::AddLabelledEdits) {
        // "&&" is a plain ampersand; a label marked for no letter, a disabled
        // edit and an unmarked label are passed over.
        const char* texts[] = {"Fish && &Chips:", nullptr, "&Width:", nullptr, nullptr, "&Height:", nullptr};
        // Ids run from 160 to 166: label, edit, label "&Width:", disabled edit, edit, label
        // "&Height:", edit. So Alt+W passes over 163 and lands on 164, Alt+C gives 161, and Alt+H
        // gives 166.
        const DWORD extra[] = {0, WS_TABSTOP, 0, WS_DISABLED | WS_TABSTOP, WS_TABSTOP, 0, WS_TABSTOP};
        for (int i = 0; i < 7; ++i) {
          // A null text makes an EDIT holding "12", two characters that EM_GETSEL later reports as
          // selected.
          HWND c = CreateWindowExA(0, texts[i] ? "STATIC" : "EDIT", texts[i] ? texts[i] : "12", WS_CHILD | WS_VISIBLE | extra[i],
                                   10, 10 + 20 * i, 80, 18, dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(160 + i)),
                                   nullptr, nullptr);
          SendMessageA(c, WM_SETFONT, SendMessageA(dlg, WM_GETFONT, 0, 0), 0);
        }
        // The focus goes to OK, and FALSE keeps it there, so no edit starts out focused.
        SetFocus(GetDlgItem(dlg, IDOK));
        return FALSE;
      }
      if (g_init == Init::AddBoxes) {
        // A one-line box of at most 6 characters, a multi-line box of at
        // most 12 and one that wants Enter.
        const DWORD styles[] = {ES_AUTOHSCROLL, ES_MULTILINE, ES_MULTILINE | ES_WANTRETURN};
        // The boxes get ids 150, 151 and 152. Returning TRUE gives the first tab stop, 150, the
        // focus.
        for (int i = 0; i < 3; ++i)
          CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | styles[i], 10, 10 + 40 * i, 120, 36, dlg,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(150 + i)), nullptr, nullptr);
        SendDlgItemMessageA(dlg, 150, EM_LIMITTEXT, 6, 0);
        // Box 152 gets no limit.
        SendDlgItemMessageA(dlg, 151, EM_LIMITTEXT, 12, 0);
        return TRUE;
      }
      if (g_init == Init::FocusLast) {
        SetFocus(GetDlgItem(dlg, IDCANCEL));
        return FALSE;
      }
      return TRUE;
    case WM_COMMAND:
      g_commands.push_back(LOWORD(wParam));
      // OK and Cancel end the dialog with their own id as its result; every other command is only
      // logged.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, LOWORD(wParam));
      return TRUE;
    default:
      // FALSE leaves the message to the dialog manager's default handling.
      return FALSE;
  }
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::Start();
    g_commands.clear();
  }
};

TEST_F(DialogTest, InitDialogFocusRuleAndEndingBeforeTheLoop) {
  g_init = Init::FocusFirst;
  int focused = 0;
  WhenRunning([&] {
    focused = GetDlgCtrlID(GetFocus());
    ui_test::KeyToFocus(Qt::Key_Escape);
  });
  EXPECT_EQ(DialogBoxParamA(nullptr, "DOk_Can", nullptr, TestProc, 0), IDCANCEL);
  EXPECT_EQ(focused, IDOK) << "TRUE from WM_INITDIALOG focuses the first tab stop";

  g_init = Init::FocusLast;
  WhenRunning([&] {
    focused = GetDlgCtrlID(GetFocus());
    // Enter presses the focused Cancel button, so the result is IDCANCEL even though OK exists.
    ui_test::KeyToFocus(Qt::Key_Return);
  });
  EXPECT_EQ(DialogBoxParamA(nullptr, "DOk_Can", nullptr, TestProc, 0), IDCANCEL);
  EXPECT_EQ(focused, IDCANCEL) << "FALSE keeps the focus the procedure set";

  g_init = Init::EndAtOnce;
  EXPECT_EQ(DialogBoxParamA(nullptr, "DOk_Can", nullptr, TestProc, 0), 77);
  // A template name that does not exist gives -1.
  EXPECT_EQ(DialogBoxParamA(nullptr, "Missing", nullptr, TestProc, 0), -1);
}

TEST_F(DialogTest, EnterInAnEditUsesTheDefaultButtonAndTheCloseBoxCancels) {
  g_init = Init::AddEdit;
  std::string typed;
  WhenRunning([&] {
    HWND dlg = ui_test::ActiveDialog();
    ui_test::KeyToFocus(Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
    ui_test::KeyToFocus(Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    typed = ui_test::Text(GetDlgItem(dlg, 150));
    // Making OK the default button lets Enter in the single-line edit choose it.
    SendMessageA(dlg, DM_SETDEFID, IDOK, 0);
    ui_test::KeyToFocus(Qt::Key_Return);
  });
  EXPECT_EQ(DialogBoxParamA(nullptr, "DOk_Can", nullptr, TestProc, 0), IDOK);
  EXPECT_EQ(typed, "42");

  // Closing the top-level widget stands in for the title bar's close box.
  WhenRunning([] { ui_test::ActiveDialog()->widget->close(); });
  EXPECT_EQ(DialogBoxParamA(nullptr, "DOk_Can", nullptr, TestProc, 0), IDCANCEL);
  EXPECT_NE(std::find(g_commands.begin(), g_commands.end(), static_cast<UINT>(IDCANCEL)), g_commands.end())
      << "the close box arrives as Cancel";
}

// Keys as the X server sends them (Delete carries the text 0x7F, Ctrl+A
// 0x01, Backspace 0x08, a letter of any script its character) and the paste
// roads of the boxes, with a clipboard holding nothing a box can take (what
// X hands over when no program owns it), and with more text than the box's
// limit, which counts characters and never takes half of one.
TEST_F(DialogTest, EditBoxesTypeNoControlCharactersAndPasteOnlyTextWithinTheirLimit) {
  // Each row puts its start text in a box with the caret at the end, optionally sets the
  // clipboard, runs its keys, and records the text and the id of the focused control.
  g_init = Init::AddBoxes;
  const auto key = [](int k, const char* text = "", Qt::KeyboardModifiers m = Qt::NoModifier) {
    return [=] { ui_test::KeyToFocus(k, m, QString::fromUtf8(text)); };
  };
  const auto clip = [](const char* text) { return [=] { QGuiApplication::clipboard()->setText(QString::fromUtf8(text)); }; };
  const char* emoji = "\xF0\x9F\x98\x80";
  const auto nothing = [] { QGuiApplication::clipboard()->setMimeData(new QMimeData); };
  const auto lots = [] { QGuiApplication::clipboard()->setText(QString(20000, QLatin1Char('q'))); };
  struct Row {
    int box;
    const char* start;
    std::function<void()> clipboard;
    std::vector<std::function<void()>> keys;
    const char* text;  // what the box holds after
    int focus;         // the control with the focus after
  };
  // Row 1: Home then Delete leaves "yz", and 0x7F is not typed. Row 2: Backspace, then c, gives
  // "ac", and Tab moves the focus to 152. The next three rows try each paste road with an empty
  // clipboard and leave "ab". The 20000-q row fills 151 up to its 12 characters: "ab" plus 10 q.
  // EM_REPLACESEL is cut the same way. In 152, both Return and Ctrl+Return add CR LF. The pasted
  // rows keep only as many characters as bring box 150 to 6 or box 151 to 12, and a 4-byte
  // character counts as one.
  const std::vector<Row> rows = {
      {150, "xyz", nullptr, {key(Qt::Key_Home), key(Qt::Key_Delete, "\x7f")}, "yz", 150},
      {151, "ab", nullptr, {key(Qt::Key_Backspace, "\b"), key(Qt::Key_C, "c"), key(Qt::Key_Tab, "\t")}, "ac", 152},
      {151, "ab", nothing, {key(Qt::Key_V, "\x16", Qt::ControlModifier)}, "ab", 151},
      {151, "ab", nothing, {key(Qt::Key_Insert, "", Qt::ShiftModifier)}, "ab", 151},
      {151, "ab", nothing, {[] { SendMessageA(GetFocus(), WM_PASTE, 0, 0); }}, "ab", 151},
      {151, "ab", lots, {key(Qt::Key_V, "\x16", Qt::ControlModifier)}, "abqqqqqqqqqq", 151},
      {151, "ab", nullptr, {[] { SendMessageA(GetFocus(), EM_REPLACESEL, TRUE, LPARAM("0123456789xyz")); }},
       "ab0123456789", 151},
      {152, "a", nullptr, {key(Qt::Key_Return, "\r"), key(Qt::Key_Return, "\r", Qt::ControlModifier)}, "a\r\n\r\n", 152},
      // Łó東😀 typed whole; a seventh character does not fit.
      {150, "ab", nullptr, {key(0, "\xC5\x81"), key(0, "\xC3\xB3"), key(0, "\xE6\x9D\xB1"), key(0, emoji), key(Qt::Key_X, "x")},
       "ab\xC5\x81\xC3\xB3\xE6\x9D\xB1\xF0\x9F\x98\x80", 150},
      {150, "ab", clip("\xC5\x81\xC3\xB3" "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC"), {key(Qt::Key_V, "\x16", Qt::ControlModifier)},
       "ab\xC5\x81\xC3\xB3" "d\xC5\xBA", 150},
      {150, "abcde", clip("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), {[] { SendMessageA(GetFocus(), WM_PASTE, 0, 0); }},
       "abcde\xF0\x9F\x98\x80", 150},
      {151, "ab", clip("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"),
       {key(Qt::Key_V, "\x16", Qt::ControlModifier)},
       "ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 151},
      {151, "", nullptr, {[] { SendMessageA(GetFocus(), EM_REPLACESEL, TRUE, LPARAM("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0")); }},
       "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", 151},
  };
  std::vector<std::string> texts;
  std::vector<int> focus;
  WhenRunning([&] {
    HWND d = ui_test::ActiveDialog();
    for (const Row& r : rows) {
      HWND box = GetDlgItem(d, r.box);
      SetWindowTextA(box, r.start);
      SetFocus(box);
      // 99 is past any start text, so the selection collapses to the end of the text.
      SendMessageA(box, EM_SETSEL, 99, 99);
      if (r.clipboard) r.clipboard();
      for (const auto& k : r.keys) k();
      texts.push_back(ui_test::Text(box));
      // The focus is read from the dialog widget and mapped back to its HWND; this catches Tab
      // moving it.
      focus.push_back(GetDlgCtrlID(vt_ui::FromWidget(d->widget->focusWidget())));
    }
    // Enter in a multi-line box that does not ask for it chooses OK.
    SendMessageA(d, DM_SETDEFID, IDOK, 0);
    SetFocus(GetDlgItem(d, 151));
    // Box 151 is multi-line but lacks ES_WANTRETURN, so Enter goes to the default button and the
    // dialog returns IDOK.
    key(Qt::Key_Return, "\r")();
  });
  EXPECT_EQ(DialogBoxParamA(nullptr, "DOk_Can", nullptr, TestProc, 0), IDOK);
  // The size is checked before the rows are indexed, so a lambda that stopped early fails cleanly.
  ASSERT_EQ(texts.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(texts[i], rows[i].text) << "row " << i;
    EXPECT_EQ(focus[i], rows[i].focus) << "row " << i;
  }
}

TEST_F(DialogTest, AltWithALabelsLetterFocusesTheControlAfterIt) {
  g_init = Init::AddLabelledEdits;
  std::vector<int> focused;
  DWORD selection = 0;
  WhenRunning([&] {
    ui_test::KeyToFocus(Qt::Key_W, Qt::AltModifier, QStringLiteral("w"));
    focused.push_back(GetDlgCtrlID(GetFocus()));
    selection = static_cast<DWORD>(SendMessageA(GetFocus(), EM_GETSEL, 0, 0));
    ui_test::KeyToFocus(Qt::Key_C, Qt::AltModifier, QStringLiteral("c"));
    focused.push_back(GetDlgCtrlID(GetFocus()));
    ui_test::KeyToFocus(Qt::Key_H, Qt::AltModifier, QStringLiteral("h"));
    focused.push_back(GetDlgCtrlID(GetFocus()));
    ui_test::KeyToFocus(Qt::Key_F, Qt::AltModifier, QStringLiteral("f"));
    focused.push_back(GetDlgCtrlID(GetFocus()));
    ui_test::KeyToFocus(Qt::Key_Escape);
  });
  EXPECT_EQ(DialogBoxParamA(nullptr, "DOk_Can", nullptr, TestProc, 0), IDCANCEL);
  EXPECT_EQ(focused, (std::vector<int>{164, 161, 166, 166})) << "W skips the disabled edit; F is no label's letter";
  // MAKELONG(0, 2) is a selection from 0 to 2, which is the whole "12" of edit 164.
  EXPECT_EQ(selection, MAKELONG(0, 2)) << "the edit's text is selected for typing over";
}

// The window manager activates the window a modal dialog disabled when the
// user clicks it: the dialog comes back to the front with the keys.
TEST_F(DialogTest, ActivatingTheWindowAModalDialogDisabledHandsTheKeysBack) {
  g_init = Init::FocusFirst;
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "vtOwnerOfAModal";
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, wc.lpszClassName, "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  ShowWindow(owner, SW_SHOW);
  // PumpUntil returns whether its condition came true, which lets the second wait run only after
  // the owner has been activated.
  const auto until = window_sample::PumpUntil;
  // The window system's report that the owner is active: it comes after the
  // request, as after a window manager's activation of a clicked window.
  bool ownerActivated = false;
  // The slot is tied to watch, so the connection ends when watch goes out of scope.
  QObject watch;
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &watch, [&](QWindow* w) {
    if (w != nullptr && w == owner->widget->windowHandle()) ownerActivated = true;
  });
  bool dialogGotItBack = false;
  WhenRunning([&] {
    HWND d = ui_test::ActiveDialog();
    ASSERT_NE(d, nullptr);
    until([&] { return QApplication::activeWindow() == d->widget; });
    // The flag is reset after the dialog is active, so only a report that follows the request
    // below counts.
    ownerActivated = false;
    // Asked of the window system itself: the toolkit counts the owner
    // active while its dialog is, so activateWindow() would ask nothing.
    owner->widget->windowHandle()->requestActivate();
    if (until([&] { return ownerActivated; }))
      dialogGotItBack = until([&] { return QApplication::activeWindow() == d->widget; });
    EndDialog(d, IDCANCEL);
  });
  // Passing owner makes the dialog modal to that window.
  EXPECT_EQ(DialogBoxParamA(nullptr, "DOk_Can", owner, TestProc, 0), IDCANCEL);
  EXPECT_TRUE(ownerActivated);
  EXPECT_TRUE(dialogGotItBack);
  DestroyWindow(owner);
}

// A modal dialog's title bar offers closing, not minimizing or maximizing.
TEST_F(DialogTest, TheTitleBarHasTheButtonsTheStyleAsksFor) {
  g_init = Init::FocusFirst;
  Qt::WindowFlags flags;
  WhenRunning([&] {
    HWND d = ui_test::ActiveDialog();
    // The flags are read while the dialog shows, because they are gone once it has ended.
    flags = d->widget->windowFlags();
    EndDialog(d, IDCANCEL);
  });
  EXPECT_EQ(DialogBoxParamA(nullptr, "DOk_Can", nullptr, TestProc, 0), IDCANCEL);
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

// A window that paints through BeginPaint: a red square, a text, then the picture if any.
HMETAFILE g_picture = nullptr;
// Draws in order, so the metafile is played last and covers whatever it overlaps: its 20x20 bitmap
// hides the part of the red square (10–30) that lies below 20.
LRESULT PaintingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r{10, 10, 30, 30};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &r, red);
    DeleteObject(red);
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 40, 10, "Total", 5);
    // g_picture is read on every paint, so it must stay valid while any VtPainting window can
    // paint.
    if (g_picture) PlayMetaFile(dc, g_picture);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

TEST(GdiDrawing, WindowPaintMemoryBitmapAndMetafile) {
  ui_test::Start();
  WNDCLASSA wc{};
  wc.lpfnWndProc = PaintingProc;
  wc.lpszClassName = "VtPainting";
  wc.hbrBackground = GetStockObject(WHITE_BRUSH);
  RegisterClassA(&wc);

  // A bitmap with a black line, copied into a metafile.
  HDC mem = CreateCompatibleDC(nullptr);
  // A bitmap of width 0 is refused.
  EXPECT_EQ(CreateCompatibleBitmap(mem, 0, 5), nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(mem, 20, 20);
  ASSERT_NE(bmp, nullptr);
  SelectObject(mem, bmp);
  RECT all{0, 0, 20, 20};
  FillRect(mem, &all, GetStockObject(WHITE_BRUSH));
  SelectObject(mem, GetStockObject(BLACK_PEN));
  // The black line runs along row 5, from x 0 to x 20.
  MoveToEx(mem, 0, 5, nullptr);
  LineTo(mem, 20, 5);
  HDC meta = CreateMetaFileA(nullptr);
  // The copy is recorded into the metafile rather than drawn; CloseMetaFile then turns the DC into
  // a playable handle.
  EXPECT_TRUE(BitBlt(meta, 0, 0, 20, 20, mem, 0, 0, SRCCOPY));
  g_picture = CloseMetaFile(meta);
  ASSERT_NE(g_picture, nullptr);

  HWND w = CreateWindowExA(0, "VtPainting", "", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr, nullptr, nullptr);
  // grab() makes the window paint through PaintingProc.
  QImage shot = w->widget->grab().toImage();
  // (25,25) lies in the square but outside the 20x20 bitmap, so it stays red.
  EXPECT_EQ(shot.pixelColor(25, 25), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(15, 5), QColor(0, 0, 0)) << "the line from the bitmap";
  EXPECT_EQ(shot.pixelColor(15, 15), QColor(255, 255, 255)) << "the bitmap covers the square";
  // Far from any drawing, this pixel shows the class's white background brush.
  EXPECT_EQ(shot.pixelColor(90, 45), QColor(255, 255, 255));
  DestroyWindow(w);
  DeleteMetaFile(g_picture);
  // The global is cleared so that a later paint does not play a deleted metafile.
  g_picture = nullptr;
  DeleteDC(mem);
  DeleteObject(bmp);
}

// The template compiler refuses bad files with a message instead of building a wrong table.
TEST(DialogTemplateCompiler, RefusesBrokenTemplates) {
  // The compiler output goes into a scratch folder next to the screenshots.
  const std::string dir = ui_test::ScreenshotDir() + "/../rescomp_test";
  std::system(("mkdir -p '" + dir + "'").c_str());
  const char* bad[] = {
      "CONTROL 1 BUTTON \"OK\" 0 0 0 10 10\n",                                      // no DIALOG first
      "DIALOG A\nCONTROL 1 BUTTON \"OK\" BS_NOPE 0 0 10 10\n",                      // unknown style
      "DIALOG A\nCONTROL 1 BUTTON \"OK\" 0 0 0 10\n",                               // too few fields
      "DIALOG A\nCONTROL x BUTTON \"OK\" 0 0 0 10 10\n",                            // id not a number
      "DIALOG A\nCAPTION \"unterminated\n",                                         // open quote
      "DIALOG A\nDIALOG a\n",                                                       // same name twice
      "DIALOG A\nCAPTION \"\\q\"\n",                                                // bad escape
      "DIALOG A\nFROB 1\n",                                                         // unknown keyword
  };
  int i = 0;
  for (const char* text : bad) {
    std::string path = dir + "/bad" + std::to_string(i++) + ".dlg";
    std::ofstream(path) << text;
    // Only the exit status counts; the compiler's messages are thrown away.
    std::string cmd = "python3 '" VT_SOURCE_DIR "/scripts/rescomp.py' dialogs '" + dir + "/out.cpp' '" + path +
                      "' >/dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0) << text;
  }
  std::string good = dir + "/good.dlg";
  std::ofstream(good) << "DIALOG T\nSIZE 0 0 10 10\nFONT 8 \"MS Sans Serif\"\nCAPTION \"caf\\xE9\"\n"
                         "CONTROL 5 edit \"\" ES_NUMBER|WS_TABSTOP 1 2 3 4 WS_EX_CLIENTEDGE\n";
  std::string cmd = "python3 '" VT_SOURCE_DIR "/scripts/rescomp.py' dialogs '" + dir + "/out.cpp' '" + good + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir + "/out.cpp");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // In the row, the class name is upper-cased. The style word is ES_NUMBER and WS_TABSTOP with
  // WS_CHILD and WS_VISIBLE added, and the extended style is WS_EX_CLIENTEDGE.
  EXPECT_NE(all.find("{5, \"EDIT\", 0x50012000u, 0x00000200u, 1, 2, 3, 4, \"\"}"), std::string::npos) << all;
  EXPECT_NE(all.find("\"caf\\303\\251\""), std::string::npos) << "a Windows-1252 escape is its letter in UTF-8";
}
}  // namespace
