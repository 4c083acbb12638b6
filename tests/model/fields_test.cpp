/*
 * Tests of the field and table model held by CKmComposite. The ModelTest fixture adds named fields
 * through AddField, writes compiled code that names field numbers, and reads those numbers back to
 * check them. Tests cover list positions, how deletion renumbers relations, aliases, code and the
 * report filter, and how relation link blocks and table order are kept. Other tests cover the 100
 * table slots, storage widths, vertical item order, engine error texts, alias creation, compiling
 * a field, swapping field records and memo value headers.
 */
#include <gtest/gtest.h>
#include "model/field_compile.h"
#include "expr/value_eval.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/compiled_code.h"
#include "core/condition_code.h"
#include "foundation/heap_strings.h"
#include "core/composite.h"
#include "core/engine_errors.h"

namespace {

// Each test builds its fields and table slots in this fixture's model, and the destructor tears
// them down.
class ModelTest : public ::testing::Test {
 protected:
  ModelTest() : model(nullptr) {}
  ~ModelTest() override {
    while (model.fieldList != nullptr) model.DeleteField(model.fieldList, 2 | 4);
    // Slot numbers 0 to 99 are the full range AddTableSlot hands out, as TableSlotsRunOut shows.
    for (uint32_t s = 0; s < 100; ++s) model.FreeTableSlot(s);
  }
  // The name is copied with snprintf, so a long name is cut to the buffer. The table defaults to
  // 255 unless a test passes one; calculations here use 254.
  FieldDef* Field(const char* name, uint32_t flags = 0, uint8_t table = 255) {
    FieldDef* f = model.AddField(flags);
    std::snprintf(f->name, sizeof f->name, "%s", name);
    f->table = table;
    return f;
  }
  // Code referring to the given field numbers, on the heap as the model keeps it.
  uint8_t* CodeFor(std::vector<uint32_t> fields, uint32_t* length) {
    CodeWriter w;
    // The fields are pushed in order, then one OP_ADD for each field after the first. For example,
    // {0, 2} gives field 0, field 2, add.
    for (uint32_t n : fields) w.Field(n);
    for (size_t i = 1; i < fields.size(); ++i) w.Op(OP_ADD);
    w.End();
    // The code goes into a zeroed heap block because the model takes it as its own: DeleteField
    // can set it to null, as DeletingRenumbersEveryReference expects.
    uint8_t* code = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(w.size())));
    std::memcpy(code, w.data(), w.size());
    *length = static_cast<uint32_t>(w.size());
    return code;
  }
  // Steps through every instruction and keeps the operand of each OP_FIELD in order, so tests can
  // compare renumbered code against a plain list.
  std::vector<uint32_t> FieldsIn(const FieldDef* f) {
    std::vector<uint32_t> out;
    CodeReader r(f->code, f->codeLength);
    Instruction in;
    while (r.Next(&in))
      if (in.op == OP_FIELD) out.push_back(in.u32);
    return out;
  }
  CKmComposite model;
};

TEST_F(ModelTest, FieldNumbersArePositions) {
  FieldDef* a = Field("A");
  FieldDef* b = Field("B");
  FieldDef* c = Field("C");
  // A field added with flags 0 gets head flags of 0x80.
  EXPECT_EQ(a->head.flags, 0x80u);
  EXPECT_EQ(model.fieldCount, 3u);
  EXPECT_EQ(model.GetFieldAt(2), c);
  // One past the last position gives null rather than failing.
  EXPECT_EQ(model.GetFieldAt(3), nullptr);
  EXPECT_EQ(model.GetFieldIndex(b), 1u);
  EXPECT_EQ(model.GetFieldIndex(nullptr), kNoField);
  // A FieldDef that is not in the list has no index, and deleting it returns false and leaves the
  // count alone.
  FieldDef stranger;
  EXPECT_EQ(model.GetFieldIndex(&stranger), kNoField);
  EXPECT_FALSE(model.DeleteField(&stranger, 0));  // nothing removed
  EXPECT_EQ(model.fieldCount, 3u);

  // Positions are read through the built index until a deletion makes it stale.
  ASSERT_TRUE(model.BuildFieldIndex());
  EXPECT_EQ(model.GetFieldAt(1), b);
  model.DeleteField(a, 0);  // the head moves
  EXPECT_EQ(model.fieldList, b);
  EXPECT_EQ(model.GetFieldAt(0), b);  // the stale index was dropped
  model.DeleteField(c, 0);  // the last one: its predecessor ends the list
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(model.fieldCount, 1u);
}

