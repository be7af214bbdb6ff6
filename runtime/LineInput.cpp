// The line input: a line typed and edited at the prompt, its value taken, "Redo from start".
// SPDX-License-Identifier: MIT
#include "runtime/LineInput.h"

#include <cstdint>

#include "host/PcKeys.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "platform/PollUse.h"
#include "platform/ProgramExit.h"
#include "platform/Vga.h"
#include "runtime/Console.h"
#include "runtime/FatalReport.h"

namespace gh {
namespace {

constexpr std::size_t kMaxLength = 255;
constexpr std::uint8_t kCursorGlyph = '_';

// The line being edited, shown from where the prompt ended, wrapping at the row's end.
class LineEditor {
public:
  explicit LineEditor(Console& console)
      : console_(console), startRow_(console.cursorRow()), startColumn_(console.cursorColumn()),
        colour_(console.colour()) {
    // A prompt that filled its row leaves the text to start on the next one.
    if (startColumn_ > console_.columns()) {
      console_.LineEnd();
      startRow_ = console_.cursorRow();
      startColumn_ = 1;
    }
  }

  const std::string& text() const { return text_; }

  void Insert(std::uint8_t character) {
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(cursor_),
                 static_cast<char>(character));
    ++cursor_;
    Redraw(text_.size() - 1);
  }
  void Backspace() {
    if (cursor_ == 0) {
      return;
    }
    --cursor_;
    Delete();
  }
  void Delete() {
    if (cursor_ >= text_.size()) {
      return;
    }
    text_.erase(cursor_, 1);
    Redraw(text_.size() + 1);
  }
  void MoveTo(std::size_t position) {
    cursor_ = std::min(position, text_.size());
    Redraw(text_.size());
  }
  std::size_t cursor() const { return cursor_; }

  // Leaves the cursor after the text and ends the line there.
  void Finish() {
    HideCursor();
    console_.Locate(startRow_, startColumn_);
    console_.PrintText(text_, true);
  }
  // Puts the console cursor just after the typed text, without a line end.
  void MoveToEnd() {
    HideCursor();
    console_.Locate(startRow_, startColumn_);
    console_.PrintText(text_, false);
  }

private:
  // Cell of character position i of the line.
  std::pair<int, int> CellOf(std::size_t i) const {
    int columns = console_.columns();
    int linear = startColumn_ - 1 + static_cast<int>(i);
    return {startRow_ + linear / columns, linear % columns + 1};
  }

  // Scrolls the text window until the whole line and its cursor fit on the screen.
  void KeepOnScreen(std::size_t cells) {
    int windowBottom = console_.rows() - 1;
    while (CellOf(cells).first > windowBottom && startRow_ > 1) {
      console_.Locate(windowBottom, 1);
      console_.LineEnd();
      --startRow_;
    }
  }

  // Draws the text and the cursor; `shown` is how many cells the line covered before.
  void Redraw(std::size_t shown) {
    KeepOnScreen(text_.size());
    Machine& machine = console_.machine();
    for (std::size_t i = 0; i < std::max(shown, text_.size()) + 1; ++i) {
      auto [row, column] = CellOf(i);
      if (row > console_.rows()) {
        break;
      }
      std::uint8_t code = i < text_.size() ? static_cast<std::uint8_t>(text_[i]) : ' ';
      if (i == cursor_ && (code == ' ')) {
        code = kCursorGlyph;
      }
      machine.vga().DrawCell(row, column, code, static_cast<std::uint8_t>(colour_));
    }
    if (cursor_ < text_.size()) {
      auto [row, column] = CellOf(cursor_);
      machine.vga().UnderlineCell(row, column, static_cast<std::uint8_t>(colour_));
    }
  }

  void HideCursor() {
    auto [row, column] = CellOf(cursor_);
    if (row <= console_.rows()) {
      std::uint8_t code = cursor_ < text_.size() ? static_cast<std::uint8_t>(text_[cursor_]) : ' ';
      console_.machine().vga().DrawCell(row, column, code, static_cast<std::uint8_t>(colour_));
    }
  }

