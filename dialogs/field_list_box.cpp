/*
 * Fills list boxes and combo boxes with a composite's fields and reads the chosen field back. Each
 * entry's text is a type letter, a blank and the field's name and/or description, with its table
 * alias added when more than one table is open; the FieldDef pointer is stored as the entry's item
 * data. Fill walks the field list once, applying the table and filter tests, and selects the first
 * entry whose name matches. After SubclassFieldList, FieldListProc passes typed characters to
 * HandleFieldListMessage to jump to a name, and turns a press-and-drag that ends outside the list
 * into a kFieldListDropped message to the parent. The name/description preference is one global:
 * once SetFieldListShow is called, it overrides the active document's setting.
 */
#include "dialogs/field_list_box.h"

#include "core/composite.h"
#include "data/report_dictionary.h"
#include "foundation/doc_base.h"
#include "platform/text/utf8_text.h"
#include "platform/win/capture.h"
#include "platform/win/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// When set, this replaces GetFieldDescription as the source ShownName asks for a field's
// description.
FieldDescriptionSource g_descriptions = nullptr;
// Read only after g_showSet is true; before that GetFieldListShow asks the active document.
int g_show = kFieldListNames;
bool g_showSet = false;  // else the document's Preferences choice

// The class name is compared without regard to case; any other class, a list box included, is
// driven with LB_ messages.
bool IsCombo(HWND control) {
  char cls[16] = {};
  GetClassNameA(control, cls, sizeof cls);
  return strcasecmp(cls, "COMBOBOX") == 0;
}

// Counts occupied slots among the kMaxTables; FieldNameWithTable adds an alias only when this is
// above one.
int TableCount(const CKmComposite* m) {
  int n = 0;
  for (int s = 0; s < kMaxTables; ++s)
    if (m->tableSlots[s] != nullptr) ++n;
  return n;
}

// The default filter: no alias or calculation flag, no total flags, and a table index inside the
// slot range.
bool IsDataField(const FieldDef* f) {
  return !(f->flags & (kFieldAlias | kFieldCalculation)) && f->totalFlags == 0 && f->table < kMaxTables;
}

// The text shown for a field under the preference.
std::string ShownName(const FieldDef* f) {
  // For name "CUST" and description "Customer": names gives "CUST", descriptions gives "Customer",
  // both gives "CUST - Customer". A null or empty description falls back to the bare name under
  // any preference.
  const int show = GetFieldListShow();
  const char* description = nullptr;
  // The report dictionary's description, unless another source was set.
  if (show != kFieldListNames)
    description = g_descriptions != nullptr ? g_descriptions(GetActiveDocBase(), f) : GetFieldDescription(f);
  if (description == nullptr || *description == 0) return f->name;
  if (show == kFieldListDescriptions) return description;
  return std::string(f->name) + " - " + description;
}

int AddEntry(HWND control, bool combo, const CKmComposite* m, FieldDef* f) {
  char text[200];
  // The entry is cut to 199 characters by the 200-byte buffer.
  FormatFieldListEntry(text, ShownName(f).c_str(), f, sizeof text, m);
  // The returned index is where the control put the entry, which in a sorted control follows the
  // text, not the order of adding; a negative value is an error.
  const LRESULT at = SendMessageA(control, combo ? UINT{CB_ADDSTRING} : UINT{LB_ADDSTRING}, 0, reinterpret_cast<LPARAM>(text));
  if (at < 0) return -1;
  // Item data is set on the returned index, so GetListedField can map any entry back to its
  // FieldDef.
  SendMessageA(control, combo ? UINT{CB_SETITEMDATA} : UINT{LB_SETITEMDATA}, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(f));
  return static_cast<int>(at);
}

// A negative table lists fields of every table. Returns how many entries were added; a missing
// control or composite adds none.
int Fill(HWND dialog, int control, const CKmComposite* m, int table, const char* selection, FieldListFilter filter,
         void* context) {
  HWND box = GetDlgItem(dialog, control);
  if (box == nullptr || m == nullptr) return 0;
  const bool combo = IsCombo(box);
  SendMessageA(box, combo ? UINT{CB_RESETCONTENT} : UINT{LB_RESETCONTENT}, 0, 0);
  int added = 0, selected = -1;
  for (FieldDef* f = m->fieldList; f != nullptr; f = f->next) {
    if (table >= 0 && f->table != table) continue;
    if (filter != nullptr ? !filter(f, context) : !IsDataField(f)) continue;
    const int at = AddEntry(box, combo, m, f);
    if (at < 0) continue;
    ++added;
    // Only the first case-insensitive name match is kept; later duplicates do not move the
    // selection.
    if (selection != nullptr && *selection != 0 && selected < 0 && strcasecmp(f->name, selection) == 0) selected = at;
  }
  // With no match the index is -1, which leaves nothing selected.
  SendMessageA(box, combo ? UINT{CB_SETCURSEL} : UINT{LB_SETCURSEL}, static_cast<WPARAM>(selected), 0);
  return added;
}

