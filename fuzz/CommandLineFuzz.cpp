// The command line's fuzz target: a refusal says why, values in range, read alike each time.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

namespace gh::fuzz {

int CommandLine(const std::uint8_t* data, std::size_t size) {
  // The arguments, one a line.
  std::vector<std::string> arguments;
  std::string_view text = AsText(data, size);
  while (!text.empty()) {
    // Without a line feed, find gives npos and the minimum takes all that is left. "a\n\nb" gives
    // "a", an empty argument and "b", while a line feed at the very end adds nothing after it.
    const std::size_t end = std::min(text.find('\n'), text.size());
    arguments.emplace_back(text.substr(0, end));
    // The line feed goes too. The last piece may have none, and removing more than the view holds
    // is undefined, hence the clamp.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  const gh::CommandLine command = ParseCommandLine(arguments);
  using Action = gh::CommandLine::Action;
  if (command.action == Action::Refuse) {
    Require(!command.error.empty(), "a refusal says why");
  } else {
    Require(command.error.empty(), "only a refusal has a reason");
    Require(!command.volume || (*command.volume >= 0 && *command.volume <= 100),
            "a volume given is 0-100");
    Require(!command.gameDirectory || !command.gameDirectory->empty(),
            "a game folder given is named");
  }
  // Each reading starts afresh: the same words give the same answer.
  const gh::CommandLine again = ParseCommandLine(arguments);
  Require(again.action == command.action && again.error == command.error &&
              again.volume == command.volume && again.fullscreen == command.fullscreen &&
              again.scaling == command.scaling &&
              again.pauseWhenInactive == command.pauseWhenInactive &&
              again.gameDirectory == command.gameDirectory,
          "the same arguments are read alike");
  return 0;
}

} // namespace gh::fuzz
