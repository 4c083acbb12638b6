/*
 * Runs the LISTTABLES dialog in two modes from one TableListRequest. The table mode lists the data
 * source's tables, by owner when there are several and with system tables behind a first entry,
 * and gives back a table reference. The statement mode edits a user SELECT and tries it against
 * the data source before copying it back. ShowTableListDialog fills in the request's document,
 * data access and entry index, then either hands over to the data-source tables dialog or runs
 * TableListDlgProc. ReadRows caches the driver's table rows in the request until rowsRead is
 * cleared, so FillTableList and FillOwnerCombo refilter the same rows as owner or system choices
 * change. NoTablesDlgProc lets the user reconfigure or choose another source when no tables come
 * back.
 */
#include "dialogs/table_list_dialog.h"

#include "data/data_access.h"
#include "data/select_params.h"
#include "data/user_statement.h"
#include "dialogs/data_source_dialogs.h"
#include "dialogs/ds_table_list_dialog.h"
#include "foundation/doc_base.h"
#include "foundation/heap_strings.h"
#include "foundation/message_dialog.h"
#include "platform/win/dialog.h"
#include "platform/win/unattended.h"
#include "platform/win/wsprintf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

enum : int {
  kList = 200, kListLabel = 201, kGroup = 202, kEdit = 203, kDatabases = 204, kOwners = 205, kDbLabel = 206,
  kOwnerLabel = 207, kCopy = 208, kPaste = 209, kNoMaster = 210, kHelp = 300
};
constexpr UINT kStrMasterTitle = 67;
constexpr UINT kStrRelatedTitle = 68;
constexpr UINT kStrNoMemory = 619;
constexpr UINT kStrEmptyStatement = 1498;
constexpr UINT kStrCannotFetch = 3237;
constexpr UINT kStrSetupDll = 3248;
constexpr UINT kStrSystemTables = 17105;
constexpr UINT kStrAllOwners = 17106;
constexpr UINT kStrReselect = 3331;