TEST_F(ModelTest, DeletingRenumbersEveryReference) {
  // Slot 0 is the master table and slot 1 the lookup. The fields are K0=0, GONE=1, K1=2, AL=3,
  // CALC=4 and USES=5.
  model.AddTableSlot("MASTER", "M", 0, 0, nullptr);
  model.AddTableSlot("LOOKUP", "L", 255, 0, nullptr);
  Field("K0", kFieldNumeric, 0);
  FieldDef* gone = Field("GONE", kFieldNumeric, 0);
  Field("K1", kFieldNumeric, 1);
  FieldDef* alias = Field("AL", kFieldAlias);
  // The alias refers to K1, field 2, so deleting field 1 must move it to 1.
  alias->refField = 2;
  FieldDef* calc = Field("CALC", kFieldCalculation | kFieldNumeric, 254);
  calc->code = CodeFor({0, 2}, &calc->codeLength);
  FieldDef* uses = Field("USES", kFieldCalculation | kFieldNumeric, 254);
  uses->code = CodeFor({1}, &uses->codeLength);
  const uint32_t pairs[] = {0, 2, kNoField};
  // Links slot 1 by the pair (0, 2), which is field K0 to field K1.
  ASSERT_EQ(model.SetRelation(1, 0, 0x20, pairs), 0);
  uint32_t removed = kNoField;
  // The hook is a lambda without captures, so it reaches the local `removed` through this static
  // pointer.
  static uint32_t* seen;
  seen = &removed;
  model.fieldRemovedHook = [](CKmComposite*, uint32_t n) { *seen = n; };

  // Removing field 1 reports 1 to the hook, turns the link pair (0, 2) into (0, 1), turns the
  // alias 2 into 1 and turns CALC's code {0, 2} into {0, 1}.
  ASSERT_TRUE(model.DeleteField(gone, 0));
  EXPECT_EQ(removed, 1u);
  EXPECT_EQ(model.tableSlots[1]->link.pairs[0][0], 0u);
  EXPECT_EQ(model.tableSlots[1]->link.pairs[0][1], 1u);
  EXPECT_EQ(alias->refField, 1u);
  EXPECT_EQ(FieldsIn(calc), (std::vector<uint32_t>{0, 1}));
  // Code that used the deleted field means nothing now and is dropped.
  EXPECT_EQ(uses->code, nullptr);

  // Option 2 keeps link numbers, option 4 other fields' references.
  FieldDef* k0 = model.GetFieldAt(0);
  // K0 is field 0, so every later number would drop by one. With options 2|4 the link pair and the
  // alias still read 1.
  model.DeleteField(k0, 2 | 4);
  EXPECT_EQ(model.tableSlots[1]->link.pairs[0][1], 1u);
  EXPECT_EQ(alias->refField, 1u);
}