// The one pointer gesture that may drag an entry out of a field list.
struct FieldDrag {
  // One global drag record serves every subclassed list, so only one press is tracked at a time.
  HWND list = nullptr;
  POINT start{0, 0};
  bool dragging = false;
};
FieldDrag g_drag;
// A press at (10,10) moving to (15,10) has moved 5 > 4 pixels, so it becomes a drag.
constexpr int kDragDistance = 4;  // pixels the pointer moves before a press becomes a drag

// True when the drag took the message.
bool TrackFieldDrag(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  // Mouse coordinates are the list's client coordinates and are signed, so they go negative once
  // the captured pointer leaves left or above.
  const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_LBUTTONDOWN:
      g_drag = FieldDrag{list, at, false};
      return false;  // the list still selects the entry under the press
    case WM_MOUSEMOVE:
      // A move with no record for this list, or without the left-button bit in the key state, is
      // left to the list.
      if (g_drag.list != list || !(wParam & 0x0001)) return false;
      if (!g_drag.dragging && (std::abs(at.x - g_drag.start.x) > kDragDistance ||
                               std::abs(at.y - g_drag.start.y) > kDragDistance)) {
        g_drag.dragging = true;
        // Capture keeps the release coming to this list even when the pointer is over another
        // window.
        SetCapture(list);
      }
      // Once dragging, moves are swallowed so the list does not drag its selection along.
      return g_drag.dragging;
    case WM_LBUTTONUP: {
      if (g_drag.list != list) return false;
      const bool dropped = g_drag.dragging;
      // The record is cleared before anything else, so a later press starts fresh whatever happens
      // below.
      g_drag = FieldDrag{};
      if (!dropped) return false;
      if (GetCapture() == list) ReleaseCapture();
      POINT screen = at;
      ClientToScreen(list, &screen);
      // A release over the list itself is no drop.
      RECT own;
      GetWindowRect(list, &own);
      // Window rectangles are in screen coordinates, hence the conversion of the release point
      // above.
      if (screen.x >= own.left && screen.x < own.right && screen.y >= own.top && screen.y < own.bottom) return true;
      HWND parent = GetParent(list);
      // The parent gets the control ID and a pointer to the screen point; the point lives on this
      // stack, which holds only because SendMessageA waits for the parent.
      if (parent != nullptr)
        SendMessageA(parent, kFieldListDropped, static_cast<WPARAM>(GetDlgCtrlID(list)),
                     reinterpret_cast<LPARAM>(&screen));
      return true;
    }
    default:
      return false;
  }
}

// Typed characters are handled first, then drag tracking, and only what neither takes reaches the
// list's original procedure.
LRESULT FieldListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (HandleFieldListMessage(list, message, wParam, lParam, &result)) return result;
  if (TrackFieldDrag(list, message, wParam, lParam)) return 0;
  // The list's own procedure is kept in its user word, which list and combo boxes leave free.
  auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(list, GWLP_USERDATA));
  return old != nullptr ? CallWindowProcA(old, list, message, wParam, lParam) : DefWindowProcA(list, message, wParam, lParam);
}

}  // namespace

void SetFieldDescriptionSource(FieldDescriptionSource source) { g_descriptions = source; }
// Any value is stored and later returned unchecked.
void SetFieldListShow(int show) {
  g_show = show;
  g_showSet = true;
}
// The document's value is used only if it is the descriptions or both setting; anything else, or
// no active document, means names.
int GetFieldListShow() {
  if (g_showSet) return g_show;
  const KmDocBase* doc = GetActiveDocBase();
  const int pref = doc != nullptr ? doc->m_settings.fieldLists : kFieldListNames;
  return pref == kFieldListDescriptions || pref == kFieldListBoth ? pref : kFieldListNames;
}

// Flags are tested in this order, so a field with several type flags gets the first letter that
// matches; a field with none is 'C'.
char FieldTypeLetter(const FieldDef* f) {
  if (f->flags & kFieldNumeric) return 'N';
  if (f->flags & kFieldLogical) return 'L';
  if (f->flags & kFieldDateTime) return 'S';
  if (f->flags & kFieldTime) return 'T';
  if (f->flags & kFieldDate) return 'D';
  if (f->flags & kFieldMemo) return 'M';
  return 'C';
}

std::string FieldNameWithTable(const char* name, const FieldDef* field, const CKmComposite* m) {
  std::string text = name != nullptr ? name : "";
  // For field "AMOUNT" in a slot aliased "ORDERS" with two tables open the text is "AMOUNT
  // (ORDERS)"; one table, an empty alias or an empty slot leave the name alone.
  if (m != nullptr && field != nullptr && field->table < kMaxTables && m->tableSlots[field->table] != nullptr &&
      TableCount(m) > 1 && m->tableSlots[field->table]->alias[0] != 0)
    text += std::string(" (") + m->tableSlots[field->table]->alias + ")";
  return text;
}

