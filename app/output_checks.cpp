/*
 * Checks a report before a print or preview run and tells the user, by message, what must be
 * edited. CheckChartsBeforeOutput runs the chain and stops at the first failure: a filter naming a
 * deleted field, an uncompiled user function that a formula calls, then CheckCalculationsCompile
 * and CheckTotalsBeforeOutput. CheckCalculationsCompile first rebuilds the run lists so that only
 * fields in use count. FormulaCalls scans formula text outside quotes for a call, and both the
 * user-function test and UsesCopyFunction rely on it. The page-width helpers compare each layout
 * item's left edge with the printable right edge; unlike the checks, they only warn.
 */
#include "app/output_checks.h"

#include "app/document.h"
#include "core/composite.h"
#include "core/condition_code.h"
#include "data/master_joins.h"
#include "engine/doc_upkeep.h"
#include "engine/output_messages.h"
#include "expr/scanner.h"
#include "expr/code_walks.h"
#include "expr/udf.h"
#include "foundation/message_dialog.h"
#include "foundation/units.h"
#include "layout/layout_records.h"
#include "model/field_dependencies.h"
#include "model/group_levels.h"
#include "platform/win/resources.h"
#include "platform/win/unattended.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// Resource ids of the messages these checks show, passed to OutputMessageText or LoadResString.
constexpr unsigned kTotalConditionMustBeEdited = 778;
constexpr unsigned kCalcFieldMustBeEdited = 728;
constexpr unsigned kUserFunctionMustBeEdited = 605;
constexpr unsigned kFilterFieldsDeleted = 607;
constexpr unsigned kCalcJoinNotTranslatable = 928;
constexpr unsigned kJoinFieldGone = 2553;
constexpr unsigned kJoinMustBeEdited = 2551;
constexpr unsigned kFieldPastPage = 17042;
constexpr unsigned kItemsPastPage = 17043;
// Items named in the run's warning; the rest are counted.
constexpr size_t kItemsNamed = 3;

// The layout x where the page's printable width ends; 0 when not known.
int PrintableRight(const CKmDoc& doc) {
  // printableWidth counts characters, and CharCellWidth turns that count into layout units with
  // the layout's metrics. A width of zero or less, or no layout, gives 0, which callers read as an
  // unknown page and so give no warning.
  const int chars = doc.m_pageMetrics.printableWidth;
  return chars > 0 && doc.m_pLayout != nullptr ? CharCellWidth(doc.m_pLayout->metrics, chars) : 0;
}

void ShowWarningText(CKmDoc& doc, const std::string& text) {
  // An unattended run has no one to answer a dialog, so the text goes to the unattended message
  // output instead.
  if (IsUnattendedRun()) WriteUnattendedMessage(nullptr, text.c_str());
  else doc.ShowMessageDialog(doc.GetOwnerWindow(), text.c_str(), doc.GetAppCaption(), kMsgWarning);
}

}  // namespace

bool CheckChartsBeforeOutput(CKmDoc& doc) {
  if (CKmComposite* m = doc.m_pModel) {
    // A test whose field was deleted would filter on nothing.
    if (m->conditionCode != nullptr && ConditionReferencesField(m->conditionCode, m->conditionLength, kNoField)) {
      ShowOutputError(OutputMessageText(kFilterFieldsDeleted));
      return false;
    }
    // A function whose body no longer compiles would give every call an empty
    // value; a formula that calls one by name may itself have failed to compile.
    UdfNode* broken = FindUncompiledUdf(m, true);
    // This loop runs only when FindUncompiledUdf found nothing. It looks for a function without
    // code that some non-alias field's expression or condition calls by name.
    for (UdfNode* n = m->udfList; n != nullptr && broken == nullptr; n = n->next) {
      // A function that compiled, or one with no name to search for, cannot be the one reported
      // here.
      if (n->code != nullptr || n->name == nullptr) continue;
      for (FieldDef* f = m->fieldList; f != nullptr && broken == nullptr; f = f->next)
        if (!IsAlias(f) && (FormulaCalls(f->exprText, n->name) || FormulaCalls(f->conditionText, n->name))) broken = n;
    }
    if (broken != nullptr) {
      // A function without a name is reported with an empty name.
      ShowOutputError(OutputMessageText(kUserFunctionMustBeEdited, broken->name != nullptr ? broken->name : ""));
      return false;
    }
  }
  // Calculations are checked before totals, and each returns false only after showing its own
  // message.
  if (!CheckCalculationsCompile(doc)) return false;
  return CheckTotalsBeforeOutput(doc);
}

bool CheckTotalsBeforeOutput(CKmDoc& doc) {
  CKmComposite* m = doc.m_pModel;
  if (m == nullptr) return true;
  // The totals check reads the model's current group setup. A nonzero result is an engine error
  // code, which the model turns into text.
  GroupSetup setup = ModelGroupSetup(m);
  const int code = CheckTotalsSetup(m, setup, nullptr, false);
  if (code == 0) return true;
  ShowOutputError(m->GetEngineErrorText(code));
  return false;
}

std::string FieldTypeName(const FieldDef* f) { return LoadResString(static_cast<UINT>(ObjectKindCode(f->flags))); }

FieldDef* FindBrokenJoinField(CKmDoc& doc) {
  return doc.m_pModel != nullptr ? FindConditionDependency(doc.m_pModel) : nullptr;
}