TableListRequest* State(HWND dialog) { return reinterpret_cast<TableListRequest*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

// The length is read first so the buffer is one larger for the terminator; an error length gives
// an empty string.
std::string ItemText(HWND dialog, int control, int index, bool combo) {
  HWND box = GetDlgItem(dialog, control);
  const LRESULT n = SendMessageA(box, combo ? UINT{CB_GETLBTEXTLEN} : UINT{LB_GETTEXTLEN}, static_cast<WPARAM>(index), 0);
  if (n < 0) return std::string();
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendMessageA(box, combo ? UINT{CB_GETLBTEXT} : UINT{LB_GETTEXT}, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Only trailing blanks are removed; the driver's text columns come back padded.
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "C:\data\cust.dbf" gives "cust.dbf"; a reference with no slash or backslash is returned whole.
std::string FileNamePartOf(const std::string& ref) {
  const size_t cut = ref.find_last_of("\\/");
  return cut == std::string::npos ? ref : ref.substr(cut + 1);
}

// The rows of the data source's table list, read once a run.
bool ReadRows(TableListRequest* r) {
  // Rows already read are reused; HandleNoTables clears rowsRead after a reconnect to force a new
  // read.
  if (r->rowsRead) return true;
  r->rows.clear();
  r->doc->SetWaitCursor(1);
  // A nonzero result is a failure; the wait cursor is restored on every path out.
  if (r->data->ListTables("")) {
    r->doc->SetWaitCursor(0);
    return false;
  }
  // Only the connection's own database: a driver whose catalogs are the
  // server's databases (MariaDB's) lists the tables of all it may see.
  char database[261] = {};
  r->data->GetDatabaseName(database, sizeof database);
  int result = 0;
  // FetchNext gives 0 for each row and 1 at a clean end; any other value is a failure and leaves
  // rowsRead false.
  while ((result = r->data->FetchNext()) == 0) {
    // Columns 1 to 4 are read as catalog, owner, table and a numeric system flag.
    const std::string catalog = TrimRight(r->data->GetColumnText(1, 1, 0));
    // Rows are dropped only when both the row's catalog and the connection's database name are
    // known and differ.
    if (!catalog.empty() && database[0] && catalog != database) continue;
    TableListRequest::Row row;
    row.owner = TrimRight(r->data->GetColumnText(2, 2, 0));
    row.table = TrimRight(r->data->GetColumnText(3, 3, 0));
    row.system = std::atoi(r->data->GetColumnText(4, 4, 0)) != 0;
    // A row with a blank table name is not kept.
    if (!row.table.empty()) r->rows.push_back(row);
  }
  r->data->EndStatement();
  r->doc->SetWaitCursor(0);
  if (result != 1) return false;
  r->rowsRead = true;
  return true;
}

void EnableOk(HWND dialog, bool on) { EnableWindow(GetDlgItem(dialog, IDOK), on ? TRUE : FALSE); }

// Places and shows the controls of the mode.
void ArrangeSqlSelectDialog(HWND dialog, TableListRequest* r, bool ownerCombo) {
  const int table[] = {kList, kListLabel, kOwners, kOwnerLabel};
  for (int id : table) ShowWindow(GetDlgItem(dialog, id), r->statementMode ? SW_HIDE : SW_SHOW);
  // The owner combo and its label are shown again only when there is one to show.
  ShowWindow(GetDlgItem(dialog, kOwners), !r->statementMode && ownerCombo ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kOwnerLabel), !r->statementMode && ownerCombo ? SW_SHOW : SW_HIDE);
  // The no-master box appears only in table mode, for kind 1, and when the request allows it.
  const bool noMaster = !r->statementMode && r->kind == 1 && r->allowNoMaster;
  ShowWindow(GetDlgItem(dialog, kNoMaster), noMaster ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kDatabases), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kDbLabel), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kGroup), r->statementMode ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kEdit), r->statementMode ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kCopy), r->statementMode ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kPaste), r->statementMode ? SW_SHOW : SW_HIDE);
  // The table mode is the narrower dialog: the list and the buttons beside it.
  RECT dlg, cancel, bottom;
  GetWindowRect(dialog, &dlg);
  GetWindowRect(GetDlgItem(dialog, IDCANCEL), &cancel);
  // The check box stands below the owners, so it decides the height when shown.
  const int lowest = r->statementMode ? kEdit : noMaster ? kNoMaster : ownerCombo ? kOwners : kList;
  GetWindowRect(GetDlgItem(dialog, lowest), &bottom);
  if (!r->statementMode) {
    RECT help;
    // In table mode Copy is hidden, so Help takes its place.
    GetWindowRect(GetDlgItem(dialog, kCopy), &help);
    POINT p{help.left, help.top};
    ScreenToClient(dialog, &p);
    SetWindowPos(GetDlgItem(dialog, kHelp), nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  // With the dialog's top at 100, Cancel's bottom at 200 and the lowest control's bottom at 300,
  // the height is max(300, 260) - 100 + 12 = 212.
  const int height = std::max(bottom.bottom, cancel.bottom + 60) - dlg.top + 12;
  SetWindowPos(dialog, nullptr, 0, 0, dlg.right - dlg.left, height, SWP_NOMOVE | SWP_NOZORDER);
  r->doc->CenterDialogOnOwner(dialog);
  if (r->statementMode) {
    // No limit on the box: a paste or a long text cut there would be lost
    // unseen; OK refuses a statement the report cannot hold.
    r->crLfBreaks = r->statement != nullptr && std::strstr(r->statement, "\r\n") != nullptr;
    if (r->statement != nullptr && r->statement[0]) SetDlgItemTextA(dialog, kEdit, r->statement);
    EnableOk(dialog, true);
    SetFocus(GetDlgItem(dialog, kEdit));
  }
}

// Returns 1 when it has ended the dialog and 0 when the caller should read the tables again.
// Answer 200 reconfigures and reconnects the same source, 201 chooses another, anything else
// disconnects and ends the dialog with 2.
int HandleNoTables(HWND dialog, TableListRequest* r) {
  const INT_PTR answer = r->doc->DoModalDialog(GetActiveWindow(), NoTablesDlgProc, "NOTABLES", reinterpret_cast<LPARAM>(r));
  DataAccess* data = r->data;
  std::string name = data->GetCurrentDataSourceName() ? data->GetCurrentDataSourceName() : "";
  if (answer == 200) {
    // A result of 0 means the setup failed, and the dialog ends with 200.
    if (data->ConfigureDataSource(name.c_str()) == 0) {
      ShowSetupFailure(dialog, r, name);
      EndDialog(dialog, 200);
      return 1;
    }
    // The source is deselected and disconnected before reconnecting under the same name; a connect
    // result other than 1 ends the dialog.
    data->SelectDataSource(nullptr);
    data->DisconnectDataSource(name.c_str());
    if (data->ConnectDataSource(name.c_str(), true, true, nullptr) != 1) {
      EndDialog(dialog, 200);
      return 1;
    }
    data->SelectDataSource(name.c_str());
    r->rowsRead = false;
    return 0;
  }
  if (answer == 201) {
    // With no open connections the full list of data sources is offered; otherwise only the
    // connected ones.
    const int chosen = data->GetConnectionCount() == 0 ? ShowDataSourcesDialog(r->doc, dialog, true, nullptr)
                                                       : ShowConnectedSourcesDialog(r->doc, dialog, true);
    if (chosen != 0 || data->Current() == nullptr) {
      data->SelectDataSource(nullptr);
      EndDialog(dialog, 201);
      return 1;
    }
    r->rowsRead = false;
    return 0;
  }
  data->SelectDataSource(nullptr);
  if (!name.empty()) data->DisconnectDataSource(name.c_str());
  EndDialog(dialog, 2);
  return 1;
}

void RefillOwners(HWND dialog, TableListRequest* r) {
  // The combo is usable only with several owners; a single owner becomes the chosen one at once.
  const int owners = FillOwnerCombo(dialog, r);
  EnableWindow(GetDlgItem(dialog, kOwners), owners == 2);
  if (owners == 1) {
    r->chosenOwner = r->owners[0];
    r->allOwners = false;
  }
  if (!r->allOwners) FillTableList(dialog, r);
}

void SelectedOk(HWND dialog, TableListRequest* r) {
  // A checked no-master box ends with success and no reference.
  if (IsDlgButtonChecked(dialog, kNoMaster) == BST_CHECKED) {
    r->withoutMaster = true;
    EndDialog(dialog, 1);
    return;
  }
  const int selected = static_cast<int>(SendDlgItemMessageA(dialog, kList, LB_GETCURSEL, 0, 0));
  if (selected < 0) return;
  const std::string listed = ItemText(dialog, kList, selected, false);
  // The system entry sits at index 0 only when FillTableList inserted it: system tables not shown
  // and at least one seen.
  if (!r->showSystem && r->systemSeen && selected == 0) {
    // "<<System tables>>": the system tables are listed instead.
    EnableOk(dialog, false);
    r->showSystem = true;
    r->chosenOwner.clear();
    r->allOwners = true;
    // A read failure ends the dialog with 0.
    if (FillTableList(dialog, r) == 0) {
      EndDialog(dialog, 0);
      return;
    }
    RefillOwners(dialog, r);
    return;
  }
  r->reference = TableReferenceFor(*r, listed);
  EndDialog(dialog, 1);
}

void StatementOk(HWND dialog, TableListRequest* r) {
  // Steps run in order: read, restore the line-break form, check the length, check for blank, try
  // it on the data source, copy it back.
  const int length = GetWindowTextLengthA(GetDlgItem(dialog, kEdit));
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  GetDlgItemTextA(dialog, kEdit, &text[0], static_cast<int>(text.size()));
  text.resize(std::strlen(text.c_str()));
  // The box gives its line breaks as CR LF: the statement keeps the form it
  // came in (a line feed, this system's, unless it had CR LF), and is counted
  // as it will be stored.
  if (!r->crLfBreaks)
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  // statementSize counts the terminator, so a size of 100 allows 99 characters.
  if (static_cast<int>(text.size()) > r->statementSize - 1) {
    r->doc->ErrorBoxOwner1(dialog, "%s",
                           StatementTooLongText(text.size(), static_cast<size_t>(r->statementSize - 1)).c_str());
    SetFocus(GetDlgItem(dialog, kEdit));
    return;
  }
  bool blank = true;
  // Text is blank when every byte is a control character or space; empty text is blank too.
  for (char c : text) blank = blank && static_cast<unsigned char>(c) <= 0x20;
  if (blank) {
    r->doc->ErrorBoxOwner(dialog, GetResString(kStrEmptyStatement, 0));
    return;
  }
  // A statement the data source refuses is shown with the driver's message and not kept.
  std::string error;
  r->doc->SetWaitCursor(1);
  const bool ok = CheckUserSelect(r->data, text.c_str(), &error);
  r->doc->SetWaitCursor(0);
  if (!ok) {
    r->doc->ErrorBoxOwner(dialog, error.c_str());
    SetFocus(GetDlgItem(dialog, kEdit));
    return;
  }
  if (r->statement != nullptr) CopyBounded(r->statement, static_cast<size_t>(r->statementSize), text.c_str());
  EndDialog(dialog, 1);
}

}  // namespace

