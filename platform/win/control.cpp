// The standard controls: Qt widgets that answer the Win32 control messages
// and send the Win32 notifications to their parent.
#include "platform/text/utf8_text.h"
#include "platform/win/beep.h"
#include "platform/win/dialog.h"
#include "platform/win/fileio.h"
#include "platform/win/gdi.h"
#include "platform/win/ui_internal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QValidator>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <utility>

namespace {
// A control widget that can hand the key being routed to its own Qt handling.
class KeyPass {
 public:
  virtual ~KeyPass() = default;
  // Called from PassKeyToWidget when a control's procedure lets a routed WM_KEYDOWN or WM_KEYUP
  // through. It hands the stored toolkit event to the widget's own key handling.
  virtual void PassKey(QKeyEvent* e) = 0;
};

// Adds the window layer to any toolkit widget class. Keys, focus changes and context menus go
// through the HWND the widget belongs to, and the window's overlay is drawn over the widget's own
// painting. A widget with no HWND behaves exactly as Base.
template <class Base>
class Host : public Base, public KeyPass {
 public:
  template <class... A>
  explicit Host(A&&... a) : Base(std::forward<A>(a)...) {}
  void PassKey(QKeyEvent* e) override {
    // Calls Base's handlers directly, not this class's overrides, so a key handed back is not
    // routed through the window layer a second time.
    if (e->type() == QEvent::KeyPress) Base::keyPressEvent(e);
    else Base::keyReleaseEvent(e);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    HWND h = vt_ui::FromWidget(this);
    if (h == nullptr) return Base::keyPressEvent(e);
    // PreTranslateKey gets the first look and returns true when it took the key. Otherwise
    // RouteKey handles it, and a control's procedure can hand the event back through
    // PassKeyToWidget.
    if (!vt_ui::PreTranslateKey(h, e)) vt_ui::RouteKey(h, e, true);
    e->accept();  // keys never travel on to the parent, as window messages do not
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    HWND h = vt_ui::FromWidget(this);
    if (h == nullptr) return Base::keyReleaseEvent(e);
    vt_ui::RouteKey(h, e, false);
    e->accept();
  }
  void focusInEvent(QFocusEvent* e) override {
    // Base runs first so the widget's own focus state is current before the window layer records
    // the new focus.
    Base::focusInEvent(e);
    HWND h = vt_ui::FromWidget(this);
    if (h) vt_ui::NoteFocus(h);
  }
  void focusOutEvent(QFocusEvent* e) override {
    Base::focusOutEvent(e);
    HWND h = vt_ui::FromWidget(this);
    // Goes straight to the control's procedure; EditProc turns it into EN_KILLFOCUS for the
    // parent.
    if (h) SendMessageA(h, WM_KILLFOCUS, 0, 0);
  }
  // The toolkit's own context menu never appears: every right-click goes to the window layer
  // instead. For the edit boxes this also keeps the toolkit's Paste entry out of reach.
  void contextMenuEvent(QContextMenuEvent* e) override { vt_ui::SendContextMenu(vt_ui::FromWidget(this), e); }
  void paintEvent(QPaintEvent* e) override {
    // The overlay is drawn after Base paints, so it lies on top. No painter is opened when the
    // window has no overlay.
    Base::paintEvent(e);
    HWND h = vt_ui::FromWidget(this);
    if (h && !h->overlay.empty()) {
      QPainter p(this);
      vt_ui::ReplayOverlay(h, &p);
    }
  }
};

HWND Self(QWidget* w) { return vt_ui::FromWidget(w); }

// Characters of a toolkit text: a pair of surrogates is one.
int CharLength(const QString& text) {
  // Counts every code unit except a low surrogate that follows a high one. For example, "a"
  // followed by one emoji is 3 units but 2 characters. A lone surrogate counts as one character.
  int n = 0;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) ++n;
  return n;
}
// Units of the character that starts at i (2 for a surrogate pair).
qsizetype CharUnits(const QString& text, qsizetype i) {
  // Returns 2 only when both halves of a pair are present. A high surrogate at the very end counts
  // as a single unit.
  return i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate() ? 2 : 1;
}
// A box's length in characters as the window text counts it: a line break is CR LF.
int WindowTextLength(const QString& text) { return CharLength(text) + static_cast<int>(text.count(QLatin1Char('\n'))); }

// A one-line box's limit (EM_LIMITTEXT) in characters, whatever road the text
// comes by (typed, pasted, dropped, the middle button): what does not fit of
// the text just put in before the caret is left out, never half a character.
class CharLimit : public QValidator {
 public:
  // Starts at 32767, the same value EM_LIMITTEXT with 0 restores.
  explicit CharLimit(QObject* parent) : QValidator(parent) { SetLimit(32767); }
  // Kept as the validator's property "charLimit", where a test can read it.
  int Limit() const { return property("charLimit").toInt(); }
  // validate reads the property on every call, so a new limit applies from the next edit on and
  // leaves the current text as it is.
  void SetLimit(int chars) { setProperty("charLimit", chars); }
  // The toolkit calls this with the whole text after an edit and pos, the caret after it. Suppose
  // the limit is 5, "abcd" is in the box and "XYZ" is pasted after "ab": the input is "abXYZcd"
  // with pos 5, so over is 2. The loop steps from to 3, the text becomes "abXcd" and the caret
  // sits at 3. The result is always Acceptable because the text it leaves fits.
  State validate(QString& input, int& pos) const override {
    int over = CharLength(input) - Limit();
    if (over <= 0) return Acceptable;
    qsizetype from = std::clamp<qsizetype>(pos, 0, input.size());
    const qsizetype to = from;
    // Steps back over a surrogate pair as one character, so a pair is never split.
    for (; over > 0 && from > 0; --over) from -= from > 1 && input[from - 1].isLowSurrogate() && input[from - 2].isHighSurrogate() ? 2 : 1;
    input.remove(from, to - from);
    pos = static_cast<int>(from);
    // With the caret at the start, the end goes.
    qsizetype end = input.size();
    // Runs only when over is still positive, which happens when the caret had reached the start
    // before enough was removed.
    for (; over > 0 && end > 0; --over) end -= end > 1 && input[end - 1].isLowSurrogate() && input[end - 2].isHighSurrogate() ? 2 : 1;
    input.truncate(end);
    // Keeps the caret inside the shortened text.
    pos = std::min(pos, static_cast<int>(end));
    return Acceptable;
  }
};

class LineBox : public Host<QLineEdit> {
 public:
  explicit LineBox(QWidget* parent) : Host<QLineEdit>(parent), limit_(new CharLimit(this)) {
    // The toolkit's maxLength counts code units. 65534 units lets the largest limit, 32767
    // characters, hold even if every character is a surrogate pair. The validator, not this, keeps
    // the real limit.
    setMaxLength(32767 * 2);  // the limit counts characters, a surrogate pair one
    setValidator(limit_);
  }
  // Both of these go to the validator, which owns the limit as a property.
  int Limit() const { return limit_->Limit(); }
  void SetLimit(int chars) { limit_->SetLimit(chars); }

 private:
  CharLimit* limit_;
};

// The multi-line edit box. Every road into its paste (WM_PASTE, Ctrl+V,
// Shift+Insert, the middle button, a drop; the toolkit's context menu is
// never shown) ends here: only text is taken, and only as much as its limit
// leaves room for. The toolkit's own insertion must never see the
// clipboard's data: with no owner on X it is handed data with no formats
// and falls over it.
class TextBox : public Host<QPlainTextEdit> {
 public:
  using Host<QPlainTextEdit>::Host;
  // EM_LIMITTEXT's characters (0: none set), under the name the one-line
  // box's limit has.
  int Limit() const { return property("maxLength").toInt(); }

