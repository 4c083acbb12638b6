/*
 * Keeps a model's user-defined functions in a singly linked list of heap-allocated nodes, each
 * compiled from a heading (a name and typed parameters) and an expression body. A definition is
 * first compiled into a pending node held in the model's UdfState. ParseUdfDefinition sets the
 * model's fields aside and adds the parameters as the only fields; CompileUdfNode then compiles
 * the body against them, rewrites field references into parameter references and restores the
 * fields. CommitUdfDefinition appends the pending node or swaps it into the node it replaces, and
 * CancelUdfDefinition discards it. Hooks installed on the model let compiled code find functions
 * by call id, and MarkUsedUdfs flags the functions reachable from field code.
 */
#include "expr/udf.h"

#include "expr/builtin_table.h"
#include "expr/collation.h"
#include "core/compiled_code.h"
#include "expr/compiler.h"
#include "expr/compiler_state.h"
#include "expr/scanner.h"
#include "expr/udf_state.h"
#include "foundation/heap_strings.h"
#include "core/composite.h"
#include "platform/text/utf8_text.h"
#include "platform/win/codepage.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A name is letters of any script, digits and underscores.
bool IsNameChar(uint32_t c) { return c == '_' || utf8::IsDigit(c) || utf8::IsAlpha(c); }
// Decodes UTF-8 code points one by one; an empty string counts as a name.
bool IsNameText(std::string_view s) {
  for (const char *p = s.data(), *end = p + s.size(); p < end;)
    if (!IsNameChar(utf8::Next(p, end))) return false;
  return true;
}

struct ParamLetter {
  char letter;
  uint32_t fieldFlags;
  uint8_t typeByte;
};
// Each parameter letter is paired with the field flags its field gets and the type byte stored in
// the argument list. These are the same seven letters IsValidUdfParameterName accepts, so LetterOf
// cannot return null in ParseUdfDefinition.
const ParamLetter kParamLetters[] = {
    {'L', 0x100, 65}, {'N', 4, 1},       {'C', 0, 4},         {'D', 0x200, 7},
    {'M', 0x2000, 9}, {'T', 0x20000, 23}, {'A', 0x10000, 22},
};

const ParamLetter* LetterOf(char c) {
  for (const ParamLetter& p : kParamLetters)
    if (p.letter == c) return &p;
  return nullptr;
}

// The function look-up of the scanner: built-ins by whole name, user
// functions by whole name, then abbreviations of four or more characters.
// Sets *udf for a user-function hit; false when nothing matches.
bool LookUpFunction(CKmComposite* m, const char* name, size_t length, UdfNode** udf) {
  *udf = nullptr;
  if (length == 0) return false;
  // A built-in hit returns true with *udf still null, so callers treat it as clashing with any
  // user function.
  if (FindBuiltinExact(name, length) >= 0) return true;
  if ((*udf = FindUdfByName(m, name, length, false)) != nullptr) return true;
  // Names shorter than four characters are only ever matched whole.
  if (length < 4) return false;
  if (FindBuiltinByPrefix(name, length) >= 0) return true;
  return (*udf = FindUdfByName(m, name, length, true)) != nullptr;
}

// Stops at the first OP_END, which is not visited, or when the reader yields no further
// instruction.
void SkipInstructions(const uint8_t* code, size_t length,
                      void (*visit)(const Instruction&, void*), void* ctx) {
  CodeReader reader(code, length);
  Instruction ins;
  while (reader.Next(&ins)) {
    if (ins.op == OP_END) break;
    visit(ins, ctx);
  }
}

// Installed as the model's findUdf hook, this hands compiled code the body code and result type of
// the function named by a call word.
bool HookFindUdf(CKmComposite* m, uint32_t id, UdfCallTarget* out) {
  UdfNode* n = FindUdfById(m, id);
  if (n == nullptr) return false;
  out->code = n->code;
  out->resultType = n->resultType;
  return true;
}

void FreeNodeParts(UdfNode* node) {
  HeapFreeBlock(node->name);
  HeapFreeBlock(node->heading);
  HeapFreeBlock(node->argumentList);
  HeapFreeBlock(node->body);
  HeapFreeBlock(node->code);
}

