// Keys typed ahead of a closing menu or dialog. While a menu is open it
// holds the keyboard, and while a dialog is up it has the focus: the X
// server hands every key that arrives before the program has closed them to
// their windows, however long the program takes to get to those keys. The
// program takes them as the user meant them: for the window that has the
// focus once the menu or dialog is gone.
#include "platform/win/ui_internal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

namespace {

class KeysAhead : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type type = e->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !e->spontaneous()) return false;
    auto* closed = qobject_cast<QWindow*>(watched);
    if (closed == nullptr || closed->isVisible()) return false;
    QWindow* target = QGuiApplication::focusWindow();
    if (target == nullptr || target == closed || !target->isVisible()) target = closed->transientParent();
    if (target == nullptr || target == closed || !target->isVisible()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    QKeyEvent again(type, k->key(), k->modifiers(), k->nativeScanCode(), k->nativeVirtualKey(),
                    k->nativeModifiers(), k->text(), k->isAutoRepeat(), k->count());
    QCoreApplication::sendEvent(target, &again);
    return true;
  }
};

}  // namespace

namespace vt_ui {

void InstallKeysAhead() {
  static KeysAhead* filter = nullptr;
  // The application may be a QGuiApplication (the printer's tests make one).
  QCoreApplication* app = QCoreApplication::instance();
  if (filter != nullptr || app == nullptr) return;
  filter = new KeysAhead;
  filter->setParent(app);
  app->installEventFilter(filter);
}

}  // namespace vt_ui