  Console& console_;
  int startRow_;
  int startColumn_;
  int colour_;
  std::string text_;
  std::size_t cursor_ = 0;
};

// Reads one key, waiting for it; a Ctrl+C or Ctrl+Break ends the program. The draft learns
// when the program is ended meanwhile.
std::string WaitForKey(Console& console, LineEditor& editor, LineDraft* draft) {
  for (;;) {
    std::string key;
    try {
      key = console.ReadKey(PollUse::KeyWait);
    } catch (const ProgramExit&) {
      if (draft != nullptr) {
        draft->endedInEntry = true;
      }
      throw;
    }
    bool ctrlC = key.size() == 1 && static_cast<std::uint8_t>(key[0]) == bios::kCtrlC;
    if (console.machine().keyboard().TakeBreak() || ctrlC) {
      editor.MoveToEnd();
      ReportBreak(console);
    }
    if (!key.empty()) {
      return key;
    }
  }
}

std::string EditLine(Console& console, LineDraft* draft) {
  LineEditor editor(console);
  editor.MoveTo(0);
  for (;;) {
    if (draft != nullptr) {
      draft->text = editor.text();
    }
    std::string key = WaitForKey(console, editor, draft);
    std::uint8_t first = static_cast<std::uint8_t>(key[0]);
    if (key.size() == 1 && first == bios::kEnter) {
      editor.Finish();
      return editor.text();
    }
    if (key.size() == 1 && first == bios::kBackspace) {
      editor.Backspace();
    } else if (key.size() == 1 && first >= 0x20) {
      if (editor.text().size() >= kMaxLength) {
        console.machine().Beep();
      } else {
        editor.Insert(first);
      }
    } else if (key == key::kLeft && editor.cursor() > 0) {
      editor.MoveTo(editor.cursor() - 1);
    } else if (key == key::kRight) {
      editor.MoveTo(editor.cursor() + 1);
    } else if (key == key::kHome) {
      editor.MoveTo(0);
    } else if (key == key::kEnd) {
      editor.MoveTo(editor.text().size());
    } else if (key == key::kDelete) {
      editor.Delete();
    }
  }
}

// Tells the host that a line is being typed, for as long as it is.
class TextEntryScope {
public:
  explicit TextEntryScope(Machine& machine) : machine_(machine) { machine_.SetTextEntry(true); }
  ~TextEntryScope() { machine_.SetTextEntry(false); }
  TextEntryScope(const TextEntryScope&) = delete;
  TextEntryScope& operator=(const TextEntryScope&) = delete;

private:
  Machine& machine_;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

} // namespace

bool TakeInputValue(std::string_view line, std::string& value) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) {
    ++i;
  }
  if (i < line.size() && line[i] == '"') {
    std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) {
      value = std::string(line.substr(i + 1));
      return true;
    }
    value = std::string(line.substr(i + 1, close - i - 1));
    for (std::size_t j = close + 1; j < line.size(); ++j) {
      if (line[j] != ' ') {
        return false;
      }
    }
    return true;
  }
  std::size_t comma = line.find(',', i);
  std::string_view text = line.substr(i, comma == std::string_view::npos ? line.npos : comma - i);
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  value = std::string(text);
  return comma == std::string_view::npos;
}

std::string LineInput(Console& console, std::string_view prompt, LineDraft* draft) {
  TextEntryScope entry(console.machine());
  // A break requested before the line input began does not count.
  console.machine().keyboard().TakeBreak();
  for (;;) {
    console.PrintText(prompt, false);
    std::string line = EditLine(console, draft);
    std::string value;
    if (TakeInputValue(line, value)) {
      return value;
    }
    console.LineEnd();
    console.PrintText("Redo from start", false);
    console.LineEnd();
  }
}

} // namespace gh