// Returns true when the statement is accepted, otherwise false with a message in error. With no
// current connection, a statement that passes ReadReportStatement is accepted without being sent.
bool CheckUserSelect(DataAccess* data, const char* sql, std::string* error) {
  // A statement that would change the data never reaches the data source.
  const SqlReading reading = ReadReportStatement(sql, data->SqlRules());
  if (!reading.ok) {
    *error = reading.why;
    return false;
  }
  if (data->Current() == nullptr) return true;
  // What is tried is what the report will send: a REPORTVIEW's SELECT, a
  // procedure call as the data source takes it.
  char* substituted = SubstituteSelectParameters(sql + reading.queryOffset, nullptr);
  if (substituted == nullptr) {
    *error = sql;
    return false;
  }
  std::string probe;
  const char* first = substituted + std::strspn(substituted, " \t\r\n");
  // Leading white space is skipped and "select" matched without regard to case; procedure calls
  // and other statements are sent unchanged.
  if (!reading.procedure && strncasecmp(first, "select", 6) == 0) {
    MakeLayoutOnlySelectAll(probe, substituted, data->SqlRules().lex);
  } else {
    probe = substituted;
  }
  HeapFreeBlock(substituted);
  char message[700] = {};
  const int rc = data->ExecReportSql(probe.c_str(), message, sizeof message, DataAccess::SqlUse::kReportStatement);
  // The statement is ended whether or not it ran.
  data->EndStatement();
  if (rc != 0) *error = message;
  return rc == 0;
}