void FormatFieldListEntry(char* out, const char* name, const FieldDef* field, int length, const CKmComposite* m) {
  if (out == nullptr || length <= 0) return;
  // The result is "N AMOUNT (ORDERS)" cut to length-1 characters; HandleFieldListMessage counts on
  // the two-character letter-and-blank prefix.
  std::snprintf(out, static_cast<size_t>(length), "%c %s", FieldTypeLetter(field),
                FieldNameWithTable(name, field, m).c_str());
}

int FillFieldListForTable(HWND dialog, int control, const CKmComposite* m, uint32_t table, const char* selection,
                          FieldListFilter filter, void* context) {
  return Fill(dialog, control, m, static_cast<int>(table), selection, filter, context);
}

int FillFieldListBox(HWND dialog, int control, const CKmComposite* m, const char* selection, FieldListFilter filter,
                     void* context) {
  return Fill(dialog, control, m, -1, selection, filter, context);
}

FieldDef* GetListedField(HWND dialog, int control, int index) {
  HWND box = GetDlgItem(dialog, control);
  if (box == nullptr) return nullptr;
  const bool combo = IsCombo(box);
  // A negative index means the current selection; with none selected the result is null.
  if (index < 0) index = static_cast<int>(SendMessageA(box, combo ? UINT{CB_GETCURSEL} : UINT{LB_GETCURSEL}, 0, 0));
  if (index < 0) return nullptr;
  const LRESULT data = SendMessageA(box, combo ? UINT{CB_GETITEMDATA} : UINT{LB_GETITEMDATA}, static_cast<WPARAM>(index), 0);
  // CB_ERR and LB_ERR are the error value, returned as null.
  return data == (combo ? LRESULT{CB_ERR} : LRESULT{LB_ERR}) ? nullptr : reinterpret_cast<FieldDef*>(data);
}

bool HandleFieldListMessage(HWND list, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  // Every printable character is consumed with result 0, even when no entry matches, so the
  // control's own type-ahead never runs.
  if (message != WM_CHAR) return false;
  // The character typed, in any script, finds the next name it begins.
  const auto cp = static_cast<uint32_t>(wParam);
  // Controls, blank, DEL, values beyond Unicode and other white space go on to the list unhandled.
  if (cp <= 32 || cp == 127 || cp > 0x10FFFF || utf8::IsSpace(cp)) return false;
  // Case is folded on both sides, so typing "e" finds "Email".
  const uint32_t typed = utf8::FoldCase(cp);
  const bool combo = IsCombo(list);
  const int count = static_cast<int>(SendMessageA(list, combo ? UINT{CB_GETCOUNT} : UINT{LB_GETCOUNT}, 0, 0));
  const int current = static_cast<int>(SendMessageA(list, combo ? UINT{CB_GETCURSEL} : UINT{LB_GETCURSEL}, 0, 0));
  // Entries begin with the type letter and a blank: the name starts at 2.
  for (int k = 1; k <= count; ++k) {
    // The search starts after the current entry and wraps: count 5, current 3 tries 4, 0, 1, 2, 3;
    // no selection (-1) tries 0 to 4; an empty list tries nothing.
    const int i = (current + k + count) % count;
    char text[200] = {};
    // Texts of 200 bytes or more are skipped rather than read into the buffer.
    if (SendMessageA(list, combo ? UINT{CB_GETLBTEXTLEN} : UINT{LB_GETTEXTLEN}, static_cast<WPARAM>(i), 0) >= static_cast<LRESULT>(sizeof text)) continue;
    SendMessageA(list, combo ? UINT{CB_GETLBTEXT} : UINT{LB_GETTEXT}, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    // Texts shorter than two bytes give an empty name, which never matches.
    const char* name = text + std::min<size_t>(2, std::strlen(text));
    const char* end = name + std::strlen(name);
    if (name < end && utf8::FoldCase(utf8::Next(name, end)) == typed) {
      SendMessageA(list, combo ? UINT{CB_SETCURSEL} : UINT{LB_SETCURSEL}, static_cast<WPARAM>(i), 0);
      HWND parent = GetParent(list);
      // Setting the selection by message sends no notification, so the parent is sent the same
      // WM_COMMAND a user's change would produce.
      if (parent != nullptr)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), combo ? UINT{CBN_SELCHANGE} : UINT{LBN_SELCHANGE}),
                     reinterpret_cast<LPARAM>(list));
      break;
    }
  }
  *result = 0;
  return true;
}

void SubclassFieldList(HWND list) {
  // A window already using FieldListProc is left as it is, so its stored procedure can never
  // become FieldListProc itself.
  if (list == nullptr || GetWindowLongPtrA(list, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&FieldListProc)) return;
  const LONG_PTR old = SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FieldListProc));
  // FieldListProc reads the original procedure from here.
  SetWindowLongPtrA(list, GWLP_USERDATA, old);
}
