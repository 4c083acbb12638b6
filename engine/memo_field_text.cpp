/*
 * Produces the whole text of a wrapped field, read from the field's memo when the model gives a
 * reader for it and from the value buffer otherwise. Both exported entry points go through
 * WholeText. The plain one gets only the characters. The styled one also collects style and
 * attribute runs into the item, and it gives the reader the field's default font and size and a
 * face lookup, so that style codes resolve against the document's fonts. A read failure still
 * counts as success, and its error is shown once per record pass state.
 */
#include "engine/memo_field_text.h"

#include "core/composite.h"
#include "core/engine_errors.h"
#include "core/fields.h"
#include "data/memo_sources.h"
#include "engine/line_text.h"
#include "engine/report_run.h"
#include "foundation/doc_base.h"
#include "layout/fonts.h"
#include "model/memo_text.h"
#include "model/record_pass.h"

#include <optional>

namespace {

// The memo's <F face> code names a face of the document's printer fonts.
int FindDocFace(void* doc, const char* face) {
  const KmDocBase* d = static_cast<const KmDocBase*>(doc);
  return d != nullptr && d->m_pFonts != nullptr ? FindFontByFace(*d->m_pFonts, face, false) : -1;
}

bool WholeText(ReportRun* run, const FieldDef* f, const BYTE* value, std::string* text, ItemOutput* item) {
  BandOutputState* s = run->band;
  text->clear();
  CKmComposite* m = run->doc != nullptr ? run->doc->m_pModel : nullptr;
  RecordPassState* st = m != nullptr ? GetRecordPassState(m) : nullptr;
  MemoReader* r = m != nullptr ? MemoReaderFor(m, const_cast<FieldDef*>(f)) : nullptr;
  // A previous value (a footer's) reads the text kept with it; without one
  // its window prints.
  std::optional<MemoReader> previous;
  MemoryByteSource kept;
  // A value other than the field's own buffer, with a previous value present, is read from the
  // kept text through a copy of the reader; if no text was kept, r becomes null and the value
  // buffer supplies the text instead.
  if (r != nullptr && value != nullptr && value != f->value && f->previous != nullptr) {
    const std::string* text = PreviousMemoSource(m, f);
    if (text != nullptr) {
      kept.data = reinterpret_cast<const uint8_t*>(text->data());
      kept.size = text->size();
      previous.emplace(*r);
      previous->source = &kept;
      // Start 0 and end kept.size make the copy read the whole kept string, while it keeps the
      // original reader's other settings.
      previous->start = 0;
      previous->end = kept.size;
      previous->blockPosition = UINT64_MAX;
      previous->blockLength = 0;
    }
    r = previous ? &*previous : nullptr;
  }
  if (r != nullptr) {
    r->format = &s->format;
    if (item != nullptr) {
      // Characters before any style code keep the field's own look.
      const int defaultSize = s->layout != nullptr && s->layout->defaultPointSize > 0 ? s->layout->defaultPointSize : 100;
      r->defaultFont = f->head.fontIndex;
      r->defaultSize = f->head.pointSize > 0 ? f->head.pointSize : defaultSize;
      r->defaultStyle = kMemoDefault;
      r->findFace = FindDocFace;
      r->doc = run->doc;
    }
    const int failed = item != nullptr ? ReadWholeMemo(*r, text, &item->wrapStyles, &item->wrapAttrs, kMaxPrintedMemo)
                                       : ReadWholeMemo(*r, text, kMaxPrintedMemo);
    // memoErrorShown is set on the first failure, so later failures in the same pass stay silent.
    if (failed != 0 && st != nullptr && !st->memoErrorShown) {
      st->memoErrorShown = 1;
      m->ShowEngineError(r->error != 0 ? r->error : kEngineCannotReadMemo);
    }
    // True is returned even after a failed read, with whatever text ReadWholeMemo left.
    return true;
  }
  return ValueBufferText(run, f, value, text);
}

}  // namespace

bool WrappedFieldWholeText(ReportRun* run, const FieldDef* f, const BYTE* value, std::string* text) {
  return WholeText(run, f, value, text, nullptr);
}

bool WrappedFieldStyledText(ReportRun* run, const FieldDef* f, const BYTE* value, ItemOutput* item) {
  // The run vectors are emptied here so the item holds only this field's runs; the plain path
  // never touches them.
  item->wrapStyles.clear();
  item->wrapAttrs.clear();
  return WholeText(run, f, value, &item->wrapText, item);
}