TEST_F(ModelTest, RelationsFillLinkBlocksAndOrderTables) {
  // Slots 0 to 3 are M, A, B and C. Fields 0 to 5 are in M, and 6, 7 and 8 are in A, B and C.
  ASSERT_EQ(model.AddTableSlot("M", "M", 0, 0, nullptr), 0u);
  ASSERT_EQ(model.AddTableSlot("A", "A", 255, 0, nullptr), 1u);
  ASSERT_EQ(model.AddTableSlot("B", "B", 255, 0, nullptr), 2u);
  ASSERT_EQ(model.AddTableSlot("C", "C", 255, 0, nullptr), 3u);
  for (int i = 0; i < 6; ++i) Field("M", kFieldNumeric, 0);  // 0-5
  Field("A1", kFieldNumeric, 1);                               // 6
  Field("B1", kFieldNumeric, 2);                               // 7
  Field("C1", kFieldNumeric, 3);                               // 8

  // Six pairs: the inline block and one heap block holding the sixth.
  const uint32_t six[] = {0, 6, 1, 6, 2, 6, 3, 6, 4, 6, 5, 6, kNoField};
  // The inline block holds five pairs, as the fresh slot's pairs[4] shows, so the sixth pair (5,
  // 6) spills into one heap block that kNoField ends.
  ASSERT_EQ(model.SetRelation(1, 1, 0x40, six), 0);
  TableSlot* a = model.tableSlots[1];
  ASSERT_NE(a->link.next, nullptr);
  EXPECT_EQ(a->link.next->pairs[0][0], 5u);
  EXPECT_EQ(a->link.next->pairs[1][0], kNoField);
  EXPECT_EQ(a->link.next->next, nullptr);
  EXPECT_EQ(a->relationBits, 0x10 | 0x40 | 4);
  // Field 0 is used by one join pair here, so its join count is 1 and its kFieldJoin flag is set.
  EXPECT_EQ(model.GetFieldAt(0)->joinUses, 1);
  EXPECT_TRUE(model.GetFieldAt(0)->flags & kFieldJoin);
  EXPECT_EQ(a->order, 1);

  // C links through B, B through C: a cycle stays unordered.
  const uint32_t viaB[] = {7, 8, kNoField};
  model.SetRelation(3, 0, 0, viaB);
  EXPECT_EQ(model.tableSlots[3]->order, 1);  // B has no relation: order 0
  const uint32_t viaC[] = {8, 7, kNoField};
  model.SetRelation(2, 0, 0, viaC);
  // Once B links through C and C through B, neither can be placed, so both get 255.
  EXPECT_EQ(model.tableSlots[2]->order, 255);
  EXPECT_EQ(model.tableSlots[3]->order, 255);
  // C now links through A: B, waiting for C, is ordered after it.
  const uint32_t viaA[] = {6, 8, kNoField};
  // C now waits only on A, which has order 1, so C gets 2. B waits on C, so it gets 3.
  model.SetRelation(3, 0, 0, viaA);
  EXPECT_EQ(model.tableSlots[3]->order, 2);
  EXPECT_EQ(model.tableSlots[2]->order, 3);
  uint8_t map[100];
  // The map lists slot numbers by ascending order and ends with 255. Here it is A (order 1), C
  // (order 2), B (order 3), then 255.
  model.GetTableOrder(map);
  EXPECT_EQ(map[0], 1);
  EXPECT_EQ(map[1], 3);
  EXPECT_EQ(map[2], 2);
  EXPECT_EQ(map[3], 255);

  // Setting a shorter relation frees the extra block (the sanitizer sees leaks).
  const uint32_t one[] = {0, 6, kNoField};
  // One pair fits inline, so the heap block that held the sixth pair is released and the chain
  // ends.
  model.SetRelation(1, 0, 0, one);
  EXPECT_EQ(a->link.next, nullptr);
}

TEST_F(ModelTest, TableSlotsRunOut) {
  // Slots come out in order 0 to 99. The 101st request gets kNoField, and slot 100 stays null
  // after the last real slot.
  for (uint32_t s = 0; s < 100; ++s) ASSERT_EQ(model.AddTableSlot("T", "T", 0, 0, nullptr), s);
  EXPECT_EQ(model.AddTableSlot("T", "T", 0, 0, nullptr), kNoField);
  EXPECT_EQ(model.tableCount, 100u);
  EXPECT_EQ(model.tableSlots[100], nullptr);
  model.FreeTableSlot(42);
  // A freed slot number is the next one handed out. Its alias keeps only the first 8 characters.
  EXPECT_EQ(model.AddTableSlot("X", "XALIAS_TOO_LONG", 0, 0, nullptr), 42u);
  EXPECT_STREQ(model.tableSlots[42]->alias, "XALIAS_T");  // 8 characters kept
  // A new slot starts with no field number, and every inline pair is set to kNoField.
  EXPECT_EQ(model.tableSlots[42]->fieldNumber, kNoField);
  EXPECT_EQ(model.tableSlots[42]->link.pairs[4][1], kNoField);
}