bool CheckJoinFields(CKmDoc& doc) {
  const FieldDef* f = FindBrokenJoinField(doc);
  if (f == nullptr) return true;
  char text[800];
  // Without the not-in-table flag the field still exists, so its calculation is what fails. With
  // the flag the field has gone from its table.
  if ((f->flags2 & kField2NotInTable) == 0) {  // a calculation the source cannot take
    std::snprintf(text, sizeof text, LoadResString(kCalcJoinNotTranslatable).c_str(), f->name);
  } else {
    // The stand-in carries "?_" before the name the user knows.
    const char* name = std::strncmp(f->name, "?_", 2) == 0 ? f->name + 2 : f->name;
    // A table index at or past kMaxTables has no slot, and the message then shows an empty path.
    const TableSlot* t = f->table < kMaxTables ? doc.m_pModel->tableSlots[f->table] : nullptr;
    std::snprintf(text, sizeof text, LoadResString(kJoinFieldGone).c_str(), FieldTypeName(f).c_str(), name,
                  t != nullptr ? t->path : "");
  }
  // The specific reason comes first, then the shared must-be-edited text on a new line.
  ShowOutputError(std::string(text) + "\n" + LoadResString(kJoinMustBeEdited));
  return false;
}

bool CheckCalculationsCompile(CKmDoc& doc) {
  CKmComposite* m = doc.m_pModel;
  if (m == nullptr) return true;
  // Only what the report uses must compile: the run lists say which.
  RebuildRunLists(&doc, 1, false);
  const FieldDef* f = FindUncompiledField(m);
  if (f == nullptr) return true;
  // Only the first uncompiled field is reported. It is blamed as a condition when it has condition
  // text but no condition code; otherwise its expression is blamed.
  const bool condition = f->conditionText != nullptr && f->conditionText[0] != '\0' && f->conditionCode == nullptr;
  ShowOutputError(OutputMessageText(condition ? kTotalConditionMustBeEdited : kCalcFieldMustBeEdited, f->name));
  return false;
}

bool FormulaCalls(const char* text, const char* function) {
  if (text == nullptr || function == nullptr) return false;
  const size_t n = std::strlen(function);
  bool quoted = false;
  char quote = 0;
  // Characters inside single or double quotes are skipped until the same quote closes them, so a
  // name inside a string literal does not count as a call.
  for (const char* p = text; *p != '\0'; ++p) {
    if (quoted) {
      if (*p == quote) quoted = false;
      continue;
    }
    if (*p == '"' || *p == '\'') {
      quoted = true;
      quote = *p;
      continue;
    }
    // A match must start a word, so the character before it may not be a letter, digit or
    // underscore; searching for COPY therefore skips MYCOPY(. The comparison ignores case.
    const bool startsWord = p == text || !(std::isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '_');
    if (!startsWord || strncasecmp(p, function, n) != 0) continue;
    // Blanks and tabs may sit between the name and its parenthesis. "COPY (" counts as a call, but
    // "COPYX(" does not, because the character after the name is then X.
    const char* after = p + n;
    while (*after == ' ' || *after == '\t') ++after;
    if (*after == '(') return true;
  }
  return false;
}

bool UsesCopyFunction(CKmDoc& doc) {
  CKmComposite* m = doc.m_pModel;
  if (m == nullptr) return false;
  // Alias fields are skipped. Any other field whose expression or condition calls COPY makes the
  // answer true.
  for (FieldDef* f = m->fieldList; f != nullptr; f = f->next)
    if (!IsAlias(f) && (FormulaCalls(f->exprText, "COPY") || FormulaCalls(f->conditionText, "COPY"))) return true;
  return false;
}

std::vector<const ReportItemHead*> ItemsPastPrintableWidth(CKmDoc& doc) {
  std::vector<const ReportItemHead*> past;
  const int right = PrintableRight(doc);
  // When the printable width is unknown, nothing is collected.
  if (right <= 0) return past;
  ForEachLayoutItem(*doc.m_pLayout, [&](ReportItemHead& h) {
    // Only the left edge is compared, so an item that starts inside the printable width but runs
    // past it is not listed.
    if (h.left >= right) past.push_back(&h);
  });
  return past;
}

std::string LayoutItemName(const ReportItemHead& item) {
  const ItemShape shape = ShapeOfFlags(item.flags);
  // A field item is read as a FieldDef and a text item as a TextItem; any other shape is named by
  // ItemShapeName.
  if (shape == ItemShape::Field) return std::string("field ") + reinterpret_cast<const FieldDef&>(item).name;
  if (shape == ItemShape::Text) {
    const char* text = reinterpret_cast<const TextItem&>(item).text;
    std::string words = text != nullptr ? text : "";
    // A text longer than 20 characters is cut to its first 20, followed by "...". For example, a
    // 25-character text shows 20 characters and the ellipsis.
    if (words.size() > 20) words = words.substr(0, 20) + "...";
    return "text \"" + words + "\"";
  }
  return ItemShapeName(shape);
}

void WarnOfItemsPastPage(CKmDoc& doc) {
  const std::vector<const ReportItemHead*> past = ItemsPastPrintableWidth(doc);
  if (past.empty()) return;
  std::string names;
  // At most kItemsNamed items are named, joined by commas. With five items past the page, three
  // are named and the text ends " and 2 more".
  for (size_t i = 0; i < past.size() && i < kItemsNamed; ++i) names += (i > 0 ? ", " : "") + LayoutItemName(*past[i]);
  if (past.size() > kItemsNamed) names += " and " + std::to_string(past.size() - kItemsNamed) + " more";
  ShowWarningText(doc, OutputMessageText(kItemsPastPage, names));
}

void WarnIfPastPage(CKmDoc& doc, const ReportItemHead& item) {
  const int right = PrintableRight(doc);
  // An item is reported only when its left edge is at or past the printable right edge; an unknown
  // page width gives no warning.
  if (right <= 0 || item.left < right) return;
  ShowWarningText(doc, OutputMessageText(kFieldPastPage, LayoutItemName(item)));
}