UdfNode* AllocNode(uint32_t id) {
  // The node is zeroed, so its link, body, code and argument list start null. Name and heading get
  // fixed buffers one byte over their maxima, leaving room for the terminator. The resultType of 4
  // matches UdfResultTypeOf's default.
  auto* node = static_cast<UdfNode*>(HeapAllocZero(0, sizeof(UdfNode)));
  if (node == nullptr) return nullptr;
  node->name = static_cast<char*>(HeapAllocZero(0, kUdfNameMax + 1));
  node->heading = static_cast<char*>(HeapAllocZero(0, kUdfHeadingMax + 1));
  if (node->name == nullptr || node->heading == nullptr) {
    FreeNodeParts(node);
    HeapFreeBlock(node);
    return nullptr;
  }
  node->id = id;
  node->reserved16 = -1;
  node->resultType = 4;
  return node;
}

// One past the highest listed id, so gaps are not refilled: ids 1, 2 and 5 give 6. A pending node
// is unlisted and so is not counted.
uint32_t NextUdfId(CKmComposite* m) {
  uint32_t top = 0;
  for (UdfNode* n = m->udfList; n != nullptr; n = n->next)
    if (n->id > top) top = n->id;
  return top + 1;
}

// What the body's calls of user functions add to its buffer: room for each
// called name to grow to the longest a name may be.
uint32_t BodySlack(CKmComposite* m, const char* body) {
  // Returns 0 when the text cannot be prepared. The guard caps the scan at 4096 tokens.
  ExpressionScan scan;
  if (PrepareExpressionText(m, scan, body) != 0) return 0;
  uint32_t slack = 0;
  for (int guard = 0; guard < 4096; ++guard) {
    ScanToken tok;
    int code = NextExpressionToken(m, scan, tok, false);
    if (code == kTokEnd || code == kTokError) break;
    // A negative built-in index marks a user-function call. Bytes at or above 0x80 count as name
    // bytes, so a multi-byte letter is counted whole. A call of a 3-byte name adds kUdfNameMax
    // minus 3 spaces.
    if (code == kTokFunction && tok.function < 0) {
      size_t len = 0;
      while (tok.start + len < scan.prepared.size() && tok.start + len < tok.end &&
             (static_cast<unsigned char>(scan.prepared[tok.start + len]) >= 0x80 ||
              IsNameChar(static_cast<unsigned char>(scan.prepared[tok.start + len]))))
        ++len;
      if (len < kUdfNameMax) slack += static_cast<uint32_t>(kUdfNameMax - len);
    }
  }
  return slack;
}

}  // namespace

// The compiler's look-ups of the model's functions.
bool FindUdfIdByName(CKmComposite* m, const char* name, size_t length, bool prefix, uint32_t* id) {
  UdfNode* n = FindUdfByName(m, name, length, prefix);
  if (n == nullptr) return false;
  *id = n->id;
  return true;
}

bool GetUdfInfo(CKmComposite* m, uint32_t id, UdfInfo* out) {
  UdfNode* n = FindUdfById(m, id);
  UdfState* st = GetUdfState(m);
  // The function being compiled answers for itself (its assumed result type).
  if (n == nullptr && st->pending != nullptr && st->pending->id == id) n = st->pending;
  if (n == nullptr) return false;
  out->id = n->id;
  out->argumentList = n->argumentList;
  out->resultType = n->resultType;
  out->compiled = n->code != nullptr;
  out->flags = n->flags;
  return true;
}

// ---------------------------------------------------------------------------
// State