TEST_F(ModelTest, StorageWidths) {
  // A text's bytes: its characters, 4 bytes each in UTF-8, and the NUL.
  FieldDef* text = Field("T", 0, 0);
  // Text width is characters times 4 plus the NUL. For 30 characters that is 30*4+1 = 121.
  text->width = 30;
  EXPECT_EQ(model.GetFieldWidth(text), 121u);
  EXPECT_EQ(model.GetFieldTextLength(text), 30u);
  text->width = 1000;
  // 1000 characters are capped at 254, so the width is 254*4+1 = 1017.
  EXPECT_EQ(model.GetFieldWidth(text), 1017u);  // never above the default's 254 characters
  EXPECT_EQ(model.GetFieldTextLength(text), 254u);
  FieldDef* calc = Field("C", kFieldCalculation, 254);
  EXPECT_EQ(model.GetFieldWidth(calc), 1017u);  // declared 0: the default width
  SetDeclaredLength(calc, 300);
  EXPECT_EQ(model.GetFieldWidth(calc), 1017u);
  SetDeclaredLength(calc, 12);
  // A declared length of 12 gives 12*4+1 = 49. The earlier 300 was over the cap and gave 1017.
  EXPECT_EQ(model.GetFieldWidth(calc), 49u);
  EXPECT_EQ(model.GetFieldTextLength(calc), 12u);
  EXPECT_EQ(model.GetFieldWidth(Field("N", kFieldNumeric)), 8u);
  EXPECT_EQ(model.GetFieldWidth(Field("L", kFieldLogical | kFieldNumeric)), 2u);
  EXPECT_EQ(model.GetFieldWidth(Field("D", kFieldDateTime)), 12u);
  EXPECT_EQ(model.GetFieldWidth(Field("M", kFieldMemo)), 255u);
  FieldDef* alias = Field("A", kFieldAlias);
  alias->refField = 0;
  // The alias takes the width of field 0, the 1000-character text, so it is capped at 1017.
  EXPECT_EQ(model.GetFieldWidth(alias), 1017u);
  alias->refField = model.GetFieldIndex(alias);  // an alias of itself ends the walk
  // The walk stops on a field that refers to itself, which still yields a nonzero width.
  EXPECT_GE(model.GetFieldWidth(alias), 1u);
  FieldDef* filter = Field("F", 0);
  filter->flags2 |= kField2FilterText;
  EXPECT_EQ(model.GetFieldWidth(filter), std::strlen("Include all records") + 1);
  FieldDef* dbl = Field("W", kFieldNumeric | kFieldDoubleWidth);
  // The storage size, not the field width, is what doubles for kFieldDoubleWidth: 16 bytes against
  // a numeric's 8.
  EXPECT_EQ(model.GetFieldStorageSize(dbl), 16u);

  char name[300];
  model.AddTableSlot("CUSTOMER", "CUST", 0, 0, nullptr);
  // Field T is in table 0, so its name is qualified with that slot's alias. The calculation in
  // table 254 keeps its bare name.
  model.FormatQualifiedFieldName(text, name, sizeof name);
  EXPECT_STREQ(name, "CUST.T");
  model.FormatQualifiedFieldName(calc, name, sizeof name);
  EXPECT_STREQ(name, "C");
  char base[64];
  // The path is dropped and the base name upper-cased. An empty input gives an empty result.
  MakeUpperBaseName("c:\\data\\orders.dbf", base, sizeof base);
  EXPECT_STREQ(base, "ORDERS.DBF");
  MakeUpperBaseName("", base, sizeof base);
  EXPECT_STREQ(base, "");
}

TEST_F(ModelTest, ItemsKeepVerticalOrder) {
  // Item c is a text and sorts by its baseline, bottom 8 minus descent 2, which is 6. That puts it
  // ahead of the boxes at top 10, while the picture at 50 ends the list.
  model.layoutWidthWord = 1000;
  ReportItemHead a, b, c, d;
  a.top = 10, a.left = 5, a.flags = kItemKindBox;
  b.top = 10, b.left = 5, b.flags = kItemKindBox;  // equal position: after a
  c.bottom = 8, c.descent = 2, c.left = 0;          // a text: baseline 6
  d.top = 50, d.flags = kItemKindPicture;
  for (ReportItemHead* it : {&a, &b, &c, &d}) model.InsertItemByPosition(it);
  EXPECT_EQ(model.itemListHead, &c);
  EXPECT_EQ(c.nextInOrder, &a);
  EXPECT_EQ(a.nextInOrder, &b);
  EXPECT_EQ(model.itemListTail, &d);
  d.top = 0;  // moved above everything
  // After d's top becomes 0, the check moves it to the head, and b becomes the tail.
  model.CheckItemPosition(&d);
  EXPECT_EQ(model.itemListHead, &d);
  EXPECT_EQ(d.nextInOrder, &c);
  EXPECT_EQ(model.itemListTail, &b);
  model.UnlinkItem(&b);
  EXPECT_EQ(model.itemListTail, &a);
  a.prevInOrder = nullptr;  // damaged back links are rebuilt from the head
  // The back links are rebuilt by walking forward from the head, so a's lost link comes back as c.
  model.RelinkItemBackPointers();
  EXPECT_EQ(a.prevInOrder, &c);
}

