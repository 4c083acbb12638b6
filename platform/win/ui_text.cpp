// Program text (UTF-8) <-> the toolkit's text at the window boundary.
#include "platform/text/utf8_text.h"
#include "platform/win/ui_internal.h"

#include <cstring>

namespace vt_ui {
// A negative length measures the text up to its NUL. Valid UTF-8 converts directly; anything else
// first goes through utf8::Wellformed, so its stray bytes still show.
QString FromProgramText(const char* text, int length) {
  if (text == nullptr) return QString();
  const std::string_view view(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
  if (utf8::IsValid(view)) return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
  const std::string shown = utf8::Wellformed(view);
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

// Passes the string's size, so an embedded NUL and the text after it are kept.
QString FromProgramText(const std::string& text) { return FromProgramText(text.data(), static_cast<int>(text.size())); }

std::string ToProgramText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}
}  // namespace vt_ui