namespace {

// Owns the model's function list from its first node on.
struct UdfListOwner : ModelAttachment {
  static constexpr AttachmentSlot kSlot = AttachmentSlot::kUdfList;
  explicit UdfListOwner(CKmComposite* owner) : model(owner) {}
  // Destroying the attachment frees every node on the list.
  ~UdfListOwner() override { DeleteAllUdfs(model); }
  CKmComposite* model;
};

void RestoreFieldsOf(CKmComposite* m, UdfState* st) {
  // Does nothing unless fields were set aside, so a second call is harmless.
  if (!st->fieldsSetAside) return;
  while (m->fieldList != nullptr) {
    FieldDef* f = m->fieldList;
    // Quietly: parameters are referenced by nothing outside the body.
    if (!m->DeleteField(f, 2 | 4)) break;
  }
  m->FreeFieldIndex();
  m->fieldList = st->savedFieldList;
  m->fieldCount = st->savedFieldCount;
  m->fieldIndex = st->savedFieldIndex;
  st->fieldsSetAside = false;
}

void DropPendingOf(CKmComposite* m, UdfState* st) {
  // Restores fields first, because an abandoned compile may have left the parameters as the field
  // list.
  RestoreFieldsOf(m, st);
  if (st->pending == nullptr) return;
  FreeNodeParts(st->pending);
  HeapFreeBlock(st->pending);
  st->pending = nullptr;
  st->pendingTarget = nullptr;
}

}  // namespace

UdfState::~UdfState() {
  DropPendingOf(model, this);
  if (library != nullptr && engine != nullptr) engine->LibFileClose(library);
  // Clears the hook so nothing calls HookFindUdf on this model after its state is gone.
  model->findUdf = nullptr;
}

UdfState* GetUdfState(CKmComposite* m) {
  // Only the call that first creates the state installs the hooks.
  if (UdfState* st = m->FindAttachment<UdfState>()) return st;
  UdfState* st = m->GetAttachment<UdfState>();
  InstallUdfHooks(m);
  return st;
}

void InstallUdfHooks(CKmComposite* m) {
  m->findUdf = HookFindUdf;
}

// ---------------------------------------------------------------------------
// The list

uint8_t UdfResultTypeOf(uint32_t flags) {
  // The first matching flag wins: flags 0x204 give 7, because 0x200 is tested first. The pairs are
  // those of kParamLetters, except the M row, whose flag falls to the default 4 like C.
  if (flags & 0x200) return 7;
  if (flags & 4) return 1;
  if (flags & 0x10000) return 22;
  if (flags & 0x20000) return 23;
  if (flags & 0x100) return 65;
  return 4;
}

UdfNode* NewUdf(CKmComposite* m) {
  uint32_t id = NextUdfId(m);
  // Ids beyond 15 bits would call the wrong function.
  if (id > kUdfMaxId) return nullptr;
  // The owner attachment is created on demand, so the list is freed with the model.
  if (m->GetAttachment<UdfListOwner>() == nullptr) return nullptr;
  UdfNode* node = AllocNode(id);
  if (node == nullptr) return nullptr;
  // Appending at the tail keeps the list in creation order, and FindUdfByName returns the first
  // match in that order.
  UdfNode** tail = &m->udfList;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  InstallUdfHooks(m);
  return node;
}

void FreeUdfText(CKmComposite*, UdfNode* node) {
  // Name, heading and argument list stay with the node.
  HeapFreeBlock(node->body);
  HeapFreeBlock(node->code);
  node->body = nullptr;
  node->code = nullptr;
  node->codeLength = 0;
}

void DeleteUdf(CKmComposite* m, UdfNode* node) {
  if (node == nullptr) return;
  // Only a listed node is unlinked: taking an unlisted one as the head would
  // lose the list.
  for (UdfNode** p = &m->udfList; *p != nullptr; p = &(*p)->next) {
    if (*p == node) {
      *p = node->next;
      break;
    }
  }
  // The node is freed whether or not it was found on the list.
  FreeNodeParts(node);
  HeapFreeBlock(node);
}

void DeleteAllUdfs(CKmComposite* m) {
  while (m->udfList != nullptr) DeleteUdf(m, m->udfList);
}

UdfNode* FindUdfById(CKmComposite* m, uint32_t callWord) {
  // Masking lets the raw operand word of an OP_UDF_CALL be passed as it stands.
  uint32_t id = callWord & kCallIdMask;
  for (UdfNode* n = m->udfList; n != nullptr; n = n->next)
    if (n->id == id) return n;
  return nullptr;
}

