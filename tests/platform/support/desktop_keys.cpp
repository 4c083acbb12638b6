#include "tests/platform/support/desktop_keys.h"

#include "platform/win/dialog.h"
#include "platform/win/ui_internal.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QValidator>
#include <QKeyEvent>
#include <QWidget>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

extern char** environ;

namespace desktop_keys {
namespace {

// The key after the others: Pause, which no control uses, taken away here;
// with Shift every other time, so that a fence of the call before, sent
// again, is not taken for this call's.
class Fence : public QObject {
 public:
  bool shifted = false;
  bool seen = false;
  const char* Key() const { return shifted ? "shift+Pause" : "Pause"; }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride) return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_Pause) return false;
    if (t == QEvent::KeyPress && ((k->modifiers() & Qt::ShiftModifier) != 0) == shifted) seen = true;
    return true;
  }
};

Fence* TheFence() {
  static Fence* fence = [] {
    auto* f = new Fence;
    f->setParent(qApp);
    qApp->installEventFilter(f);
    return f;
  }();
  return fence;
}

void Turn() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Runs xdotool with these words while the program takes its events; its
// exit status, or -1 when it cannot start.
int RunXdotool(std::vector<std::string> words) {
  words.insert(words.begin(), "xdotool");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) Turn();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Letters the layout lacks (the words Uxxxx) each on a spare key of their
// own first, as a user's layout has them: xdotool maps one only for the
// time of its key press, and the toolkit may read the keymap after it is
// taken back.
void MapLetterKeys(const std::vector<std::string>& words) {
  static std::set<std::string> mapped;
  std::vector<std::string> wanted;
  for (const std::string& w : words)
    if (w.size() >= 5 && w[0] == 'U' && w.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos &&
        mapped.insert(w).second)
      wanted.push_back(w);
  if (wanted.empty()) return;
  std::string lines;
  if (FILE* in = popen("xmodmap -pke 2>/dev/null", "r")) {
    char line[512];
    size_t next = 0;
    int code = 0;
    char rest[8] = {};
    while (next < wanted.size() && std::fgets(line, sizeof line, in) != nullptr)
      if (std::sscanf(line, "keycode %d = %7s", &code, rest) == 1)
        lines += "keycode " + std::to_string(code) + " = " + wanted[next] + " " + wanted[next] + "\n", ++next;
    pclose(in);
  }
  if (FILE* out = popen("xmodmap - >/dev/null 2>&1", "w")) {
    std::fputs(lines.c_str(), out);
    pclose(out);
  }
}

}  // namespace

bool Xdo(std::vector<std::string> words) {
  MapLetterKeys(words);
  Fence* fence = TheFence();
  fence->shifted = !fence->shifted;
  fence->seen = false;
  words.insert(words.end(), {"key", fence->Key()});
  const int status = RunXdotool(std::move(words));
  // A fence that went to a window the keys before it closed is lost: the
  // next one goes where the focus is now, behind the same keys.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fence->seen && std::chrono::steady_clock::now() < end) {
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!fence->seen && std::chrono::steady_clock::now() < again) Turn();
    if (!fence->seen) RunXdotool({"key", fence->Key()});
  }
  return fence->seen && status == 0;
}

std::vector<std::string> Activate(HWND dialog) {
  if (!IsWindow(dialog) || !dialog->widget) return {};
  return {"windowactivate", "--sync", std::to_string(dialog->widget->window()->winId())};
}

std::vector<std::string> PointAt(HWND dialog, HWND control) {
  if (!IsWindow(dialog) || !IsWindow(control) || !dialog->widget || !control->widget) return {};
  QWidget* top = dialog->widget->window();
  const QPoint at = control->widget->mapTo(top, control->widget->rect().center());
  return {"mousemove", "--window", std::to_string(top->winId()), std::to_string(at.x()), std::to_string(at.y())};
}

void DisownClipboards() {
  QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
  QGuiApplication::clipboard()->clear(QClipboard::Selection);
}

void PutOnClipboard(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

int Limit(HWND box) {
  if (!IsWindow(box) || !box->widget) return 0;
  if (auto* combo = qobject_cast<QComboBox*>(box->widget.data())) {
    const QValidator* v = combo->lineEdit() ? combo->lineEdit()->validator() : nullptr;
    return v != nullptr ? v->property("charLimit").toInt() : 0;
  }
  return static_cast<int>(SendMessageA(box, EM_GETLIMITTEXT, 0, 0));
}

bool PopupOpen() { return QApplication::activePopupWidget() != nullptr; }

}  // namespace desktop_keys
