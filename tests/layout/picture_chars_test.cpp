#include "layout/picture_chars.h"

#include "core/fields.h"
#include "expr/value_format.h"
#include "layout/fonts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void AddFace(DocFonts& f, const char* face, BYTE charset) {
  FontEntry e;
  std::strncpy(e.logFont.lfFaceName, face, sizeof e.logFont.lfFaceName - 1);
  e.logFont.lfCharSet = charset;
  f.table.push_back(e);
}

}  // namespace

// The box drawing face and OEM fonts keep their texts in the OEM set, where
// the fill and the guillemets sit elsewhere; an index outside the table is
// an ANSI font.
TEST(PictureChars, FillAndGuillemetsFollowTheFieldsFont) {
  DocFonts fonts;
  AddFace(fonts, "Arial", ANSI_CHARSET);
  AddFace(fonts, "Terminal", OEM_CHARSET);
  AddFace(fonts, "duridev-er", ANSI_CHARSET);
  // The codes are the code pages' (171, 187; OEM 174, 175; OEM 250, the
  // middle dot): as characters, the same in every face.
  EXPECT_EQ(GetGuillemetChar(&fonts, 0, true), 0xABu);
  EXPECT_EQ(GetGuillemetChar(&fonts, 0, false), 0xBBu);
  EXPECT_EQ(GetGuillemetChar(&fonts, 1, true), 0xABu);
  EXPECT_EQ(GetGuillemetChar(&fonts, 2, false), 0xBBu);
  EXPECT_EQ(GetGuillemetChar(&fonts, 7, true), 0xABu);
  EXPECT_EQ(GetGuillemetChar(nullptr, 1, false), 0xBBu);
  EXPECT_EQ(GetPictureFillChar(&fonts, 2, '.'), 0xB7u);
  EXPECT_EQ(GetPictureFillChar(&fonts, 1, 183), 183u);
  EXPECT_EQ(GetPictureFillChar(&fonts, -1, 183), 183u);

  // A text field's picture starts with the guillemet of its own font.
  FormatSettings fmt;
  fmt.fonts = &fonts;
  fmt.guillemet = GuillemetOfFontTable;
  FieldDef f;
  f.displayWidth = 5;
  f.formatCode = 0x300;  // the left guillemet mark
  f.head.fontIndex = 1;
  char picture[300] = {};
  ASSERT_EQ(BuildFieldPicture(fmt, &f, picture, nullptr), 6);  // bytes: the guillemet takes two
  EXPECT_STREQ(picture, "«xxxx");
  f.head.fontIndex = 0;
  BuildFieldPicture(fmt, &f, picture, nullptr);
  EXPECT_STREQ(picture, "«xxxx");
}