  // Puts text at the caret, over the selection, as far as the limit leaves
  // room (a line break counting two); false when none of it fits.
  bool InsertWithin(QString text) {
    // CR LF is replaced before a lone CR; the other order would turn CR LF into two breaks.
    // Afterwards each break is a single LF here but counts as two toward the limit.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A property that was never set reads as 0, which means no limit, and the text goes in whole.
    if (const int limit = Limit(); limit > 0) {
      const QTextCursor c = textCursor();
      // The toolkit reports line breaks in a selection as U+2029. They become LF so they are
      // counted as two, like the rest of the text.
      const QString selected = c.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
      // The selection is replaced, so its length is given back. For example, with a limit of 10,
      // the box holding "abc\ndef" (8) and nothing selected, room is 2. Inserting "xy\nz" takes x
      // (room 1) and y (room 0); the break would make room -2, so only "xy" goes in.
      int room = limit - WindowTextLength(toPlainText()) + WindowTextLength(selected);
      qsizetype fits = 0;
      while (fits < text.size()) {
        // Subtracts once per character, then advances by that character's units, so a surrogate
        // pair costs one and is never cut in half.
        room -= text[fits] == QLatin1Char('\n') ? 2 : 1;
        if (room < 0) break;
        fits += CharUnits(text, fits);
      }
      text.truncate(fits);
    }
    // Empty means either nothing was given or nothing fits. Callers beep on false.
    if (text.isEmpty()) return false;
    insertPlainText(text);
    return true;
  }

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override {
    // Only text is offered, and nothing at all while read-only. Drops of other formats are
    // refused.
    return source != nullptr && source->hasText() && !isReadOnly();
  }
  void insertFromMimeData(const QMimeData* source) override {
    // Every paste and drop path of the toolkit ends here. Only the text form is read, and
    // InsertWithin cuts it to the limit.
    if (canInsertFromMimeData(source)) InsertWithin(source->text());
  }
};

// The items of an owner-drawn list box or combo box's list, measured and
// drawn by the control's parent through WM_MEASUREITEM and WM_DRAWITEM.
class OwnerDrawnItems : public QStyledItemDelegate {
 public:
  // combo_ is the control whose HWND the messages name: a list box or a combo box. type_ is
  // ODT_LISTBOX or ODT_COMBOBOX, matching it.
  OwnerDrawnItems(QWidget* control, UINT type) : QStyledItemDelegate(control), combo_(control), type_(type) {}
  // Asks the parent for the row's height with a starting height of 16. Without an HWND or a
  // parent, 16 stays. The width is at least 1.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    HWND h = Self(combo_);
    // The fields follow MEASUREITEMSTRUCT's order: type, control id, row, width, height, item
    // data.
    MEASUREITEMSTRUCT m{type_, h ? static_cast<UINT>(GetDlgCtrlID(h)) : 0u, static_cast<UINT>(index.row()),
                        static_cast<UINT>(option.rect.width()), 16, Data(index)};
    if (h && GetParent(h)) SendMessageA(GetParent(h), WM_MEASUREITEM, m.CtlID, reinterpret_cast<LPARAM>(&m));
    return QSize(std::max(1, option.rect.width()), static_cast<int>(m.itemHeight));
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    HWND h = Self(combo_);
    // With no window or no parent to draw, the row is painted as plain text.
    if (h == nullptr || GetParent(h) == nullptr) return QStyledItemDelegate::paint(painter, option, index);
    // The painter's state is saved before the parent draws through the DC made on it, and restored
    // after. Nothing the parent sets carries into the view's later rows.
    painter->save();
    HDC dc = vt_ui::CreatePainterDC(painter, h);
    const QRect r = option.rect;
    const UINT state = ((option.state & QStyle::State_Selected) ? static_cast<UINT>(ODS_SELECTED) : 0u) |
                       ((option.state & QStyle::State_HasFocus) ? static_cast<UINT>(ODS_FOCUS) : 0u);
    // QRect's right() and bottom() are inclusive and RECT's are exclusive, hence +1. A row from x
    // 0 with width 100 has right() 99 and becomes RECT right 100.
    DRAWITEMSTRUCT d{type_, static_cast<UINT>(GetDlgCtrlID(h)), static_cast<UINT>(index.row()), ODA_DRAWENTIRE, state, h, dc,
                     RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, Data(index)};
    SendMessageA(GetParent(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
    ReleaseDC(nullptr, dc);
    painter->restore();
  }

 private:
  static ULONG_PTR Data(const QModelIndex& index) {
    // Reads kDataRole, which is Qt::UserRole + 2, set by LB_SETITEMDATA or CB_SETITEMDATA. A row
    // that was never given data reads 0.
    return static_cast<ULONG_PTR>(index.data(Qt::UserRole + 2).toLongLong());
  }
  QWidget* combo_;
  UINT type_;
};

// An owner-drawn drop-down list shows its chosen item as its parent draws
// it (a colour's swatch beside its name), not as plain text.
class OwnerDrawnCombo : public Host<QComboBox> {
 public:
  using Host<QComboBox>::Host;

 protected:
  void paintEvent(QPaintEvent* e) override {
    HWND h = Self(this);
    // Editable combos, and ones with no window or parent, keep the toolkit's painting.
    if (isEditable() || h == nullptr || GetParent(h) == nullptr) return Host<QComboBox>::paintEvent(e);
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The frame, button and arrow are drawn with the text and icon removed; the parent then fills
    // the edit field.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const int at = currentIndex();
    // With no current item the field stays empty.
    if (at < 0) return;
    // The parent draws only inside the edit field. ODS_COMBOBOXEDIT tells it this is the closed
    // box's field, not a row of the list.
    const QRect r = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.save();
    HDC dc = vt_ui::CreatePainterDC(&painter, h);
    const UINT state = ODS_COMBOBOXEDIT | (hasFocus() ? static_cast<UINT>(ODS_FOCUS) : 0u);
    DRAWITEMSTRUCT d{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(h)), static_cast<UINT>(at), ODA_DRAWENTIRE, state, h, dc,
                     RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1},
                     static_cast<ULONG_PTR>(itemData(at, Qt::UserRole + 2).toLongLong())};
    SendMessageA(GetParent(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
    ReleaseDC(nullptr, dc);
    painter.restore();
  }
};

// A list box whose procedure was subclassed hears its left clicks as
// WM_LBUTTONDOWN first; the list's own procedure then selects the row. The
// pointer's moves with the left button down and its release come after the
// press, so a subclass can drag an entry out of the list; a double-click
// comes as WM_LBUTTONDBLCLK, since the toolkit's own needs the press it
// never saw.
class ListWidget : public Host<QListWidget> {
 public:
  using Host<QListWidget>::Host;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Each mouse handler offers its event to Pass first. The toolkit handles it only when Pass
    // declines.
    if (!Pass(e, WM_LBUTTONDOWN, e->button() == Qt::LeftButton)) Host<QListWidget>::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // A move reports no single button, so the buttons held are tested instead.
    if (!Pass(e, WM_MOUSEMOVE, (e->buttons() & Qt::LeftButton) != 0)) Host<QListWidget>::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!Pass(e, WM_LBUTTONUP, e->button() == Qt::LeftButton)) Host<QListWidget>::mouseReleaseEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (!Pass(e, WM_LBUTTONDBLCLK, e->button() == Qt::LeftButton)) Host<QListWidget>::mouseDoubleClickEvent(e);
  }

 private:
  // The left button's message to a subclassed list (its client area is the
  // viewport); false when the toolkit handles the event itself.
  bool Pass(QMouseEvent* e, UINT msg, bool left) {
    HWND h = vt_ui::FromWidget(this);
    // A list whose procedure is still ListBoxProc, and any event that is not the left button, keep
    // the toolkit's own handling.
    if (h == nullptr || h->proc == vt_ui::ListBoxProc || !left) return false;
    const QPoint p = e->position().toPoint();
    // MK_LBUTTON for press, move and double-click. On release the button is already up, so the
    // value is 0.
    const WPARAM keys = msg == WM_LBUTTONUP ? 0 : 0x0001;  // the left button held
    // Coordinates are cut to 16 bits each. A drag past the left edge at x -5 becomes 0xFFFB, and
    // GET_X_LPARAM reads it back as -5.
    SendMessageA(h, msg, keys, MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
    // Accepted, so the event does not travel on to the parent widget.
    e->accept();
    return true;
  }
};