// With all owners listed, "SCOTT.EMP" is split at a row whose owner and table give exactly that
// text; with no such row the whole text is the table. Otherwise the chosen owner is used. On
// Oracle, owner PUBLIC is dropped: "DUAL" stays "DUAL".
std::string TableReferenceFor(const TableListRequest& r, const std::string& listed) {
  std::string owner, table = listed;
  if (r.allOwners) {
    // The listed text is owner.table when the row has an owner.
    for (const TableListRequest::Row& row : r.rows)
      if (!row.owner.empty() && row.owner + "." + row.table == listed) {
        owner = row.owner;
        table = row.table;
        break;
      }
  } else {
    owner = r.chosenOwner;
  }
  if (owner.empty()) return table;
  if (r.data->IsOracle() && strcasecmp(owner.c_str(), "PUBLIC") == 0) return table;
  return owner + "." + table;
}

// Returns 0 after showing a read error, 2 when the source has no tables at all, and 1 otherwise,
// even if the filter left the list empty.
int FillTableList(HWND dialog, TableListRequest* r) {
  SendDlgItemMessageA(dialog, kList, LB_RESETCONTENT, 0, 0);
  if (!ReadRows(r)) {
    r->doc->ErrorBoxOwner(dialog, GetResString(kStrCannotFetch, 0));
    return 0;
  }
  if (r->rows.empty()) return 2;
  // Recomputed on every fill over all rows, whatever is shown.
  r->systemSeen = false;
  for (const TableListRequest::Row& row : r->rows) {
    if (row.system) r->systemSeen = true;
    if (row.system != r->showSystem) continue;
    std::string shown;
    if (r->allOwners) shown = row.owner.empty() ? row.table : row.owner + "." + row.table;
    else if (row.owner == r->chosenOwner) shown = row.table;
    else continue;
    SendDlgItemMessageA(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
  }
  // The given reference is preselected by its file-name part.
  int at = -1;
  const std::string want = FileNamePartOf(r->reference);
  const int count = static_cast<int>(SendDlgItemMessageA(dialog, kList, LB_GETCOUNT, 0, 0));
  // The first entry wins that starts with the wanted name, whose part after the first dot equals
  // it, or that equals the whole reference: want "EMP" matches "SCOTT.EMP" by its tail.
  for (int i = 0; i < count && !want.empty() && at < 0; ++i) {
    const std::string item = ItemText(dialog, kList, i, false);
    const std::string tail = item.substr(item.find('.') == std::string::npos ? 0 : item.find('.') + 1);
    if (strncasecmp(item.c_str(), want.c_str(), want.size()) == 0 || strcasecmp(tail.c_str(), want.c_str()) == 0 ||
        strcasecmp(item.c_str(), r->reference.c_str()) == 0)
      at = i;
  }
  if (!r->showSystem && r->systemSeen) {
    // The system entry goes in at index 0 after matching, which moves the match down one.
    SendDlgItemMessageA(dialog, kList, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(GetResString(kStrSystemTables, 0)));
    if (at >= 0) ++at;
  }
  // With no match the first entry is selected, which may be the system entry.
  SendDlgItemMessageA(dialog, kList, LB_SETCURSEL, static_cast<WPARAM>(at < 0 ? 0 : at), 0);
  EnableOk(dialog, true);
  return 1;
}

// Returns 0 with no owners, 1 with one (no all-owners entry) and 2 with several (all-owners entry
// at index 0).
int FillOwnerCombo(HWND dialog, TableListRequest* r) {
  SendDlgItemMessageA(dialog, kOwners, CB_RESETCONTENT, 0, 0);
  r->owners.clear();
  // A driver that claims owners but returns none gives no combo; a row
  // without an owner adds none.
  for (const TableListRequest::Row& row : r->rows) {
    if (row.system != r->showSystem || row.owner.empty()) continue;
    bool seen = false;
    // Owners are compared without regard to case; the first spelling seen is kept.
    for (const std::string& o : r->owners) seen = seen || strcasecmp(o.c_str(), row.owner.c_str()) == 0;
    if (!seen) r->owners.push_back(row.owner);
  }
  if (r->owners.empty()) return 0;
  if (r->owners.size() > 1)
    SendDlgItemMessageA(dialog, kOwners, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetResString(kStrAllOwners, 0)));
  for (const std::string& o : r->owners)
    SendDlgItemMessageA(dialog, kOwners, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(o.c_str()));
  LRESULT at = r->chosenOwner.empty() ? CB_ERR
                                      : SendDlgItemMessageA(dialog, kOwners, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                            reinterpret_cast<LPARAM>(r->chosenOwner.c_str()));
  // A chosen owner not in the combo is dropped and index 0 selected; with one owner that index is
  // the owner itself, set as chosen by the callers.
  if (at == CB_ERR) {
    at = 0;
    r->chosenOwner.clear();
  }
  SendDlgItemMessageA(dialog, kOwners, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  return r->owners.size() > 1 ? 2 : 1;
}

// Kinds up to 2 get the master title, higher kinds the related one.
const char* TableListTitle(int kind) { return GetResString(kind <= 2 ? kStrMasterTitle : kStrRelatedTitle, 0); }

void ShowSetupFailure(HWND dialog, TableListRequest* r, const std::string& name) {
  r->doc->ErrorBoxOwner1(dialog, GetResString(kStrSetupDll, 0), name.c_str());
}

INT_PTR TableListDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  TableListRequest* r = State(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      r = reinterpret_cast<TableListRequest*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      if (!r->statementMode)
        SetWindowTextA(dialog, TableListTitle(r->kind));
      // Statement mode needs the caller's buffer to write into.
      if (r->statementMode && r->statement == nullptr) {
        r->doc->ErrorBoxOwner(dialog, GetResString(kStrNoMemory, 0));
        EndDialog(dialog, 0);
        return TRUE;
      }
      bool ownerCombo = false;
      if (!r->statementMode) {
        EnableOk(dialog, false);
        // A fill of 1 goes on, 0 ends the dialog, and 2 asks NoTables, which either ends the
        // dialog or has the rows read again.
        for (;;) {
          const int filled = FillTableList(dialog, r);
          if (filled == 1) break;
          if (filled == 0) {
            EndDialog(dialog, 0);
            return TRUE;
          }
          if (HandleNoTables(dialog, r) == 1) return TRUE;
        }
        const int owners = FillOwnerCombo(dialog, r);
        ownerCombo = owners != 0;
        // An owner in the given reference narrows the list to it.
        const size_t dot = r->reference.find('.');
        // An owner in the reference is preselected only when there are several owners and the
        // combo holds it.
        if (owners == 2 && dot != std::string::npos) {
          const std::string owner = r->reference.substr(0, dot);
          const LRESULT at = SendDlgItemMessageA(dialog, kOwners, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                 reinterpret_cast<LPARAM>(owner.c_str()));
          if (at != CB_ERR) {
            SendDlgItemMessageA(dialog, kOwners, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
            r->chosenOwner = owner;
            r->allOwners = false;
          }
        }
        EnableWindow(GetDlgItem(dialog, kOwners), owners == 2);
        if (owners == 1) {
          r->chosenOwner = r->owners[0];
          r->allOwners = false;
        }
        // The list is filled again for the owner now chosen.
        if (!r->allOwners) FillTableList(dialog, r);
      }
      ArrangeSqlSelectDialog(dialog, r, ownerCombo);
      if (r->statementMode && IsUnattendedRun()) {
        // Nobody can write or mend the statement: OK's checks say what they
        // refuse, and the dialog never hands back the statement the run
        // could not use. The unattended run ends.
        StatementOk(dialog, r);
        EndDialog(dialog, 0);
        return TRUE;
      }
      // In statement mode focus was already put on the edit box, and returning FALSE keeps it
      // there.
      return r->statementMode ? FALSE : TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kList:
          if (HIWORD(wParam) == LBN_SELCHANGE) EnableOk(dialog, true);
          // A double click acts as OK.
          if (HIWORD(wParam) == LBN_DBLCLK) SelectedOk(dialog, r);
          return TRUE;
        case IDOK:
          if (r->statementMode) StatementOk(dialog, r);
          else SelectedOk(dialog, r);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case kOwners:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            const int at = static_cast<int>(SendDlgItemMessageA(dialog, kOwners, CB_GETCURSEL, 0, 0));
            // Index 0 means all owners only when there are several; with one owner it is that
            // owner. No selection (-1) also means all owners when there are several.
            r->allOwners = at <= 0 && r->owners.size() > 1;
            r->chosenOwner = r->allOwners ? std::string() : ItemText(dialog, kOwners, at, true);
            EnableOk(dialog, false);
            if (FillTableList(dialog, r) == 0) EndDialog(dialog, 0);
          }
          return TRUE;
        case kNoMaster: {
          const bool on = IsDlgButtonChecked(dialog, kNoMaster) == BST_CHECKED;
          EnableWindow(GetDlgItem(dialog, kList), !on);
          // OK is enabled when the box is checked or a list entry is selected.
          EnableOk(dialog, on || SendDlgItemMessageA(dialog, kList, LB_GETCURSEL, 0, 0) >= 0);
          return TRUE;
        }
        case kCopy:
          // Everything is selected first, so the whole statement is copied.
          SendDlgItemMessageA(dialog, kEdit, EM_SETSEL, 0, -1);
          SendDlgItemMessageA(dialog, kEdit, WM_COPY, 0, 0);
          return TRUE;
        case kPaste:
          SendDlgItemMessageA(dialog, kEdit, WM_PASTE, 0, 0);
          return TRUE;
        case kHelp:
          r->doc->ShowDialogHelp(dialog, r->statementMode ? 1075 : 1044);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

INT_PTR NoTablesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* r = reinterpret_cast<TableListRequest*>(lParam);
      SetWindowTextA(dialog, r->doc->GetAppCaption());
      const char* name = r->data->GetCurrentDataSourceName();
      // Controls 202 to 204 show the source name, its database and its driver; a failed lookup
      // leaves the control as it was.
      SetDlgItemTextA(dialog, 202, name != nullptr ? name : "");
      char database[261] = {};
      if (r->data->GetDatabaseName(database, sizeof database)) SetDlgItemTextA(dialog, 203, database);
      char driver[261] = {};
      if (r->data->GetDataSourceDriver(driver, sizeof driver)) SetDlgItemTextA(dialog, 204, driver);
      r->doc->CenterDialogOnOwner(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDCANCEL:
        case 200:
        case 201:
          // The button's ID is the dialog result HandleNoTables acts on.
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
        case kHelp:
          if (KmDocBase* doc = GetActiveDocBase()) doc->ShowDialogHelp(dialog, 1079);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

bool ReselectRelatedTable(KmDocBase* doc, std::string* path) {
  char text[700];
  std::snprintf(text, sizeof text, GetResString(kStrReselect, 0), path->c_str());
  // Anything but Yes keeps the old path.
  if (doc->ShowMessageDialog(doc->GetOwnerWindow(), text, doc->GetAppCaption(), kMsgYesNo) != IDYES) return false;
  TableListRequest request;
  // Kind 4 gets the related-table title, and the old path is the reference to preselect.
  request.kind = 4;
  request.reference = *path;
  if (ShowTableListDialog(doc, doc->GetOwnerWindow(), &request) != 1 || request.reference.empty()) return false;
  *path = request.reference;
  return true;
}

int ShowTableListDialog(KmDocBase* doc, HWND owner, TableListRequest* request) {
  request->doc = doc;
  request->data = GetDataAccess(doc->m_pModel);
  // Cleared on each run, so only this run's no-master box can set it.
  request->withoutMaster = false;
  // The table is listed from the current data source unless the list goes elsewhere.
  const char* current = request->data->GetCurrentDataSourceName();
  int entry = -1;
  // The entry index is -1 when there is no current source or no entry is found for its name.
  request->entryIndex = current != nullptr && request->data->FindDataSourceEntry(current, &entry) == 1 ? entry : -1;
  // Data sources whose tables may lie in other places list them there too.
  if (!request->statementMode && request->data->JoinAcrossDir() != 0)
    return ShowDataSourceTablesDialog(doc, owner, request);
  const INT_PTR r = doc->DoModalDialog(owner, TableListDlgProc, "LISTTABLES", reinterpret_cast<LPARAM>(request));
  // A failed dialog (negative result) is reported as 0.
  return r < 0 ? 0 : static_cast<int>(r);
}
