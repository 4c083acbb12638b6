/*
 * Wires a document, model, layout and run together so band output can be driven over a layout
 * built by hand, with a recording driver that captures each output line as plain text plus a dump
 * of its control tokens, tagged with page and y position. Helpers append band lines with derived
 * pixel heights and stacked bottoms, then place texts, text and number fields, and boxes or lines
 * on them. Finish builds the item order and band item index from what has been added, so items
 * added after it are not indexed.
 */
#include "tests/engine/bandoutput/band_fixture.h"

#include "foundation/units.h"
#include "engine/calc_pass.h"

#include <cstring>

// The run's page overflow ends the page and begins the next at its top
// (the first page is open from the start).
LONG RecordingDriver::EndPage(PageOutputState*, int) {
  open = false;
  return 1;
}

int RecordingDriver::BeginPage(PageOutputState*, int, int) {
  // A begin while a page is already open does nothing, so only the begin after an EndPage logs
  // "page", resets y and counts a new page.
  if (open) return 1;
  open = true;
  log.push_back("page");
  y = 0;
  ++page;
  return 1;
}

int RecordingDriver::OutputLine(PageOutputState*, const BYTE* line, int count) {
  // With refuse at 14 the line is rejected by returning 0 and nothing is recorded.
  if (refuse == 14) return 0;
  Sent sent;
  sent.y = y;
  sent.visible = lastVisible;
  sent.page = page;
  StreamReader r(line, count);
  // Text tokens add their raw bytes to both text and dump; any other token goes only into dump as
  // code and arguments, so code 5 with arguments 2 and 7 gives "<5:2,7>".
  for (StreamToken t = r.Next(); t.kind != StreamToken::kEnd; t = r.Next()) {
    if (t.kind == StreamToken::kText) {
      std::string piece(reinterpret_cast<const char*>(line) + t.offset, static_cast<size_t>(t.length));
      sent.text += piece;
      sent.dump += piece;
      continue;
    }
    sent.dump += "<" + std::to_string(t.code);
    for (int i = 0; i < t.argCount; ++i) sent.dump += (i ? "," : ":") + std::to_string(t.args[i]);
    sent.dump += ">";
  }
  lines.push_back(sent);
  return 1;
}

void BandFixture::SetUp() {
  // The document's run: its page overflow and band sequencing are the
  // program's, over the layout built here.
  doc.m_bandLines.lines = layout.bandRecords;
  // A lastUsed of -1 marks an empty table; AddLine pre-increments, so the first line gets index 0.
  doc.m_bandLines.lastUsed = -1;
  layout.AttachBandLineTable(&doc.m_bandLines);
  doc.m_pLayout = &layout;
  doc.m_pModel = &model;
  doc.m_pRun = &run;
  run.calc = NewRunCalcState(&model);
  run.calc->run = &run;
  run.doc = &doc;
  run.driver = &driver;
  run.page = &page;
  run.pageCount = 1;
  run.startPage = 1;
  run.linesPerInch = 6;
  run.suppressBlankLines = true;
  run.compressGroupLines = true;
  s = EnsureBandOutput(&run);
  s->layout = &layout;
  s->units.layout = layout.metrics;
  s->units.printerX = 600;
  s->units.printerY = 600;
  s->format.padChar = 183;
  layout.model = &model;
  layout.Lines().lastUsed = -1;
}

void BandFixture::TearDown() {
  model.fieldList = nullptr;  // the fixture owns its fields
  model.fieldCount = 0;
  model.itemListHead = model.itemListTail = nullptr;
  FreeBandOutput(&run);
  DeleteRunCalcState(run.calc);
  run.calc = nullptr;
  doc.m_pRun = nullptr;
  doc.m_pModel = nullptr;
  doc.m_pLayout = nullptr;
  doc.m_bandLines.lines = nullptr;
}

int BandFixture::AddLine(BYTE kind, BYTE flags, int explicitHeight) {
  BandLineTable& t = layout.Lines();
  int i = ++t.lastUsed;
  BandLineRec& r = t.lines[i];
  r.kind = kind;
  r.objectId = -1;
  r.flags = flags;
  r.heightMode = explicitHeight ? 1 : 0;
  r.height = static_cast<uint32_t>(explicitHeight);
  // Explicit heights round to the nearest pixel at 96 per 720 units: 150 gives (14400 + 360) / 720
  // = 20 pixels. Lines without one get 16 pixels.
  r.pixelHeight = explicitHeight ? (explicitHeight * 96 + 360) / 720 : 16;
  int top = i == 0 ? 0 : t.lines[i - 1].bottom + 1;
  r.bottom = top + r.pixelHeight - 1;
  r.baseline = r.bottom - 3;
  return i;
}

