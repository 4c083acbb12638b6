// Reading back a page's content stream as our own PDF file writer writes it
// (text in the standard fonts and embedded faces, solid lines and fills),
// for the pages of a
// document that already went to the file when a later page must go through
// the painter after all.
#pragma once

#include <cstddef>

class PageRecord;
class PdfEmbeddedFonts;

// Adds the steps of the content to page, in decipoints from the paper's
// top-left corner as they were recorded. False when the content is not what
// the writer writes. embedded: the faces the writer embeds (their glyphs
// are read back as the characters they were written for).
bool ReadPdfPageContent(const char* content, size_t size, PageRecord* page,
                        const PdfEmbeddedFonts* embedded = nullptr);