TEST(EngineErrorsTest, EveryCodeHasItsText) {
  CKmComposite model(nullptr);
  EXPECT_STREQ(model.GetEngineErrorText(1), "Internal file setup error");
  EXPECT_STREQ(model.GetEngineErrorText(3073), "Look-up failure");
  EXPECT_STREQ(model.GetEngineErrorText(3121), "Insufficient memory");
  EXPECT_STREQ(model.GetEngineErrorText(3094), "Insufficient file handles");
  // These codes have no text at all. Other unknown codes fall back to the shared "Cannot read
  // database" text.
  for (int32_t silent : {3074, 3075, 3097, 3112, 3188}) EXPECT_EQ(model.GetEngineErrorText(silent), nullptr);
  for (int32_t other : {3099, 3150, 4000, 42}) {
    EXPECT_STREQ(model.GetEngineErrorText(other), "Cannot read  database") << other;
  }
  EXPECT_EQ(std::string(model.GetEngineErrorText(3198)), model.GetEngineErrorText(3199));
  // The current match length limit is put into the text of 3114.
  model.maxMatchLength = 12;
  EXPECT_STREQ(model.GetEngineErrorText(3114), "Match length must be between 1 and 12");
  FieldDef f;
  std::strcpy(f.name, "CUSTNO");
  // Code 3126 names the field stored in errorField, and code 3240 uses errorName.
  model.errorField = &f;
  EXPECT_STREQ(model.GetEngineErrorText(3126), "Cannot delete join field 'CUSTNO'");
  std::strcpy(model.errorName, "TOTAL");
  EXPECT_STREQ(model.GetEngineErrorText(3240), "Duplicate result table field name: 'TOTAL'");
  // Every listed code between 3073 and 3241 gives a text or is silent.
  int withText = 0;
  // Every code whose string id is neither 0 nor the fallback id must give a non-empty text. There
  // are 62 such codes in this range.
  for (int32_t code = 3073; code <= 3241; ++code) {
    const uint32_t id = EngineErrorStringId(code);
    if (id != 0 && id != kEngineFallbackTextId) {
      ASSERT_NE(model.GetEngineErrorText(code), nullptr);
      EXPECT_STRNE(model.GetEngineErrorText(code), "") << code;
      ++withText;
    }
  }
  EXPECT_EQ(withText, 62);
}

TEST(EngineErrorsTest, ShowingAndReporting) {
  CKmComposite model(nullptr);
  static std::vector<std::string> shown;
  shown.clear();
  // The display callback is a lambda without captures, so it writes to a static vector that is
  // cleared first.
  SetEngineErrorDisplay([](void*, const char* text) {
    shown.push_back(text);
    return 1;
  });
  // 3091 returns its text without calling the display, 3075 has no text, and only 3170 reaches the
  // callback.
  EXPECT_NE(model.ShowEngineError(3091), nullptr);  // has a text, never shown
  EXPECT_EQ(model.ShowEngineError(3075), nullptr);
  EXPECT_NE(model.ShowEngineErrorFor(reinterpret_cast<void*>(1), 3170), nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"Cannot open text file (file may be in use)"});
  SetEngineErrorDisplay(nullptr);
  // 3091 and 3106 are not reportable, and neither is 3170, even though 3170 was shown above.
  // Insufficient memory, 3121, is reportable.
  for (int32_t quiet : {3091, 3106, 3170}) EXPECT_FALSE(CKmComposite::IsReportableError(quiet));
  EXPECT_TRUE(CKmComposite::IsReportableError(3121));
}

}  // namespace

