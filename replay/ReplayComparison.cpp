// The replayed result beside the recorded one: where they parted, and the table --verify prints.
// SPDX-License-Identifier: MIT
#include "replay/ReplayComparison.h"

#include <cstdio>
#include <map>
#include <utility>

#include "replay/PrintableText.h"
#include "replay/ReplayHost.h"

namespace gh {
namespace {

// Sets a replayed run's result beside the recorded one and puts the outcome into words. Compare
// fills the comparison from both results and from what the replaying host noticed on the way; the
// table and the one-line verdict are made from that comparison alone, so Compare has to come
// first. The explanation travels in firstDifference, which Compare leaves empty when it finds
// nothing to report.
std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

} // namespace

// The first cause that applies wins: a stop by the viewer, then the difference the host met first,
// then unequal results, which catch what the host did not report. A missing replayed result counts
// as a default one, with zeros and no files.
void Compare(const ReplayResult& recorded, const std::optional<ReplayResult>& replayed,
             const ReplayHost& host, ReplayComparison& comparison) {
  comparison.recorded = recorded;
  comparison.replayed = replayed.value_or(ReplayResult{});
  comparison.firstDifference.clear();
  comparison.stoppedByViewer = host.stoppedByViewer();
  if (host.stoppedByViewer()) {
    comparison.firstDifference = "the replay was stopped before its end";
  } else if (const auto& difference = host.firstDifference()) {
    char where[96];
    std::snprintf(where, sizeof where, "frame %llu (%.2f s into the run): ",
                  static_cast<unsigned long long>(difference->frame), difference->seconds);
    comparison.firstDifference = where + difference->what;
  } else if (comparison.recorded != comparison.replayed) {
    comparison.firstDifference = "the results differ";
  }
}

std::string DescribeComparison(const ReplayComparison& comparison) {
  const ReplayResult& a = comparison.recorded;
  const ReplayResult& b = comparison.replayed;
  std::string text;
  // The column widths match the heading below. A file's cell such as "3 writes, " with its 16 hex
  // digits takes 26 of the 28 places.
  auto line = [&text](const std::string& what, const std::string& left, const std::string& right) {
    char row[160];
    std::snprintf(row, sizeof row, "%-18s %-28s %-28s%s\n", what.c_str(), left.c_str(),
                  right.c_str(), left == right ? "" : "  differs");
    text += row;
  };
  text += "                   recorded                     replayed\n";
  line("score", std::to_string(a.score), std::to_string(b.score));
  line("frames", std::to_string(a.frames), std::to_string(b.frames));
  line("last frame", Hex(a.lastFrameDigest), Hex(b.lastFrameDigest));
  line("port trace", Hex(a.portDigest), Hex(b.portDigest));
  line("standard output", Hex(a.outputDigest), Hex(b.outputDigest));
  // Gathers both runs' files by name, so a file that only one run wrote still gets a row. An empty
  // text marks the side that lacks it, since the text made for a written file is never empty.
  std::map<std::string, std::pair<std::string, std::string>> files;
  for (const WrittenFile& file : a.files) {
    files[file.name].first = std::to_string(file.writes) + " writes, " + Hex(file.digest);
  }
  for (const WrittenFile& file : b.files) {
    files[file.name].second = std::to_string(file.writes) + " writes, " + Hex(file.digest);
  }
  for (const auto& [name, both] : files) {
    line(PrintableText(name), both.first.empty() ? "not written" : both.first,
         both.second.empty() ? "not written" : both.second);
  }
  char played[64];
  std::snprintf(played, sizeof played, "replayed          %.1f s of play\n",
                comparison.replayedSeconds);
  text += played;
  text += comparison.firstDifference.empty()
              ? std::string("first difference: none\n")
              : "first difference: " + comparison.firstDifference + "\n";
  return text;
}

std::string ReplayVerdict(const ReplayComparison& comparison) {
  if (comparison.agree()) {
    return "Played as recorded";
  }
  return "Not as recorded: " + comparison.firstDifference;
}

} // namespace gh
