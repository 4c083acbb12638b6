/*
 * Parses one page's content stream token by token and replays it onto a PageRecord as text, lines
 * and rectangle fills. Run skips whitespace and sorts each token: numbers pile up as operands (or
 * as dash entries inside brackets), names and strings are remembered, and any other word is an
 * operator that uses the latest operands and then clears them. Operators update the drawing state
 * held in the Reader's fields (font, colours, text position, width, cap, dashes, line ends,
 * rectangle), and only Tj, S and f add steps to the page. A token or operator outside this set
 * makes the whole read return false.
 */
#include "platform/printer/pdf_content_reader.h"

#include "platform/printer/appender.h"
#include "platform/printer/page_record.h"
#include "platform/printer/pdf_embedded_fonts.h"
#include "platform/win/codepage_text.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kFamilies[3] = {"Liberation Sans", "Liberation Serif", "Liberation Mono"};

// Each component is clamped to 0..1 and scaled to 0..255 with rounding, so 0.5 gives 127.5 and
// then 128.
QColor ColourOf(const double* v) {
  auto c = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
  return QColor(c(v[0]), c(v[1]), c(v[2]));
}

class Reader {
 public:
  Reader(const char* p, size_t n, PageRecord* page, const PdfEmbeddedFonts* embedded)
      : p_(p), end_(p + n), page_(page), embedded_(embedded) {}