DWORD Type(HWND h, DWORD mask) { return h->style & mask; }

// Radio buttons of one group: from the last WS_GROUP sibling up to the next one.
std::vector<HWND> RadioGroup(HWND h) {
  std::vector<HWND> siblings;
  // Collects the siblings in the order AllWindows lists them.
  for (HWND w : vt_ui::AllWindows())
    if (w->parent == h->parent) siblings.push_back(w);
  auto it = std::find(siblings.begin(), siblings.end(), h);
  // A window that is not among its parent's windows has no group.
  if (it == siblings.end()) return {};
  auto first = it;
  while (first != siblings.begin() && !((*first)->style & WS_GROUP)) --first;
  std::vector<HWND> group;
  for (auto i = first; i != siblings.end(); ++i) {
    // The group's first window itself carries WS_GROUP, so only a later one ends the group.
    if (i != first && ((*i)->style & WS_GROUP)) break;
    // Only auto radio buttons join; other controls between them neither join nor end the group.
    // With siblings A (radio, WS_GROUP), B (radio), C (static), D (radio), E (WS_GROUP), D's group
    // is A, B and D.
    if ((*i)->cls->name == "BUTTON" && ((*i)->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) group.push_back(*i);
  }
  return group;
}

class CheckWidget : public Host<QCheckBox> {
 public:
  using Host<QCheckBox>::Host;

 protected:
  // The toolkit calls this on a click. Plain BS_CHECKBOX and BS_3STATE match neither branch, so a
  // click leaves them unchanged: the owner sets them with BM_SETCHECK after BN_CLICKED. A widget
  // with no window toggles like an auto box.
  void nextCheckState() override {
    HWND h = Self(this);
    DWORD t = h ? Type(h, BS_TYPEMASK) : BS_AUTOCHECKBOX;
    if (t == BS_AUTOCHECKBOX) Host<QCheckBox>::nextCheckState();
    // A three-state box goes from clear to ticked to mixed, as the dialogs
    // expect: one click ticks it.
    if (t == BS_AUTO3STATE)
      setCheckState(checkState() == Qt::Unchecked ? Qt::Checked
                    : checkState() == Qt::Checked ? Qt::PartiallyChecked
                                                  : Qt::Unchecked);
  }
};

class RadioWidget : public Host<QRadioButton> {
 public:
  using Host<QRadioButton>::Host;

 protected:
  void nextCheckState() override {
    HWND h = Self(this);
    // A click on a radio button that is not an auto one does not check it; its owner decides.
    if (h == nullptr || Type(h, BS_TYPEMASK) != BS_AUTORADIOBUTTON) return;
    // Every other auto radio button of the group is cleared through its own procedure, then this
    // one is checked.
    for (HWND o : RadioGroup(h))
      if (o != h) SendMessageA(o, BM_SETCHECK, BST_UNCHECKED, 0);
    setChecked(true);
  }
};

// Statics draw their own text with the layer's text layout, so a text
// measured with DrawTextA fits the control exactly.
class StaticWidget : public QWidget {
 public:
  explicit StaticWidget(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    HWND h = Self(this);
    // Without a window there is no style or text to draw.
    if (h == nullptr) return;
    QPainter p(this);
    DWORD t = Type(h, SS_TYPEMASK);
    QRect r = rect();
    auto color = [](int index) {
      // Turns the system colour's red, green and blue into a toolkit colour.
      DWORD c = GetSysColor(index);
      return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
    };
    switch (t) {
      case SS_ICON:
        // The icon is drawn unscaled at the top-left corner. Nothing is drawn when no icon is set.
        if (h->icon) vt_ui::DrawIconAt(&p, 0, 0, h->icon);
        break;
      case SS_BLACKRECT: p.fillRect(r, color(COLOR_WINDOWFRAME)); break;
      case SS_GRAYRECT: p.fillRect(r, color(COLOR_BTNSHADOW)); break;
      case SS_WHITERECT: p.fillRect(r, color(COLOR_BTNHIGHLIGHT)); break;
      case SS_BLACKFRAME:
      case SS_GRAYFRAME:
      case SS_WHITEFRAME:
        p.setPen(color(t == SS_BLACKFRAME ? COLOR_WINDOWFRAME : t == SS_GRAYFRAME ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        break;
      case SS_ETCHEDFRAME:
        p.setPen(color(COLOR_BTNSHADOW));
        // A dark frame, then a light one a pixel further in and to the right, which gives the
        // etched groove.
        p.drawRect(r.adjusted(0, 0, -2, -2));
        p.setPen(color(COLOR_BTNHIGHLIGHT));
        p.drawRect(r.adjusted(1, 1, -1, -1));
        break;
      default: {
        // Tabs are expanded for every text type.
        UINT fmt = DT_EXPANDTABS;
        // SS_LEFT, SS_CENTER and SS_RIGHT wrap at words; any other type draws one line.
        if (t == SS_CENTER) fmt |= DT_CENTER | DT_WORDBREAK;
        else if (t == SS_RIGHT) fmt |= DT_RIGHT | DT_WORDBREAK;
        else if (t == SS_LEFT) fmt |= DT_WORDBREAK;
        else fmt |= DT_SINGLELINE;
        // With SS_NOPREFIX an ampersand shows as itself instead of underlining the next letter.
        if (h->style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
        RECT rc{0, 0, r.width(), r.height()};
        p.setPen(isEnabled() ? color(COLOR_WINDOWTEXT) : color(COLOR_GRAYTEXT));
        // Uses the same text layout as DrawTextA, with the default GUI font when the static has
        // none.
        vt_ui::DrawTextImpl(vt_ui::FontOf(h->font ? h->font : vt_ui::DefaultGuiFont()), &p, h->text.c_str(),
                            static_cast<int>(h->text.size()), &rc, fmt);
        break;
      }
    }
    // Replayed after the static's own drawing, so the overlay lies on top.
    vt_ui::ReplayOverlay(h, &p);
  }
};

QString ItemText(const std::string& s) { return vt_ui::FromProgramText(s); }
// A null lParam reads as an empty text, so adding a null string adds an empty row.
const char* ParamText(LPARAM l) {
  const char* t = reinterpret_cast<const char*>(l);
  return t ? t : "";
}

// Items keep their exact bytes beside the displayed text.
constexpr int kBytesRole = Qt::UserRole + 1;
// The same role OwnerDrawnItems::Data reads for the owner's item data.
constexpr int kDataRole = Qt::UserRole + 2;

std::string BytesOfItem(const QVariant& v) {
  // An item whose bytes were never set gives an empty string.
  QByteArray b = v.toByteArray();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The buffer must hold the text and its terminator, because no size is given. Callers ask for the
// length first. The result is the length without the terminator.
LRESULT CopyOut(const std::string& s, LPARAM buf) {
  if (buf == 0) return LB_ERR;
  std::memcpy(reinterpret_cast<char*>(buf), s.c_str(), s.size() + 1);
  return static_cast<LRESULT>(s.size());
}

// Index of the first item from start+1 (wrapping) whose text starts with, or equals, the given text.
int FindItem(const std::vector<std::string>& items, int start, const char* text, bool exact) {
  // With no items the loop never runs, so -1 comes back without dividing by zero.
  int n = static_cast<int>(items.size());
  for (int k = 1; k <= n; ++k) {
    // A negative start begins at row 0. The search wraps, so the start row itself is checked last:
    // with 4 items and start 2, the order is 3, 0, 1, 2.
    int i = ((start < 0 ? -1 : start) + k) % n;
    const std::string& s = items[static_cast<size_t>(i)];
    // Case is ignored either way; exact compares the whole text, and otherwise it is a prefix
    // match.
    if (exact ? utf8::EqualNoCase(s, text) : utf8::StartsWithNoCase(s, text)) return i;
  }
  return -1;
}

int SortedPosition(const std::vector<std::string>& items, const char* text) {
  // The new item goes after every item that compares equal or lower, so equal names keep the order
  // they were added in. For example, "banana" goes between "apple" and "Cherry" at 1.
  int i = 0;
  for (const std::string& s : items) {
    if (utf8::CompareNoCase(s, text) > 0) break;
    ++i;
  }
  return i;
}

std::vector<std::string> ListItems(QListWidget* lw) {
  std::vector<std::string> v;
  // Copies every item's stored bytes in row order, the form FindItem and SortedPosition compare.
  for (int i = 0; i < lw->count(); ++i) v.push_back(BytesOfItem(lw->item(i)->data(kBytesRole)));
  return v;
}

std::vector<std::string> ComboItems(QComboBox* cb) {
  std::vector<std::string> v;
  for (int i = 0; i < cb->count(); ++i) v.push_back(BytesOfItem(cb->itemData(i, kBytesRole)));
  return v;
}

// Shared by the button, list box and combo box procedures. True means the message was handled and
// its answer is in *result.
bool CommonControlMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (msg) {
    case WM_SETFONT:
      h->font = reinterpret_cast<HFONT>(wParam);
      // ApplyControlFont also refits a list's rows to the new font.
      vt_ui::ApplyControlFont(h);
      *result = 0;
      return true;
    case WM_KEYDOWN:
    case WM_KEYUP:
      // The key waiting from RouteKey reaches the widget's own handling before the default
      // procedure runs.
      vt_ui::PassKeyToWidget(h);
      *result = DefWindowProcA(h, msg, wParam, lParam);
      return true;
    case WM_SETFOCUS:
      *result = 0;
      return true;
    default:
      return false;
  }
}

// Both are null when the window's widget is missing or of another kind, and the edit procedure
// tests each before using it.
LineBox* LineEditOf(HWND h) { return dynamic_cast<LineBox*>(h->widget.data()); }
TextBox* TextEditOf(HWND h) { return dynamic_cast<TextBox*>(h->widget.data()); }

QString EditText(HWND h) {
  if (auto* le = LineEditOf(h)) return le->text();
  // The multi-line box's LF becomes CR LF, the window text's line break, matching how
  // WindowTextLength counts.
  if (auto* te = TextEditOf(h)) return te->toPlainText().replace(QLatin1String("\n"), QLatin1String("\r\n"));
  return QString();
}

// A text that is not well-formed UTF-8 (a file name in an older spelling)
// shows readably; read back unchanged it keeps its exact bytes, so the file
// it names can still be opened.
constexpr char kShownBytes[] = "vtShownBytes";

QString ShowEditText(QWidget* w, const std::string& text) {
  const QString shown = vt_ui::FromProgramText(text);
  // The marker is set only for bytes that are not valid UTF-8. It is cleared otherwise, so an
  // earlier odd text does not linger.
  w->setProperty(kShownBytes, utf8::IsValid(text) ? QVariant() : QVariant(shown));
  return shown;
}

std::string ReadEditText(HWND h) {
  const QString now = EditText(h);
  const QVariant shown = h->widget ? h->widget->property(kShownBytes) : QVariant();
  // Unchanged shown text gives back h->text, the bytes last set. Once edited, the text is
  // converted from the toolkit's form.
  if (shown.isValid() && now == shown.toString()) return h->text;
  return vt_ui::ToProgramText(now);
}

// Selection offsets count the window text's bytes (a line break its CR LF),
// as offsets the program takes from that text do: to and from positions in
// the toolkit's text.
int UnitsBytes(const QString& text, qsizetype i, qsizetype units) {
  const char16_t u = text[i].unicode();
  // The UTF-8 length of the character at i. A line break counts 2 for CR LF, below 0x80 counts 1,
  // below 0x800 counts 2, a surrogate pair counts 4 and the rest 3. For example, é (U+00E9) is 2
  // and € (U+20AC) is 3.
  return u == u'\n' ? 2 : u < 0x80 ? 1 : u < 0x800 ? 2 : units == 2 ? 4 : 3;
}
int OffsetOfPosition(const QString& text, int pos) {
  int o = 0;
  // Sums the byte lengths of the characters before pos. For "a\né", position 3 gives 1 + 2 + 2 =
  // 5.
  for (qsizetype i = 0; i < pos && i < text.size();) {
    const qsizetype units = CharUnits(text, i);
    o += UnitsBytes(text, i, units);
    i += units;
  }
  return o;
}
// The position of the character an offset falls in (or ends), never inside one.
int PositionOfOffset(const QString& text, int offset) {
  qsizetype i = 0;
  // Stops at the character whose end passes the offset, so an offset inside it maps to its start.
  // In "aé", offset 2 falls inside é and gives position 1, and offset 3 gives 2. Offsets past the
  // end give the text's length.
  for (int o = 0; i < text.size();) {
    const qsizetype units = CharUnits(text, i);
    o += UnitsBytes(text, i, units);
    if (o > offset) break;
    i += units;
  }
  return static_cast<int>(i);
}
}  // namespace

namespace vt_ui {
// Maps the toolkit's slider actions to SB_ codes; Add is down or right. Any other action returns
// false and nothing is sent.
bool SliderActionCode(int action, WORD* code) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: *code = SB_LINEDOWN; return true;
    case QAbstractSlider::SliderSingleStepSub: *code = SB_LINEUP; return true;
    case QAbstractSlider::SliderPageStepAdd: *code = SB_PAGEDOWN; return true;
    case QAbstractSlider::SliderPageStepSub: *code = SB_PAGEUP; return true;
    case QAbstractSlider::SliderToMinimum: *code = SB_TOP; return true;
    case QAbstractSlider::SliderToMaximum: *code = SB_BOTTOM; return true;
    case QAbstractSlider::SliderMove: *code = SB_THUMBTRACK; return true;
    default: return false;
  }
}

void PassKeyToWidget(HWND hwnd) {
  // Nothing happens without a waiting key or a widget.
  if (hwnd->pendingKey == nullptr || !hwnd->widget) return;
  if (auto* kp = dynamic_cast<KeyPass*>(hwnd->widget.data())) {
    QKeyEvent* e = hwnd->pendingKey;
    // Cleared before passing, so a second WM_KEYDOWN for the same press cannot pass it again. A
    // widget that is not a host leaves the key waiting.
    hwnd->pendingKey = nullptr;  // once only
    kp->PassKey(e);
  }
}

void ApplyControlFont(HWND hwnd) {
  // A window without its own font takes the default GUI font.
  if (hwnd->widget) hwnd->widget->setFont(FontOf(hwnd->font ? hwnd->font : DefaultGuiFont()));
  FitListRows(hwnd);
}

void FitListRows(HWND hwnd) {
  auto* lw = hwnd->widget ? qobject_cast<QListWidget*>(hwnd->widget.data()) : nullptr;
  // Only lists without LBS_NOINTEGRALHEIGHT are fitted, and only once a row exists to measure.
  if (lw == nullptr || (hwnd->style & LBS_NOINTEGRALHEIGHT) || lw->count() == 0) return;
  const int row = lw->sizeHintForRow(0);
  if (row <= 0) return;
  const int full = static_cast<int>(hwnd->rect.bottom - hwnd->rect.top);
  const int frame = 2 * lw->frameWidth();
  // Shrinks the list to whole rows plus its frame, at least one row and never taller than the
  // window. With a height of 100, a frame of 2 and rows of 16, it keeps 6 rows: 96 + 2 = 98.
  const int height = std::min(full, std::max(1, (full - frame) / row) * row + frame);
  if (lw->height() != height) lw->resize(lw->width(), height);
}

void NotifyParent(HWND control, WORD code) {
  // Destroyed or parentless controls tell no one.
  if (!IsWindow(control) || control->parent == nullptr) return;
  // WM_COMMAND carries the control id in the low word, the code in the high word, and the control
  // itself in lParam.
  SendMessageA(control->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->id), code),
               reinterpret_cast<LPARAM>(control));
}