namespace {

TEST_F(ModelTest, AliasesFollowTheirField) {
  FieldDef* a = Field("AMOUNT", kFieldNumeric | kFieldNeeded, 0);
  a->flags2 = 0x800;
  uint8_t value[8] = {};
  a->value = value;
  // The alias takes the source flags masked by 0x32fcc plus kFieldAlias. It also points at the
  // same value buffer and stays in the source's table.
  FieldDef* al = model.AddFieldAlias(a);
  ASSERT_NE(al, nullptr);
  EXPECT_EQ(al->flags, (a->flags & 0x32fccu) | kFieldAlias);
  EXPECT_EQ(al->refField, 0u);
  EXPECT_EQ(al->value, value);
  EXPECT_EQ(al->table, 0);
  std::strcpy(a->name, "TOTAL");
  FieldDef* al2 = model.AddFieldAlias(al);  // an alias of the alias
  // Names are copied from the field each alias refers to, so the alias of the alias also becomes
  // TOTAL.
  model.SyncAliasNames();
  EXPECT_STREQ(al->name, "TOTAL");
  EXPECT_STREQ(al2->name, "TOTAL");
  // These pointers point at the local array and are cleared before the fixture deletes the fields.
  a->value = nullptr;
  al->value = al2->value = nullptr;
  FieldDef stranger;
  // A FieldDef outside the list cannot get an alias.
  EXPECT_EQ(model.AddFieldAlias(&stranger), nullptr);
}

TEST_F(ModelTest, CompileFieldMakesACalculation) {
  FieldDef* c = CompileField(&model, "C", "1 + 2 * 3", false, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->flags & kFieldCalculation);
  EXPECT_EQ(FieldKind(c), kFieldNumeric);
  EXPECT_STREQ(c->exprText, "1 + 2 * 3");
  ASSERT_NE(c->code, nullptr);
  uint8_t result[16] = {};
  uint32_t flags = 0;
  // Multiplication binds first, so 1 + 2*3 gives 7. It comes back as a double in the first 8 bytes
  // of the result.
  EXPECT_EQ(EvaluateCompiledExpression(&model, c->code, result, 0, &flags, nullptr), 0);
  double v;
  std::memcpy(&v, result, 8);
  EXPECT_EQ(v, 7.0);
  const uint32_t count = model.fieldCount;
  // A text that fails to compile, with no list given, returns null, and the field that was started
  // is deleted.
  EXPECT_EQ(CompileField(&model, "BAD", "1 +", false, nullptr), nullptr);
  EXPECT_EQ(model.fieldCount, count);  // the half-made field is gone
  // With a field list passed, the bad text still yields a field that has no code and flags 0x88.
  FieldDef* kept = CompileField(&model, "KEPT", "1 +", true, model.fieldList);
  ASSERT_NE(kept, nullptr);  // with another list a bad text still yields a field
  EXPECT_EQ(kept->code, nullptr);
  EXPECT_EQ(kept->flags, 0x88u);
}

}  // namespace