UdfNode* FindUdfByName(CKmComposite* m, const char* name, size_t length, bool prefix) {
  std::string want(name, length);
  for (UdfNode* n = m->udfList; n != nullptr; n = n->next) {
    // Nodes with no name are skipped by both kinds of match.
    if (n->name == nullptr || n->name[0] == '\0') continue;
    if (prefix) {
      // Prefix matching is case-sensitive over length bytes and takes any listed name that begins
      // with them. Whole-name matching ignores case.
      if (std::strncmp(n->name, want.c_str(), length) == 0) return n;
    } else if (CompareAnsiNoCase(n->name, want.c_str()) == 0) {
      return n;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Headings

int IsValidUdfParameterName(const char* name) {
  size_t n = std::strlen(name);
  // Returns 0 for a valid name and 1 otherwise. For example, "N_AMOUNT" gives 0, "N_1X" gives 1
  // because the third character is no letter, and "N_" gives 1 for being too short. The caller
  // upper-cases the letter first.
  if (n <= 2) return 1;
  if (std::strchr("LNCDMTA", name[0]) == nullptr || name[0] == '\0') return 1;
  if (name[1] != '_') return 1;
  const char* third = name + 2;
  if (!utf8::IsAlpha(utf8::Next(third, name + n))) return 1;
  return IsNameText(std::string_view(name, n)) ? 0 : 1;
}

void RestoreReportFields(CKmComposite* m) { RestoreFieldsOf(m, GetUdfState(m)); }

int ParseUdfDefinition(CKmComposite* m, const char* heading, char* nameOut,
                       uint32_t* argumentCountOut, int32_t* errorPosition, int32_t id,
                       uint8_t** argumentListOut) {
  UdfState* st = GetUdfState(m);
  *errorPosition = -1;
  // The heading is read up to kUdfHeadingMax bytes; every reported position is a byte offset into
  // this text.
  std::string text(heading, strnlen(heading, kUdfHeadingMax));

  size_t open = text.find('(');
  if (open == std::string::npos) return kUdfNoOpenParen;
  size_t nameEnd = open;
  while (nameEnd > 0 && IsBlank(text[nameEnd - 1])) --nameEnd;
  size_t nameStart = 0;
  while (nameStart < nameEnd && IsBlank(text[nameStart])) ++nameStart;
  if (nameStart == nameEnd) {
    *errorPosition = 0;
    return kUdfBadName;
  }
  for (const char *p = text.data() + nameStart, *end = text.data() + nameEnd; p < end;) {
    const char* at = p;
    if (!IsNameChar(utf8::Next(p, end))) {
      *errorPosition = static_cast<int32_t>(at - text.data());
      return kUdfBadName;
    }
  }
  std::string name = text.substr(nameStart, nameEnd - nameStart);
  if (name.size() > kUdfNameMax) name.resize(utf8::FitBytes(name, kUdfNameMax));

  // An id of -1 skips the uniqueness checks. Otherwise neither the whole name nor its first four
  // characters may resolve to a built-in or to another function; the node itself is allowed. A new
  // "Total" clashes with a listed "TotalCost" through "Tota".
  if (id != -1) {
    auto isThis = [id](UdfNode* u) { return u != nullptr && u->id == static_cast<uint32_t>(id); };
    UdfNode* udf = nullptr;
    if (LookUpFunction(m, name.data(), name.size(), &udf) && !isThis(udf)) {
      *errorPosition = static_cast<int32_t>(nameStart + name.size());
      return kUdfNameInUse;
    }
    size_t four = name.size() < 4 ? name.size() : 4;
    if (LookUpFunction(m, name.data(), four, &udf) && !isThis(udf)) {
      *errorPosition = static_cast<int32_t>(nameStart + name.size());
      return kUdfPrefixNotUnique;
    }
  }
  std::memcpy(nameOut, name.c_str(), name.size() + 1);

  // paramsAt maps offsets within params back to offsets in the heading.
  std::string params = text.substr(open + 1);
  // The type letters and ASCII names in upper case; the text keeps its byte
  // positions, which error positions count.
  for (char& c : params)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  size_t paramsAt = open + 1;
  while (!params.empty() && IsBlank(params.back())) params.pop_back();
  // A missing ')' is reported before the fields are set aside, so nothing needs restoring.
  if (params.empty() || params.back() != ')') return kUdfNoCloseParen;
  params.pop_back();

  // From here the parameters are the only fields the compiler sees.
  st->savedFieldList = m->fieldList;
  st->savedFieldCount = m->fieldCount;
  st->savedFieldIndex = m->fieldIndex;
  st->fieldsSetAside = true;
  m->fieldList = nullptr;
  m->fieldCount = 0;
  m->fieldIndex = nullptr;

  auto fail = [&](int code, size_t at) {
    *errorPosition = static_cast<int32_t>(at);
    RestoreReportFields(m);
    return code;
  };

  // "F()" yields zero parameters, while "F(N_A,)" or "F(,)" is a missing-argument error at the
  // empty piece.
  const bool anyComma = params.find(',') != std::string::npos;
  std::string types;
  uint32_t pieces = 0;
  size_t pos = 0;
  for (;;) {
    size_t comma = params.find(',', pos);
    size_t end = comma == std::string::npos ? params.size() : comma;
    size_t a = pos;
    while (a < end && IsBlank(params[a])) ++a;
    size_t b = end;
    while (b > a && IsBlank(params[b - 1])) --b;
    if (a == b) {
      if (anyComma) return fail(kUdfMissingArgument, paramsAt + a);
      break;
    }
    std::string piece = params.substr(a, b - a);
    // The piece is cut to length before it is validated.
    if (piece.size() > kUdfParamPieceMax) piece.resize(kUdfParamPieceMax);
    if (IsValidUdfParameterName(piece.c_str()) != 0) return fail(kUdfBadArgumentName, paramsAt + a);
    std::string pname = piece.substr(2);
    // The field list now holds only the parameters added so far, so this catches "N_A, C_a", where
    // both names upper-case to A.
    for (FieldDef* f = m->fieldList; f != nullptr; f = f->next)
      if (CompareAnsiNoCase(f->name, pname.c_str()) == 0)
        return fail(kUdfArgumentInUse, paramsAt + a);
    const ParamLetter* letter = LetterOf(piece[0]);
    FieldDef* f = m->AddField(letter->fieldFlags | 0x80);
    if (f == nullptr) return fail(kUdfNoMemory, paramsAt + a);
    std::memcpy(f->name, pname.c_str(), pname.size() + 1);
    f->table = 0;
    types.push_back(static_cast<char>(letter->typeByte));
    ++pieces;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }

  *argumentCountOut = pieces == 0 ? 1 : pieces;
  // The two extra bytes hold the count byte and leave room for the two-byte list used when there
  // are no parameters.
  auto* list = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(types.size() + 2)));
  if (list == nullptr) return fail(kUdfNoMemory, 0);
  if (types.empty()) {
    list[0] = 1;
    list[1] = 6;
  } else {
    list[0] = static_cast<uint8_t>(types.size());
    std::memcpy(list + 1, types.data(), types.size());
  }
  *argumentListOut = list;
  *errorPosition = -1;
  return kUdfOk;
}

void BindUdfParameters(CKmComposite*, UdfNode* node) {
  // References become parameters in place: their operands must match.
  static_assert(OperandLayout(OP_FIELD) == OperandLayout(OP_PARAM) &&
                    OperandLayout(OP_FIELD_PREV) == OperandLayout(OP_PARAM_PREV),
                "a parameter replaces a field reference in place");
  if (node->code == nullptr) return;
  struct Ctx {
    UdfNode* node;
  } ctx{node};
  SkipInstructions(
      node->code, node->codeLength,
      [](const Instruction& ins, void* p) {
        UdfNode* n = static_cast<Ctx*>(p)->node;
        if (ins.op == OP_FIELD) {
          // Only the opcode byte at ins.offset changes; the operands stay where the compiler wrote
          // them.
          n->code[ins.offset] = OP_PARAM;
        } else if (ins.op == OP_FIELD_PREV) {
          n->code[ins.offset] = OP_PARAM_PREV;
          uint8_t count = n->argumentList != nullptr ? n->argumentList[0] : 0;
          // ins.u32 is the parameter index, checked against the list's count byte before that
          // parameter's type byte is flagged.
          if (ins.u32 < count) n->argumentList[1 + ins.u32] |= kUdfArgPrevious;
        }
      },
      &ctx);
}

// ---------------------------------------------------------------------------
// Marking

int MarkUdfsInCode(CKmComposite* m, const uint8_t* code, size_t length) {
  // Returns 1 only if some function newly gained kUdfUsed, which drives the loop in MarkUsedUdfs.
  if (code == nullptr) return 0;
  struct Ctx {
    CKmComposite* m;
    int changed;
  } ctx{m, 0};
  SkipInstructions(
      code, length,
      [](const Instruction& ins, void* p) {
        auto* c = static_cast<Ctx*>(p);
        if (ins.op != OP_UDF_CALL) return;
        UdfNode* n = FindUdfById(c->m, ins.u32);
        if (n != nullptr && (n->flags & kUdfUsed) == 0) {
          n->flags |= kUdfUsed;
          c->changed = 1;
        }
      },
      &ctx);
  return ctx.changed;
}

void MarkUsedUdfs(CKmComposite* m, bool allFields) {
  // Marks are cleared first, so functions no longer referenced lose them.
  for (UdfNode* n = m->udfList; n != nullptr; n = n->next) n->flags &= ~kUdfUsed;
  for (FieldDef* f = m->fieldList; f != nullptr; f = f->next) {
    // Fields without 0x8000 are skipped unless allFields is set; fields with flag 2 are always
    // skipped.
    if ((!allFields && (f->flags & 0x8000) == 0) || (f->flags & 2) != 0) continue;
    if (f->flags & 8) MarkUdfsInCode(m, f->code, f->codeLength);
    if (f->totalFlags & 2) MarkUdfsInCode(m, f->conditionCode, f->conditionLength);
  }
  // Repeats until a pass marks nothing new, so chains are followed: a field calling A, where A
  // calls B and B calls C, marks all three. Each pass that continues adds at least one mark, which
  // bounds the number of passes.
  bool changed = true;
  while (changed) {
    changed = false;
    for (UdfNode* n = m->udfList; n != nullptr; n = n->next)
      if ((n->flags & kUdfUsed) && MarkUdfsInCode(m, n->code, n->codeLength)) changed = true;
  }
}

// ---------------------------------------------------------------------------
// Compiling a definition

int CompileUdfNode(CKmComposite* m, UdfNode* node, const char* heading, const char* body,
                   uint32_t storedFlags, int32_t* errorPosition, bool changing) {
  InstallUdfHooks(m);
  char name[kUdfNameMax + 1] = {};
  uint32_t argc = 0;
  uint8_t* args = nullptr;
  int rc = ParseUdfDefinition(m, heading, name, &argc, errorPosition,
                              static_cast<int32_t>(node->id), &args);
  // Heading errors are offset by 100 to keep them apart from compiler errors.
  if (rc != kUdfOk) return 100 + rc;

  std::string text(body);
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  // The node carries the new argument list while the body compiles. The saved values are put back
  // on failure, so a failed compile leaves the node as it was.
  uint8_t* oldArgs = node->argumentList;
  uint32_t oldArgc = node->argumentCount;
  uint8_t oldType = node->resultType;
  node->argumentList = args;
  node->argumentCount = argc;

  uint32_t pos = 0;
  CompileOutput out;
  // The compiler writes the assumed result type straight into node->resultType. Mode 2 is used
  // when an existing function is being changed.
  rc = CompileExpression(m, text.c_str(), &pos, &out, nullptr, &node->resultType, changing ? 2 : 1);
  uint32_t slack = rc == 0 ? BodySlack(m, text.c_str()) : 0;
  char* padded = nullptr;
  uint8_t* code = nullptr;
  if (rc == 0) {
    // Holds the trimmed body, then slack spaces, then a terminator.
    padded = static_cast<char*>(HeapAllocZero(0, static_cast<DWORD>(text.size() + slack + 1)));
    code = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(out.code.size())));
    // 24 reports an allocation failure, the same code DefineUdf returns.
    if (padded == nullptr || code == nullptr) rc = 24;
  }
  if (rc != 0) {
    HeapFreeBlock(padded);
    HeapFreeBlock(code);
    HeapFreeBlock(args);
    node->argumentList = oldArgs;
    node->argumentCount = oldArgc;
    node->resultType = oldType;
    *errorPosition = static_cast<int32_t>(pos);
    RestoreReportFields(m);
    return rc;
  }
  std::memcpy(padded, text.data(), text.size());
  std::memset(padded + text.size(), ' ', slack);
  std::memcpy(code, out.code.data(), out.code.size());
  // The old argument list is freed only once compilation has succeeded.
  HeapFreeBlock(oldArgs);
  FreeUdfText(m, node);
  node->body = padded;
  node->code = code;
  node->codeLength = static_cast<uint32_t>(out.code.size());
  std::memcpy(node->name, name, sizeof name);
  size_t hl = strnlen(heading, kUdfHeadingMax);
  std::memcpy(node->heading, heading, hl);
  node->heading[hl] = '\0';
  // Needs both the code and the new argument list in place.
  BindUdfParameters(m, node);
  // Only kUdfJoin survives from the stored flags. For a replaced node, CommitUdfDefinition adds
  // the marks back.
  node->flags = (storedFlags & kUdfJoin) | out.typeFlags;
  node->resultType = UdfResultTypeOf(node->flags);
  RestoreReportFields(m);
  *errorPosition = -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Two-phase definition