QWidget* CreateControlWidget(HWND h, QWidget* parent) {
  const std::string& cls = h->cls->name;
  QWidget* w = nullptr;
  // WS_TABSTOP controls take focus by Tab and click, the rest only by click. Group boxes and
  // statics take none.
  Qt::FocusPolicy focus = (h->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
  // Class names are compared ignoring case.
  if (strcasecmp(cls.c_str(), "BUTTON") == 0) {
    DWORD t = h->style & BS_TYPEMASK;
    if (t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE) {
      auto* b = new CheckWidget(parent);
      // Both three-state styles allow the mixed state; CheckWidget decides whether a click changes
      // it.
      b->setTristate(t == BS_3STATE || t == BS_AUTO3STATE);
      QObject::connect(b, &QAbstractButton::clicked, [b]() { NotifyParent(Self(b), BN_CLICKED); });
      w = b;
    } else if (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON) {
      auto* b = new RadioWidget(parent);
      // The toolkit's own exclusivity among sibling radios is off; RadioWidget clears the WS_GROUP
      // group instead.
      b->setAutoExclusive(false);
      QObject::connect(b, &QAbstractButton::clicked, [b]() { NotifyParent(Self(b), BN_CLICKED); });
      w = b;
    } else if (t == BS_GROUPBOX) {
      auto* g = new Host<QGroupBox>(parent);
      // Clicks inside the group box's frame pass through to whatever lies beneath it.
      g->setAttribute(Qt::WA_TransparentForMouseEvents);
      focus = Qt::NoFocus;
      w = g;
    } else {
      auto* b = new Host<QPushButton>(parent);
      // A push button does not become default when it gets focus; only BS_DEFPUSHBUTTON, here or
      // later through BM_SETSTYLE, makes it default.
      b->setAutoDefault(false);
      b->setDefault(t == BS_DEFPUSHBUTTON);
      QObject::connect(b, &QAbstractButton::clicked, [b]() { NotifyParent(Self(b), BN_CLICKED); });
      w = b;
    }
  } else if (strcasecmp(cls.c_str(), "EDIT") == 0) {
    if (h->style & ES_MULTILINE) {
      auto* e = new TextBox(parent);
      e->setReadOnly((h->style & ES_READONLY) != 0);
      // Tab goes on to the next control, as everywhere in a dialog.
      e->setTabChangesFocus(true);
      // textChanged also fires when the program sets the text, so WM_SETTEXT brings an EN_CHANGE
      // too.
      QObject::connect(e, &QPlainTextEdit::textChanged, [e]() { NotifyParent(Self(e), EN_CHANGE); });
      w = e;
    } else {
      auto* e = new LineBox(parent);
      e->setReadOnly((h->style & ES_READONLY) != 0);
      if (h->style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
      // The low two style bits select left, centre or right alignment.
      DWORD a = h->style & 3;
      e->setAlignment(a == ES_CENTER ? Qt::AlignHCenter : a == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
      QObject::connect(e, &QLineEdit::textChanged, [e]() { NotifyParent(Self(e), EN_CHANGE); });
      w = e;
    }
  } else if (strcasecmp(cls.c_str(), "LISTBOX") == 0) {
    auto* l = new ListWidget(parent);
    if (h->style & LBS_OWNERDRAWFIXED) l->setItemDelegate(new OwnerDrawnItems(l, ODT_LISTBOX));
    // LBS_MULTIPLESEL and LBS_EXTENDEDSEL both let each click toggle a row.
    l->setSelectionMode((h->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) ? QAbstractItemView::MultiSelection
                                                                          : QAbstractItemView::SingleSelection);
    QObject::connect(l, &QListWidget::itemSelectionChanged, [l]() {
      HWND s = Self(l);
      // ListBoxProc blocks signals for its own changes, so only the user's changes send
      // LBN_SELCHANGE, and only with LBS_NOTIFY.
      if (s && (s->style & LBS_NOTIFY) && !l->signalsBlocked()) NotifyParent(s, LBN_SELCHANGE);
    });
    QObject::connect(l, &QListWidget::itemDoubleClicked, [l]() {
      HWND s = Self(l);
      if (s && (s->style & LBS_NOTIFY)) NotifyParent(s, LBN_DBLCLK);
    });
    w = l;
  } else if (strcasecmp(cls.c_str(), "COMBOBOX") == 0) {
    // Owner-drawn combos draw the closed field through OwnerDrawnCombo and the list's rows through
    // OwnerDrawnItems.
    auto* c = (h->style & CBS_OWNERDRAWFIXED) ? new OwnerDrawnCombo(parent) : new Host<QComboBox>(parent);
    if (h->style & CBS_OWNERDRAWFIXED) c->setItemDelegate(new OwnerDrawnItems(c, ODT_COMBOBOX));
    // The low two bits give the combo type: CBS_SIMPLE and CBS_DROPDOWN take typing, and a
    // drop-down list does not.
    DWORD t = h->style & 3;
    c->setEditable(t == CBS_SIMPLE || t == CBS_DROPDOWN);
    // activated fires only for the user's choice, so CB_SETCURSEL sends no CBN_SELCHANGE.
    QObject::connect(c, QOverload<int>::of(&QComboBox::activated), [c]() { NotifyParent(Self(c), CBN_SELCHANGE); });
    if (c->lineEdit()) {
      // textEdited fires for typing only, not for text the program sets.
      QObject::connect(c->lineEdit(), &QLineEdit::textEdited, [c]() { NotifyParent(Self(c), CBN_EDITCHANGE); });
    }
    w = c;
  } else if (strcasecmp(cls.c_str(), "SCROLLBAR") == 0) {
    auto* s = new Host<QScrollBar>((h->style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    // The range stays 0 to 100 until SBM_SETRANGE.
    s->setRange(0, 100);
    QObject::connect(s, &QAbstractSlider::actionTriggered, [s](int action) {
      HWND sh = Self(s);
      if (!sh || !sh->parent) return;
      WORD code = SB_ENDSCROLL;
      if (!SliderActionCode(action, &code)) return;
      // The position travels in a 16-bit word; the owner reads a wider one with GetScrollPos.
      WORD pos = static_cast<WORD>(s->sliderPosition());
      SendMessageA(sh->parent, (sh->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                   reinterpret_cast<LPARAM>(sh));
      // A Win32 scroll bar moves only when its owner sets the position.
      if (IsWindow(sh)) s->setSliderPosition(static_cast<int>(sh->userData));
    });
    // Letting go of the thumb tells where it was left.
    QObject::connect(s, &QAbstractSlider::sliderReleased, [s]() {
      HWND sh = Self(s);
      if (!sh || !sh->parent) return;
      WORD pos = static_cast<WORD>(s->sliderPosition());
      SendMessageA(sh->parent, (sh->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, pos),
                   reinterpret_cast<LPARAM>(sh));
      // After a release, too, the slider goes back to wherever the owner has set the position.
      if (IsWindow(sh)) s->setSliderPosition(static_cast<int>(sh->userData));
    });
    w = s;
  } else if (QWidget* common = CreateCommonControlWidget(h, parent)) {
    w = common;
  } else {
    auto* s = new StaticWidget(parent);
    focus = Qt::NoFocus;
    w = s;
  }
  w->setFocusPolicy(focus);
  // Every control starts in the default GUI font until WM_SETFONT.
  w->setFont(FontOf(DefaultGuiFont()));
  return w;
}
}  // namespace vt_ui


LRESULT vt_ui::ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  // Font, key and focus messages are handled first by the shared handler.
  if (CommonControlMessage(h, msg, wParam, lParam, &r)) return r;
  auto* ab = qobject_cast<QAbstractButton*>(h->widget.data());
  auto* gb = qobject_cast<QGroupBox*>(h->widget.data());
  auto* pb = qobject_cast<QPushButton*>(h->widget.data());
  switch (msg) {
    case WM_CREATE:
    case WM_SETTEXT: {
      // The default procedure takes the new text first; the widget then shows h->text.
      if (msg == WM_SETTEXT) DefWindowProcA(h, msg, wParam, lParam);
      if (ab) ab->setText(FromProgramText(h->text));
      if (gb) gb->setTitle(FromProgramText(h->text));
      // WM_SETTEXT answers TRUE; WM_CREATE answers 0 so creation goes on.
      return msg == WM_SETTEXT ? TRUE : 0;
    }
    case BM_GETCHECK: {
      auto* cb = qobject_cast<QCheckBox*>(ab);
      // Check boxes have three states; radio and push buttons are only checked or not.
      if (cb) return cb->checkState() == Qt::Checked ? BST_CHECKED : cb->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
      return (ab && ab->isCheckable() && ab->isChecked()) ? BST_CHECKED : BST_UNCHECKED;
    }
    case BM_SETCHECK: {
      if (auto* cb = qobject_cast<QCheckBox*>(ab)) {
        // Any wParam other than checked or indeterminate clears the box.
        cb->setCheckState(wParam == BST_CHECKED ? Qt::Checked : wParam == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
      } else if (ab && ab->isCheckable()) {
        ab->setChecked(wParam == BST_CHECKED);
      }
      return 0;
    }
    case BM_GETSTATE: {
      // Built on BM_GETCHECK sent through the procedure, so a subclass's answer counts. The pushed
      // and focus bits are added to it.
      LRESULT s = SendMessageA(h, BM_GETCHECK, 0, 0);
      if (ab && ab->isDown()) s |= BST_PUSHED;
      if (GetFocus() == h) s |= BST_FOCUS;
      return s;
    }
    case BM_SETSTATE:
      if (ab) {
        // Only the look changes; setDown sends no click.
        ab->setDown(wParam != 0);
        ab->repaint();
      }
      return 0;
    case BM_SETSTYLE:
      // Only the low 16 bits, the button's own style, are replaced; the window styles in the high
      // word stay. A push button's default look follows the new type.
      h->style = (h->style & ~static_cast<DWORD>(0xFFFF)) | (static_cast<DWORD>(wParam) & 0xFFFF);
      if (pb) pb->setDefault((h->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      return 0;
    case BM_CLICK:
      // click() emits clicked, which sends BN_CLICKED and moves an auto box's state. A disabled
      // button ignores it.
      if (ab && ab->isEnabled()) ab->click();
      return 0;
    case WM_GETDLGCODE:
      // Tells the dialog whether this push button is the default one.
      if (pb) return DLGC_BUTTON | (pb->isDefault() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      return DLGC_BUTTON;
    default:
      return DefWindowProcA(h, msg, wParam, lParam);
  }
}

LRESULT vt_ui::StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      // The static procedure does not use the shared handler; its font only takes effect when the
      // static next paints.
      if ((h->style & SS_TYPEMASK) == SS_ICON) {
        // Icon statics take the size of a system icon, as they do when given one.
        h->rect.right = h->rect.left + GetSystemMetrics(SM_CXICON);
        h->rect.bottom = h->rect.top + GetSystemMetrics(SM_CYICON);
        SyncGeometry(h);
      }
      return 0;
    case WM_SETTEXT:
      DefWindowProcA(h, msg, wParam, lParam);
      if (h->widget) h->widget->update();
      return TRUE;
    case WM_SETFONT:
      h->font = reinterpret_cast<HFONT>(wParam);
      if (h->widget) h->widget->update();
      return 0;
    case STM_SETICON: {
      HICON old = h->icon;
      h->icon = reinterpret_cast<HICON>(wParam);
      if (h->widget) h->widget->update();
      // Returns the previous icon, which is not destroyed here.
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(h->icon);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      return DefWindowProcA(h, msg, wParam, lParam);
  }
}

LRESULT vt_ui::EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  LineBox* le = LineEditOf(h);
  TextBox* te = TextEditOf(h);
  switch (msg) {
    case WM_SETFONT:
      h->font = reinterpret_cast<HFONT>(wParam);
      // ApplyControlFont gives the edit box's widget the font at once.
      ApplyControlFont(h);
      return 0;
    case WM_CREATE:
    case WM_SETTEXT: {
      if (msg == WM_SETTEXT) DefWindowProcA(h, msg, wParam, lParam);
      // ShowEditText records whether the bytes were invalid UTF-8 before the text is shown.
      QString t = h->widget ? ShowEditText(h->widget, h->text) : QString();
      if (le) le->setText(t);
      // The window text's CR LF becomes the toolkit's LF.
      if (te) te->setPlainText(QString(t).replace(QLatin1String("\r\n"), QLatin1String("\n")));
      return msg == WM_SETTEXT ? TRUE : 0;
    }
    case WM_GETTEXT: {
      // h->text is refreshed from the widget so the default procedure copies what the box holds
      // now.
      h->text = ReadEditText(h);
      return DefWindowProcA(h, msg, wParam, lParam);
    }
    case WM_GETTEXTLENGTH:
      // A byte length of the program text, with line breaks counted as CR LF.
      return static_cast<LRESULT>(ReadEditText(h).size());
    case WM_KEYDOWN: {
      QKeyEvent* e = h->pendingKey;
      if (e) {
        // A key that types characters does so through WM_CHAR; Enter that
        // reaches a multi-line box (one that asks for it: the dialog keeps
        // it otherwise) makes a new line there.
        if (VirtualKey(e) == VK_RETURN && te) {
          // The WM_CHAR path puts the new line in through InsertWithin, so the box's limit
          // applies.
          SendMessageA(h, WM_CHAR, '\r', 1);
        } else if (KeyChars(e).empty()) {
          // Only keys that type nothing, such as the arrows or Delete, reach the widget here. A
          // typing key waits for WM_CHAR.
          PassKeyToWidget(h);
        }
      }
      return DefWindowProcA(h, msg, wParam, lParam);
    }
    case WM_KEYUP:
      // Key releases are not passed to the widget.
      return 0;
    case WM_CHAR: {
      // The toolkit event is dropped, so the character is typed once, by this message, and not
      // again by the widget.
      h->pendingKey = nullptr;
      if (le && le->isReadOnly()) return 0;
      if (te && te->isReadOnly()) return 0;
      const auto c = static_cast<uint32_t>(wParam);
      if (c == VK_BACK) {
        // With a selection, the selection is deleted instead of the character before the caret.
        if (le) le->backspace();
        if (te) te->textCursor().deletePreviousChar();
        return 0;
      }
      if (c == '\r' && te) {
        if (!te->InsertWithin(QStringLiteral("\n"))) MessageBeep(0);
        return 0;
      }
      // No control character, and nothing that is no character, is ever
      // typed into a box.
      if (c < 32 || c == 127 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
      // ES_NUMBER takes only the digits 0 to 9 and beeps at anything else.
      if ((h->style & ES_NUMBER) && !(c >= '0' && c <= '9')) {
        MessageBeep(0);
        return 0;
      }
      const char32_t one = c;
      QString s = QString::fromUcs4(&one, 1);
      // The case styles apply to each character as it is typed.
      if (h->style & ES_UPPERCASE) s = s.toUpper();
      if (h->style & ES_LOWERCASE) s = s.toLower();
      if (le) {
        // The typed character replaces the selection, so the selected characters count as room.
        // With a limit of 5 and "abcde" where "e" is selected, 5 - 1 = 4 and the key goes in.
        if (CharLength(le->text()) - CharLength(le->selectedText()) >= le->Limit()) {
          MessageBeep(0);
          return 0;
        }
        le->insert(s);
      }
      if (te && !te->InsertWithin(s)) MessageBeep(0);
      return 0;
    }
    case WM_SETFOCUS:
      // WM_SETFOCUS comes from the window layer; WM_KILLFOCUS comes from Host::focusOutEvent.
      NotifyParent(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParent(h, EN_KILLFOCUS);
      return 0;
    case EM_LIMITTEXT:
      // One-line box: 0 restores the default of 32767, and larger values are capped at 32767.
      if (le) le->SetLimit(wParam == 0 ? 32767 : static_cast<int>(std::min<WPARAM>(wParam, 32767)));
      // Multi-line box: 0 stays 0, which means no limit; other values are kept up to 0x7FFFFFFE.
      if (te) te->setProperty("maxLength", static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE)));
      return 0;
    case EM_GETLIMITTEXT:
      // A multi-line box with no limit answers 0.
      return le ? le->Limit() : te ? te->Limit() : 0;
    case WM_COPY:
      if (le) le->copy();
      if (te) te->copy();
      return 0;
    case WM_PASTE:
      if (le) le->paste();
      // The toolkit's paste ends in TextBox's insertFromMimeData; in a one-line box the validator
      // cuts the pasted text.
      if (te) te->paste();
      return 0;
    case EM_SETSEL:
      // (0, -1) selects the whole multi-line text; a negative start removes the selection and
      // keeps the caret.
      if (te && static_cast<int>(wParam) == 0 && static_cast<int>(lParam) < 0) {
        te->selectAll();
      } else if (te) {
        const QString text = te->toPlainText();
        QTextCursor c = te->textCursor();
        const int a = static_cast<int>(wParam), b = static_cast<int>(lParam);
        if (a < 0) {
          c.clearSelection();
        } else {
          // Offsets are bytes of the window text. The anchor is put at the start and the caret at
          // the end, so an end before the start selects backward, and -1 runs to the end.
          c.setPosition(PositionOfOffset(text, a));
          c.setPosition(b < 0 ? static_cast<int>(text.size()) : PositionOfOffset(text, b), QTextCursor::KeepAnchor);
        }
        te->setTextCursor(c);
      }
      if (le) {
        const QString text = le->text();
        const int len = static_cast<int>(text.size());
        int a = static_cast<int>(wParam), b = static_cast<int>(lParam);
        if (a < 0) {
          le->deselect();
          return 0;
        }
        // Converted in this order so -1 for the end means the text's full length.
        b = b < 0 ? len : PositionOfOffset(text, b);
        a = PositionOfOffset(text, a);
        // The selection is given by its lower end and length, so a backward range ends with the
        // caret at its far side.
        le->setSelection(std::min(a, b), std::abs(b - a));
      }
      return 0;
    case EM_GETSEL: {
      int a = 0, b = 0;
      if (le) {
        const QString text = le->text();
        // With no selection both ends are at the caret.
        const int start = le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
        a = OffsetOfPosition(text, start);
        b = OffsetOfPosition(text, start + static_cast<int>(le->selectedText().size()));
      }
      if (te) {
        const QString text = te->toPlainText();
        const QTextCursor c = te->textCursor();
        a = OffsetOfPosition(text, c.selectionStart());
        b = OffsetOfPosition(text, c.selectionEnd());
      }
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
      // Both ends are packed into 16-bit halves; offsets past 65535 come out right only through
      // the pointers.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(a), static_cast<WORD>(b)));
    }
    case EM_REPLACESEL:
      // The one-line box's insert still passes the validator; the multi-line box cuts to its
      // limit.
      if (le) le->insert(FromProgramText(ParamText(lParam)));
      if (te) te->InsertWithin(FromProgramText(ParamText(lParam)));
      return 0;
    case EM_GETMODIFY:
      return le ? le->isModified() : (te ? te->document()->isModified() : 0);
    case EM_SETMODIFY:
      if (le) le->setModified(wParam != 0);
      if (te) te->document()->setModified(wParam != 0);
      return 0;
    case EM_SETREADONLY:
      if (le) le->setReadOnly(wParam != 0);
      if (te) te->setReadOnly(wParam != 0);
      // The style bit is kept in step so code that reads the style sees read-only too.
      if (wParam) h->style |= ES_READONLY;
      else h->style &= ~static_cast<DWORD>(ES_READONLY);
      return TRUE;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // Enter is wanted only by a multi-line box with ES_WANTRETURN; otherwise the dialog keeps
      // it.
      if (te && (h->style & ES_WANTRETURN) && wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
      return code;
    }
    default:
      return DefWindowProcA(h, msg, wParam, lParam);
  }
}

LRESULT vt_ui::ListBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  if (CommonControlMessage(h, msg, wParam, lParam, &r)) return r;
  auto* lw = qobject_cast<QListWidget*>(h->widget.data());
  // A window without a list widget gets only the default procedure.
  if (lw == nullptr) return DefWindowProcA(h, msg, wParam, lParam);
  int n = lw->count();
  // wParam is read as signed, so -1 arrives as -1.
  int index = static_cast<int>(static_cast<intptr_t>(wParam));
  bool valid = index >= 0 && index < n;
  // The blocker lasts the whole call.
  QSignalBlocker quiet(lw);  // programmatic changes send no notifications
  switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      const char* text = ParamText(lParam);
      // LB_INSERTSTRING with -1 or past the end appends. LB_ADDSTRING keeps alphabetical order
      // only with LBS_SORT.
      int pos = msg == LB_INSERTSTRING ? (index < 0 || index > n ? n : index)
                                       : ((h->style & LBS_SORT) ? SortedPosition(ListItems(lw), text) : n);
      // A list's row only shows its text (its bytes are kept beside it), so
      // a file name in the system's spelling shows its letters.
      auto* item = new QListWidgetItem(vt_ui::FromProgramText(text));
      // The item keeps the exact bytes given, read back by LB_GETTEXT and the searches.
      item->setData(kBytesRole, QByteArray(text));
      lw->insertItem(pos, item);
      // The first row tells how high a row is.
      if (n == 0) FitListRows(h);
      // The answer is the row the item landed in.
      return pos;
    }
    case LB_DELETESTRING:
      if (!valid) return LB_ERR;
      // takeItem gives up ownership, so the item is deleted here. The answer is the count left.
      delete lw->takeItem(index);
      return lw->count();
    case LB_RESETCONTENT:
      lw->clear();
      return 0;
    case LB_GETCOUNT:
      return n;
    case LB_SETCURSEL:
      if (!valid) {
        lw->setCurrentRow(-1);
        lw->clearSelection();
        // -1 clears the selection and answers 0; any other bad index clears it too and answers
        // LB_ERR.
        return index == -1 ? 0 : LB_ERR;
      }
      lw->setCurrentRow(index);
      return index;
    case LB_GETCURSEL:
      // The current row counts only while it is selected.
      return lw->currentRow() >= 0 && lw->currentItem() && lw->currentItem()->isSelected() ? lw->currentRow() : LB_ERR;
    case LB_SETSEL: {
      int i = static_cast<int>(lParam);
      // lParam -1 applies wParam to every row.
      if (i == -1) {
        for (int k = 0; k < n; ++k) lw->item(k)->setSelected(wParam != 0);
        return 0;
      }
      if (i < 0 || i >= n) return LB_ERR;
      lw->item(i)->setSelected(wParam != 0);
      return 0;
    }
    case LB_GETSEL:
      return valid ? (lw->item(index)->isSelected() ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT:
      return static_cast<LRESULT>(lw->selectedItems().size());
    case LB_GETTEXT:
      // Gives the stored bytes, not the text shown.
      return valid ? CopyOut(BytesOfItem(lw->item(index)->data(kBytesRole)), lParam) : LB_ERR;
    case LB_GETTEXTLEN:
      return valid ? static_cast<LRESULT>(BytesOfItem(lw->item(index)->data(kBytesRole)).size()) : LB_ERR;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      // wParam is the row the search starts after.
      return n == 0 ? LB_ERR : FindItem(ListItems(lw), index, ParamText(lParam), msg == LB_FINDSTRINGEXACT);
    case LB_GETITEMDATA:
      return valid ? static_cast<LRESULT>(lw->item(index)->data(kDataRole).toLongLong()) : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid) return LB_ERR;
      // Item data is kept as a 64-bit number under kDataRole.
      lw->item(index)->setData(kDataRole, QVariant::fromValue<qlonglong>(lParam));
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // A click a subclass passed on: the row under it becomes the selection,
      // and a double-click on a row is told as one.
      const int row = lw->indexAt(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))).row();
      if (row < 0) return 0;
      // Worked out before the row is set, since setting it makes the test false.
      const bool changed = lw->currentRow() != row || !lw->item(row)->isSelected();
      lw->setCurrentRow(row);
      lw->setFocus(Qt::MouseFocusReason);
      quiet.unblock();
      if (!(h->style & LBS_NOTIFY)) return 0;
      // A press always reports LBN_SELCHANGE; a double-click reports it only if the row changed.
      if (msg == WM_LBUTTONDOWN || changed) NotifyParent(h, LBN_SELCHANGE);
      // The parent may destroy the list while handling LBN_SELCHANGE.
      if (msg == WM_LBUTTONDBLCLK && IsWindow(h)) NotifyParent(h, LBN_DBLCLK);
      return 0;
    }
    default:
      return DefWindowProcA(h, msg, wParam, lParam);
  }
}

