/*
 * Keeps the expression compiler's state as an attachment of each model, holding its resource words
 * and date settings; InitCompiler only reports whether that attachment exists (0) or not (1).
 */
#include "expr/compiler_state.h"

#include "expr/date_text.h"
#include "foundation/heap_strings.h"
#include "core/composite.h"

#include <new>

CompilerState::CompilerState(CKmComposite* m) {
  for (int i = 0; i < kWordCount; ++i) words[i] = GetResString(2240 + i, 0);
  dates.padChar = static_cast<uint32_t>(m->SpaceDotChar);
  GetDateOrder(dates);
}

CompilerState* GetCompilerState(CKmComposite* m) { return m->GetAttachment<CompilerState>(); }

int InitCompiler(CKmComposite* m, uint32_t /*totalSize*/, uint32_t /*stringSize*/) {
  return m->GetAttachment<CompilerState>() != nullptr ? 0 : 1;
}

DateSettings& ModelDateSettings(CKmComposite* m) {
  CompilerState* st = GetCompilerState(m);
  // Copied again on every call so that a later change to the model's SpaceDotChar still reaches
  // date reading.
  st->dates.padChar = static_cast<uint32_t>(m->SpaceDotChar);
  return st->dates;
}