namespace {
// Columns are 10 pixels wide: column 2, width 5 gives left 20 and right 69, and the item is 16
// pixels tall, ending at the line's bottom with descent 3.
void PlaceHead(ReportItemHead& h, const BandLineRec& line, int lineIndex, int column, int width) {
  h.bandLine = static_cast<uint8_t>(lineIndex);
  h.width = static_cast<uint8_t>(width);
  h.left = column * 10;
  h.right = (column + width) * 10 - 1;
  h.bottom = line.bottom;
  h.top = line.bottom - 15;
  h.descent = 3;
  h.pointSize = 100;
  h.colour = 0;
}
}  // namespace

TextItem* BandFixture::AddText(int line, int column, const std::string& text, BYTE alignment) {
  textBodies.push_back(std::make_unique<std::string>(text));
  texts.push_back(std::make_unique<TextItem>());
  TextItem* t = texts.back().get();
  PlaceHead(t->head, layout.Lines().lines[line], line, column, static_cast<int>(text.size()));
  t->head.flags = kItemFixedPosition;
  t->alignment = alignment;
  // The text points into a heap string owned by textBodies, so its address holds as the vectors
  // grow; new texts go to the front of the list.
  t->text = &(*textBodies.back())[0];
  t->nextText = layout.textHead;
  layout.textHead = t;
  return t;
}

FieldDef* BandFixture::AddTextField(int line, int column, int width, const std::string& value, uint32_t format) {
  fields.push_back(std::make_unique<FieldDef>());
  FieldDef* f = fields.back().get();
  f->head.flags = kItemKindField | kItemFixedPosition;
  PlaceHead(f->head, layout.Lines().lines[line], line, column, width);
  f->displayWidth = static_cast<uint32_t>(width);
  f->width = static_cast<uint32_t>(std::max<size_t>(value.size(), static_cast<size_t>(width)));
  f->formatCode = format;
  // As large as the program makes a field's value buffer.
  values.push_back(std::make_unique<std::vector<BYTE>>(std::max<size_t>(value.size() + 1, model.GetFieldStorageSize(f)), 0));
  // The buffer is zero-filled and at least one byte longer than the value, so the copied text ends
  // with a terminator.
  std::memcpy(values.back()->data(), value.data(), value.size());
  f->value = values.back()->data();
  f->next = model.fieldList;
  model.fieldList = f;
  ++model.fieldCount;
  return f;
}

FieldDef* BandFixture::AddNumberField(int line, int column, int width, double value, uint32_t format) {
  FieldDef* f = AddTextField(line, column, width, std::string(), format);
  f->flags = kFieldNumeric;
  // The double needs 8 bytes; resize may move the buffer, so value is pointed at it again.
  values.back()->resize(std::max<size_t>(values.back()->size(), 8));
  std::memcpy(values.back()->data(), &value, 8);
  f->value = values.back()->data();
  return f;
}

LineBoxItem* BandFixture::AddBox(int firstLine, int lastLine, int column, int width, bool box) {
  LineBoxItem item = box ? MakeNewBox() : MakeNewLine(kBorderBottom);
  const BandLineRec& first = layout.Lines().lines[firstLine];
  const BandLineRec& last = layout.Lines().lines[lastLine];
  item.head.bandLine = static_cast<uint8_t>(firstLine);
  item.head.flags = box ? kItemKindBox : kItemKindLine;
  item.head.left = column * 10;
  item.head.right = (column + width) * 10;
  // A box starts at the top of its first line, while a line item has zero height at the last
  // line's bottom.
  item.head.top = box ? first.bottom - first.pixelHeight + 1 : last.bottom;
  item.head.bottom = last.bottom;
  if (box) item.borders = kNewBoxBorders;
  return layout.linesBoxes.Append(item);
}

void BandFixture::Finish() {
  BuildLayoutItemOrder(layout);
  BuildBandItemIndex(s);
}