LRESULT vt_ui::ComboBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  if (CommonControlMessage(h, msg, wParam, lParam, &r)) return r;
  auto* cb = qobject_cast<QComboBox*>(h->widget.data());
  if (cb == nullptr) return DefWindowProcA(h, msg, wParam, lParam);
  int n = cb->count();
  int index = static_cast<int>(static_cast<intptr_t>(wParam));
  bool valid = index >= 0 && index < n;
  QSignalBlocker quiet(cb);
  switch (msg) {
    // Creation needs nothing here: the items come later and the text is set with WM_SETTEXT.
    case WM_CREATE:
      return 0;
    case WM_SETTEXT:
      DefWindowProcA(h, msg, wParam, lParam);
      // Only an editable combo shows set text; a drop-down list shows its selected item.
      if (cb->isEditable()) cb->setEditText(FromProgramText(h->text));
      return TRUE;
    case WM_GETTEXT:
      // Editable: the typed text. Otherwise: the current item's stored bytes, or empty when none
      // is selected.
      h->text = cb->isEditable() ? ToProgramText(cb->currentText())
                                 : (cb->currentIndex() >= 0 ? BytesOfItem(cb->itemData(cb->currentIndex(), kBytesRole)) : std::string());
      return DefWindowProcA(h, msg, wParam, lParam);
    case WM_GETTEXTLENGTH: {
      char dummy[1];
      (void)dummy;
      // h->text is refreshed through the procedure's own WM_GETTEXT case before its byte length is
      // returned.
      SendMessageA(h, WM_GETTEXT, 0, 0);
      return static_cast<LRESULT>(h->text.size());
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      const char* text = ParamText(lParam);
      int pos = msg == CB_INSERTSTRING ? (index < 0 || index > n ? n : index)
                                       : ((h->style & CBS_SORT) ? SortedPosition(ComboItems(cb), text) : n);
      // Inserting into an empty combo makes the toolkit select the new item. The index and edit
      // text saved here undo that afterwards.
      QString keep = cb->currentText();
      int cur = cb->currentIndex();
      cb->insertItem(pos, ItemText(text));
      cb->setItemData(pos, QByteArray(text), kBytesRole);
      // Adding items selects nothing, as in Win32.
      if (cur < 0) cb->setCurrentIndex(-1);
      if (cb->isEditable()) cb->setEditText(keep);
      return pos;
    }
    case CB_DELETESTRING:
      if (!valid) return CB_ERR;
      cb->removeItem(index);
      return cb->count();
    case CB_RESETCONTENT:
      cb->clear();
      return 0;
    case CB_GETCOUNT:
      return n;
    case CB_SETCURSEL:
      // Any invalid index, -1 included, clears the selection and answers CB_ERR.
      cb->setCurrentIndex(valid ? index : -1);
      return valid ? index : CB_ERR;
    case CB_GETCURSEL:
      return cb->currentIndex() >= 0 ? cb->currentIndex() : CB_ERR;
    case CB_GETLBTEXT:
      return valid ? CopyOut(BytesOfItem(cb->itemData(index, kBytesRole)), lParam) : CB_ERR;
    case CB_GETLBTEXTLEN:
      return valid ? static_cast<LRESULT>(BytesOfItem(cb->itemData(index, kBytesRole)).size()) : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return n == 0 ? CB_ERR : FindItem(ComboItems(cb), index, ParamText(lParam), msg == CB_FINDSTRINGEXACT);
    case CB_GETITEMDATA:
      return valid ? static_cast<LRESULT>(cb->itemData(index, kDataRole).toLongLong()) : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid) return CB_ERR;
      cb->setItemData(index, QVariant::fromValue<qlonglong>(lParam), kDataRole);
      return 0;
    case CB_LIMITTEXT:
      if (cb->lineEdit()) {
        // The validator is added to the line edit the first time and found again later. A combo
        // that takes no typing ignores the limit but still answers TRUE.
        auto* limit = cb->lineEdit()->findChild<CharLimit*>();
        if (limit == nullptr) {
          limit = new CharLimit(cb->lineEdit());
          cb->lineEdit()->setMaxLength(32767 * 2);
          cb->lineEdit()->setValidator(limit);
        }
        limit->SetLimit(wParam == 0 ? 32767 : static_cast<int>(std::min<WPARAM>(wParam, 32767)));
      }
      return TRUE;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
      return DefWindowProcA(h, msg, wParam, lParam);
  }
}

