/*
 * Reads ini text line by line and passes each name and value to the handler with the latest
 * section header. A line that is malformed or refused by the handler does not stop the reading;
 * the number of the first such line is returned at the end.
 */
#include "app/IniLineWindows.h"

#include <string>
#include <string_view>

namespace gh {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Where an inline comment starts: a ';' after a blank. npos for none.
std::size_t InlineComment(std::string_view text) {
  // Starts at 1 because the ';' needs a blank before it: "a;b" stays whole.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ';' && kBlanks.find(text[i - 1]) != std::string_view::npos) {
      return i;
    }
  }
  return std::string_view::npos;
}

} // namespace

int ini_parse_string(const char* text, IniHandler handler, void* user) {
  std::string_view rest(text);
  std::string section;
  int number = 0;
  int firstError = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    ++number;
    // A UTF-8 byte order mark would otherwise become part of the first name or hide a '['.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
      line.remove_prefix(3);
    }
    line = Trimmed(line);
    bool taken = true;
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      taken = close != std::string_view::npos;
      if (taken) {
        section = std::string(line.substr(1, close - 1));
      }
    } else {
      const std::size_t comment = InlineComment(line);
      // Only the part before the comment is searched, so "name ;x=1" has no separator and is not
      // taken.
      const std::size_t equals = line.substr(0, comment).find_first_of("=:");
      taken = equals != std::string_view::npos;
      if (taken) {
        const std::string name(Trimmed(line.substr(0, equals)));
        std::string_view value = line.substr(equals + 1);
        // The comment is cut before trimming: in "name = ; note" the blank before the ';' is still
        // there to mark it, and the value is empty.
        value = Trimmed(value.substr(0, InlineComment(value)));
        taken = handler(user, section.c_str(), name.c_str(), std::string(value).c_str()) != 0;
      }
    }
    if (!taken && firstError == 0) {
      firstError = number;
    }
  }
  return firstError;
}

} // namespace gh