  bool Run() {
    // The comma runs Skip before every test, so each token starts on a non-space character.
    while (Skip(), p_ < end_) {
      const char c = *p_;
      if (c == '(') {
        if (!String()) return false;
      } else if (c == '<') {
        if (!Glyphs()) return false;
      } else if (c == '/') {
        // The name runs to the next whitespace and stays in name_ until a later name replaces it;
        // Tf reads it.
        const char* s = ++p_;
        while (p_ < end_ && !Space(*p_)) ++p_;
        name_.assign(s, p_);
      } else if (c == '[') {
        ++p_;
        // A new array replaces the previous dash pattern; numbers inside brackets never reach
        // numbers_, so they are not operands.
        dash_.clear();
        inArray_ = true;
      } else if (c == ']') {
        ++p_;
        inArray_ = false;
      } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
        char* after = nullptr;
        const double v = std::strtod(p_, &after);
        // A lone '-' or '.' that strtod cannot read ends the read.
        if (after == p_) return false;
        p_ = after;
        if (inArray_) dash_.push_back(v);
        else numbers_.push_back(v);
      } else {
        const char* s = p_;
        while (p_ < end_ && !Space(*p_) && *p_ != '(' && *p_ != '<' && *p_ != '[' && *p_ != '/') ++p_;
        if (!Operator(std::string(s, p_))) return false;
        // Operands are cleared after every operator, so each operator sees only the numbers
        // written since the previous one.
        numbers_.clear();
      }
    }
    return true;
  }

 private:
  static bool Space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  void Skip() {
    while (p_ < end_ && Space(*p_)) ++p_;
  }
  // Has(n) must hold before Last(n) is used; Last points at the n most recent operands in order,
  // so for "1 2 3 rg" Last(3) points at 1.
  bool Has(size_t n) const { return numbers_.size() >= n; }
  const double* Last(size_t n) const { return numbers_.data() + numbers_.size() - n; }

  bool String() {
    text_.clear();
    hex_ = false;
    for (++p_; p_ < end_ && *p_ != ')'; ++p_) {
      if (*p_ == '\\' && p_ + 1 < end_) ++p_;
      text_.push_back(*p_);
    }
    if (p_ >= end_) return false;
    ++p_;
    return true;
  }

  // A string of glyph numbers, four hex digits each, read as the
  // characters they were written for.
  bool Glyphs() {
    glyphs_.clear();
    text_.clear();
    hex_ = true;
    const char* s = ++p_;
    while (p_ < end_ && *p_ != '>') ++p_;
    // Digits must come in whole groups of four, uppercase only; <0041002A> gives glyphs 0x0041 and
    // 0x002A.
    if (p_ >= end_ || (p_ - s) % 4 != 0) return false;
    for (const char* g = s; g < p_; g += 4) {
      unsigned v = 0;
      for (int k = 0; k < 4; ++k) {
        const char c = g[k];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
      }
      glyphs_.push_back(static_cast<uint16_t>(v));
    }
    ++p_;
    return true;
  }

  // standard (0..11, checked by Tf) picks the family by standard / 4, bold by bit 0 and italic by
  // bit 1, so 7 is bold italic Liberation Serif. Whole sizes become pixel sizes; fractional ones
  // are divided by ten into points. The std::map keeps each QFont in place, so returned pointers
  // stay valid as more are added.
  const QFont* Font(int standard, double size) {
    auto key = std::make_pair(standard, size);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return &it->second;
    QFont f(QString::fromLatin1(kFamilies[standard / 4]));
    if (size == std::floor(size)) f.setPixelSize(static_cast<int>(size));
    else f.setPointSizeF(size / 10.0);
    f.setBold(standard % 2 == 1);
    f.setItalic(standard % 4 >= 2);
    return &fonts_.emplace(key, f).first->second;
  }

  // The pen of the line: the standard style whose dashes the file holds
  // (in decipoints, where the pen counts in widths), else those dashes.
  QPen PenOf() const {
    QPen pen(QBrush(stroke_), width_, Qt::SolidLine, cap_);
    if (dash_.empty()) return pen;
    // A zero width counts as one so the conversion below stays finite.
    const double unit = width_ > 0 ? width_ : 1;
    for (Qt::PenStyle style : {Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine}) {
      QPen candidate(QBrush(stroke_), width_, style, cap_);
      const QVector<qreal> pattern = candidate.dashPattern();
      bool same = pattern.size() == static_cast<qsizetype>(dash_.size());
      for (qsizetype i = 0; same && i < pattern.size(); ++i)
        same = std::fabs(pattern[i] * unit - dash_[static_cast<size_t>(i)]) < 0.011;
      if (same) return candidate;
    }
    QVector<qreal> pattern;
    // No standard style matched, so each dash is converted to widths: 6 decipoints at width 2
    // becomes 3.
    for (double d : dash_) pattern.push_back(d / unit);
    pen.setDashPattern(pattern);
    return pen;
  }

  bool Operator(const std::string& op) {
    if (op == "Tf") {
      if (!Has(1) || name_.size() < 2) return false;
      // "/G3 12 Tf" selects embedded face 3 at size 12; its QFont is built once per face and size.
      // face_ tells Tj which kind of string to expect.
      if (name_[0] == 'G') {
        face_ = std::atoi(name_.c_str() + 1);
        if (!embedded_ || face_ < 0 || face_ >= embedded_->Count()) return false;
        auto key = std::make_pair(face_, *Last(1));
        auto it = embeddedFonts_.find(key);
        if (it == embeddedFonts_.end()) it = embeddedFonts_.emplace(key, embedded_->FontOf(face_, *Last(1))).first;
        font_ = &it->second;
        return true;
      }
      if (name_[0] != 'F') return false;
      const int standard = std::atoi(name_.c_str() + 1);
      if (standard < 0 || standard >= 12) return false;
      font_ = Font(standard, *Last(1));
      face_ = -1;
    } else if (op == "rg" || op == "RG") {
      // Lowercase rg sets the fill colour used by text and fills, uppercase RG the stroke colour
      // used by lines.
      if (!Has(3)) return false;
      (op == "rg" ? fill_ : stroke_) = ColourOf(Last(3));
    } else if (op == "Tm") {
      if (!Has(2)) return false;
      // Tm sets both the line start at_, which later Td moves count from, and pen_, where text is
      // drawn.
      at_ = pen_ = QPointF(Last(2)[0], Last(2)[1]);
    } else if (op == "Td") {
      // A move in the writer's whole hundredths, upright inside the flipped
      // page; landing on hundredths again gives what Tm would have read.
      if (!Has(2)) return false;
      auto hundredths = [](double v) { return static_cast<double>(RoundHalfAway(v * 100.0)) / 100.0; };
      // The y offset is subtracted: at_ (100, 200) with "10 5 Td" lands at (110, 195).
      at_ = pen_ = QPointF(hundredths(at_.x() + Last(2)[0]), hundredths(at_.y() - Last(2)[1]));
    } else if (op == "Tj") {
      if (!font_) return false;
      QString s;
      if (hex_) {
        // Hex strings go with embedded faces and literal strings with standard fonts; a mismatch
        // with the font in force fails.
        if (face_ < 0) return false;
        for (uint16_t g : glyphs_) {
          const uint32_t cp = embedded_->CharOf(face_, g);
          // Characters above 0xFFFF become a UTF-16 surrogate pair.
          if (cp >= 0x10000) s.append(QChar(QChar::highSurrogate(cp))).append(QChar(QChar::lowSurrogate(cp)));
          else s.append(QChar(static_cast<char16_t>(cp)));
        }
      } else {
        if (face_ >= 0) return false;
        s.reserve(static_cast<qsizetype>(text_.size()));
        for (unsigned char c : text_) s.append(QChar(static_cast<char16_t>(AnsiToUnicode(c))));
      }
      // Only pen_ advances after drawing; at_ stays, so a following Td still counts from where the
      // line started.
      page_->Text(font_, *font_, fill_, pen_, s);
      // A text that follows in another font starts where this one ends.
      pen_.rx() += QFontMetricsF(*font_).horizontalAdvance(s);
    } else if (op == "w") {
      if (!Has(1)) return false;
      width_ = *Last(1);
    } else if (op == "J") {
      if (!Has(1)) return false;
      const int j = static_cast<int>(*Last(1));
      // 1 is round, 2 square, any other value flat.
      cap_ = j == 1 ? Qt::RoundCap : j == 2 ? Qt::SquareCap : Qt::FlatCap;
    } else if (op == "m") {
      if (!Has(2)) return false;
      from_ = QPointF(Last(2)[0], Last(2)[1]);
    } else if (op == "l") {
      if (!Has(2)) return false;
      to_ = QPointF(Last(2)[0], Last(2)[1]);
    } else if (op == "S") {
      // S strokes one segment from the last m point to the last l point with the current pen.
      page_->Line(PenOf(), from_, to_);
    } else if (op == "re") {
      if (!Has(4)) return false;
      rect_ = QRectF(Last(4)[0], Last(4)[1], Last(4)[2], Last(4)[3]);
    } else if (op == "f") {
      // f fills the last re rectangle with the fill colour.
      page_->Fill(rect_, QBrush(fill_));
    } else if (op == "d") {
      // The array read before it is the dash pattern; an empty one is solid.
    } else if (op != "cm" && op != "BT" && op != "ET") {
      // cm, BT and ET change nothing the replay needs; every other unknown operator fails the
      // read.
      return false;
    }
    return true;
  }

  const char* p_;
  const char* end_;
  PageRecord* page_;
  // numbers_ holds operands since the last operator; dash_ the contents of the last bracketed
  // array.
  std::vector<double> numbers_, dash_;
  bool inArray_ = false;
  std::string name_, text_;
  std::vector<uint16_t> glyphs_;
  // Tells whether the last string sits in glyphs_ (hex) or text_ (literal bytes).
  bool hex_ = false;
  std::map<std::pair<int, double>, QFont> fonts_, embeddedFonts_;
  const PdfEmbeddedFonts* embedded_;
  int face_ = -1;  // the embedded face in force, or -1 for a standard font
  // Points into fonts_ or embeddedFonts_, whose nodes do not move, so it stays valid for the
  // Reader's life.
  const QFont* font_ = nullptr;
  QColor fill_ = Qt::black, stroke_ = Qt::black;
  QPointF at_, pen_, from_, to_;
  QRectF rect_;
  double width_ = 1;
  Qt::PenCapStyle cap_ = Qt::FlatCap;
};

}  // namespace

bool ReadPdfPageContent(const char* content, size_t size, PageRecord* page, const PdfEmbeddedFonts* embedded) {
  // Each call uses a fresh Reader, so no font, colour or position carries over from one page to
  // the next.
  return Reader(content, size, page, embedded).Run();
}