LRESULT vt_ui::ScrollBarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* sb = qobject_cast<QScrollBar*>(h->widget.data());
  if (sb == nullptr) return DefWindowProcA(h, msg, wParam, lParam);
  QSignalBlocker quiet(sb);
  switch (msg) {
    case SBM_SETPOS: {
      // userData holds the position the owner set, which the slider returns to after each user
      // action.
      int old = static_cast<int>(h->userData);
      // Clamped to the range. For example, 150 in a 0 to 100 bar becomes 100, and the old position
      // is the answer.
      int pos = std::clamp(static_cast<int>(wParam), sb->minimum(), sb->maximum());
      h->userData = pos;
      sb->setValue(pos);
      return old;
    }
    case SBM_GETPOS:
      return h->userData;
    case SBM_SETRANGE: {
      sb->setRange(static_cast<int>(wParam), static_cast<int>(lParam));
      // A new range clamps the stored position, and the answer is the position that results.
      h->userData = std::clamp(static_cast<int>(h->userData), sb->minimum(), sb->maximum());
      sb->setValue(static_cast<int>(h->userData));
      return static_cast<LRESULT>(h->userData);
    }
    case SBM_GETRANGE:
      // Either pointer may be null; only the given ones are filled.
      if (wParam) *reinterpret_cast<int*>(wParam) = sb->minimum();
      if (lParam) *reinterpret_cast<int*>(lParam) = sb->maximum();
      return 0;
    default:
      return DefWindowProcA(h, msg, wParam, lParam);
  }
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
  // Only a scroll bar control is handled; window scroll bars answer 0. The redraw flag is ignored.
  if (bar != SB_CTL) return 0;
  return static_cast<int>(SendMessageA(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), 0));
}
int GetScrollPos(HWND hwnd, int bar) {
  if (bar != SB_CTL) return 0;
  return static_cast<int>(SendMessageA(hwnd, SBM_GETPOS, 0, 0));
}
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL) {
  // A bar other than SB_CTL, or a destroyed window, answers FALSE.
  if (bar != SB_CTL || !IsWindow(hwnd)) return FALSE;
  SendMessageA(hwnd, SBM_SETRANGE, static_cast<WPARAM>(minPos), static_cast<LPARAM>(maxPos));
  return TRUE;
}