int DefineUdf(CKmComposite* m, UdfNode* existing, const char* heading, const char* body,
              int32_t* errorPosition) {
  // Only one definition can be pending, so any earlier one is dropped.
  CancelUdfDefinition(m);
  UdfState* st = GetUdfState(m);
  uint32_t id = existing != nullptr ? existing->id : NextUdfId(m);
  if (id > kUdfMaxId) return 24;
  UdfNode* pending = AllocNode(id);
  if (pending == nullptr) return 24;
  // The existing node's result type and reserved16 seed the pending node, so compiling a change
  // starts from them.
  if (existing != nullptr) {
    pending->resultType = existing->resultType;
    pending->reserved16 = existing->reserved16;
  }
  st->pending = pending;
  st->pendingTarget = existing;
  int rc = CompileUdfNode(m, pending, heading, body, existing != nullptr ? existing->flags : 0,
                          errorPosition, existing != nullptr);
  // After a failure no pending node remains and the fields are restored.
  if (rc != 0) CancelUdfDefinition(m);
  return rc;
}

UdfNode* CommitUdfDefinition(CKmComposite* m) {
  UdfState* st = GetUdfState(m);
  UdfNode* pending = st->pending;
  // Returns null when there is no pending definition.
  if (pending == nullptr) return nullptr;
  UdfNode* target = st->pendingTarget;
  st->pending = nullptr;
  st->pendingTarget = nullptr;
  if (target == nullptr) {
    // Makes sure the list owner exists, so the appended node is freed with the model.
    m->GetAttachment<UdfListOwner>();
    UdfNode** tail = &m->udfList;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = pending;
    return pending;
  }
  // The node keeps its place and id; what it owned goes with the pending copy.
  UdfNode* next = target->next;
  uint32_t marks = target->flags & (kUdfMarkCompiles | kUdfMarkBroken | kUdfUsed);
  // Swapping contents leaves the new parts in the target and the old parts in the pending node.
  // Freeing the pending node then releases the old name, heading, body, code and argument list
  // once each.
  UdfNode old = *target;
  *target = *pending;
  target->next = next;
  target->flags |= marks;
  *pending = old;
  FreeNodeParts(pending);
  HeapFreeBlock(pending);
  return target;
}

void CancelUdfDefinition(CKmComposite* m) { DropPendingOf(m, GetUdfState(m)); }