namespace {

TEST_F(ModelTest, SwappingARecordMovesEveryReference) {
  model.AddTableSlot("M", "M", 0, 0, nullptr);
  model.AddTableSlot("L", "L", 255, 0, nullptr);
  // KEY is field 0, L1 is 1 and the new KEY is 2. CALC refers to field 0 and uses 0 and 1 in its
  // code.
  FieldDef* oldKey = Field("KEY", kFieldNumeric | kFieldJoin, 0);  // 0
  FieldDef* other = Field("L1", kFieldNumeric, 1);                 // 1
  FieldDef* newKey = Field("KEY", kFieldNumeric, 1);               // 2
  FieldDef* calc = Field("C", kFieldCalculation | kFieldNumeric, 254);
  calc->code = CodeFor({0, 1}, &calc->codeLength);
  calc->refField = 0;
  oldKey->head.left = 123;
  oldKey->joinUses = 2;
  const uint32_t pairs[] = {0, 1, kNoField};
  model.SetRelation(1, 0, 0, pairs);
  model.errorField = oldKey;
  // After the swap, field number 0 becomes 2 in the link pair, in refField and in the code.
  // Position, join count, join flag and errorField all move to the new record.
  model.SwapFieldRecords(oldKey, newKey);
  EXPECT_EQ(model.tableSlots[1]->link.pairs[0][0], 2u);
  EXPECT_EQ(calc->refField, 2u);
  EXPECT_EQ(FieldsIn(calc), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(newKey->head.left, 123);
  EXPECT_EQ(newKey->joinUses, oldKey->joinUses);
  EXPECT_TRUE(newKey->flags & kFieldJoin);
  EXPECT_EQ(model.errorField, newKey);
  (void)other;
}

TEST_F(ModelTest, MemoHeadersAndDateKinds) {
  // Two memo buffers: the copy keeps the target's read block and double size.
  std::vector<uint8_t> a(kMemoBufferSize, 0), b(kMemoBufferSize, 0);
  // Each value pointer sits just past a header that is filled with 0x11 for a and 0x22 for b, so
  // each copied byte shows where it came from.
  uint8_t* va = a.data() + kValueHeaderSize;
  uint8_t* vb = b.data() + kValueHeaderSize;
  std::memset(a.data(), 0x11, kValueHeaderSize);
  std::memset(b.data(), 0x22, kValueHeaderSize);
  // The target is vb. It takes a's insert field and first position but keeps its own read block
  // and double size.
  CKmComposite::CopyValueHeader(vb, va);
  EXPECT_EQ(b[value_header::kInsertField], 0x11);
  EXPECT_EQ(b[value_header::kFirstPosition], 0x11);
  EXPECT_EQ(b[value_header::kReadBlock], 0x22);
  EXPECT_EQ(b[value_header::kDoubleSize + 3], 0x22);
  uint8_t* block = reinterpret_cast<uint8_t*>(0x1234);
  // The fake pointer stored at the read block offset is only compared, never followed.
  std::memcpy(a.data() + value_header::kReadBlock, &block, sizeof block);
  EXPECT_EQ(CKmComposite::GetValueHeader(va), block);

  FieldDef* memo = Field("M", kFieldMemo);
  memo->value = va;
  memo->previous = vb;
  uint32_t first = 77;
  std::memcpy(b.data() + value_header::kFirstPosition, &first, 4);
  // The previous buffer's first position, 77, becomes its saved position, and the current buffer's
  // insert field is set to zero.
  model.ResetMemoBuffers();
  uint32_t saved, insert;
  std::memcpy(&saved, b.data() + value_header::kSavedPosition, 4);
  std::memcpy(&insert, a.data() + value_header::kInsertField, 4);
  EXPECT_EQ(saved, 77u);
  EXPECT_EQ(insert, 0u);
  memo->value = memo->previous = nullptr;

  FieldDef* dt = Field("DT", kFieldDateTime | kFieldNeeded);
  // Only the date-time kind is narrowed to date. The kFieldNeeded flag stays set.
  model.NormalizeDateKind(dt);
  EXPECT_EQ(FieldKind(dt), kFieldDate);
  EXPECT_TRUE(dt->flags & kFieldNeeded);
  FieldDef* tm = Field("T", kFieldTime);
  model.NormalizeDateKind(tm);  // only the date-time kind changes
  EXPECT_EQ(FieldKind(tm), kFieldTime);
}

}  // namespace

namespace {
// The report's filter is condition code: deleting a field moves the later
// field numbers in it down, and a test on the deleted field stays in the
// filter with no field, so the run is stopped until the filter is edited
// rather than printing every record.
TEST_F(ModelTest, DeletingAFieldRenumbersOrMarksTheReportFilterFieldless) {
  FieldDef* a = Field("A");
  FieldDef* b = Field("B");
  Field("C");
  // The filter built here is "field > 3", followed by the end mark and the end code. The buffer is
  // sized from those pieces, and any earlier filter block is freed before the new copy is stored.
  auto setFilter = [&](uint32_t field) {
    uint8_t code[kCondFieldSize + 1 + kCondNumberSize + 2];
    size_t n = PutConditionField(code, field);
    code[n++] = kCondGreater;
    n += PutConditionNumber(code + n, 3);
    code[n++] = kCondEndMark;
    code[n++] = kCondEnd;
    HeapFreeBlock(model.conditionCode);
    model.conditionCode = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(n)));
    std::memcpy(model.conditionCode, code, n);
    model.conditionLength = static_cast<uint16_t>(n);
  };
  setFilter(2);
  // The filter tests C, field 2. Deleting B, field 1, moves it down to 1.
  ASSERT_TRUE(model.DeleteField(b, 0));
  ASSERT_NE(model.conditionCode, nullptr);
  EXPECT_EQ(ConditionFieldNumber(model.conditionCode), 1u);
  setFilter(0);
  // The filter now tests A itself, so deleting A leaves the test in place with kNoField as its
  // field.
  ASSERT_TRUE(model.DeleteField(a, 0));
  ASSERT_NE(model.conditionCode, nullptr);
  EXPECT_EQ(ConditionFieldNumber(model.conditionCode), kNoField);
  EXPECT_TRUE(ConditionReferencesField(model.conditionCode, model.conditionLength, kNoField));
}
}  // namespace
