#include "graph/bulletin.h"

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/quoted_name.h"
#include "base/replace_file.h"
#include "callers_log/log_file.h"
#include "graph/layout.h"

namespace graph {

std::string plainHeading(const std::string& heading) {
  const long spaces = 39 - static_cast<long>(heading.size() / 2);
  return std::string(spaces > 0 ? static_cast<std::size_t>(spaces) : 0, ' ') + heading;
}

std::string framedHeading(const std::string& heading) {
  // A heading of 80 characters or more cannot be framed in 79: it stands alone.
  if (heading.size() >= 80) return heading;
  const std::size_t side = (79 - heading.size()) / 2;
  std::string framed = std::string(side, ' ') + heading + std::string(side, ' ');
  framed.append(79 - framed.size(), ' ');
  return framed;
}

std::string colourHeadingLine(const std::string& heading) {
  return kWhite + framedHeading(heading) + kReset;
}

std::string colourBodyLine(const std::string& line, char barChar) {
  std::string coloured = kWhite;
  for (char ch : line) {
    if (ch == barChar) {
      coloured += kYellow;
      coloured += ch;
      coloured += kWhite;
    } else {
      coloured += ch;
    }
  }
  coloured += kReset;
  return coloured;
}

namespace {

void appendLine(std::string& bytes, const std::string& line) {
  bytes += line;
  bytes += "\r\n";
}

}  // namespace

std::string plainBulletinBytes(const GraphLines& lines) {
  std::string bytes;
  appendLine(bytes, "");
  appendLine(bytes, plainHeading(lines.title));
  appendLine(bytes, plainHeading(lines.period));
  for (const std::string& line : lines.body) appendLine(bytes, line);
  return bytes;
}

std::string colourBulletinBytes(const GraphLines& lines) {
  std::string bytes;
  appendLine(bytes, colourHeadingLine(lines.title));
  appendLine(bytes, colourHeadingLine(lines.period));
  for (const std::string& line : lines.body) appendLine(bytes, colourBodyLine(line, lines.barChar));
  return bytes;
}

namespace {

void showOnScreen(const records::CallTally& tally, const GraphSettings& settings,
                  console::Console& console) {
  console::clear(console);
  const GraphLines lines = layoutGraph(tally, settings);
  console::printLineOnScreen(console, "");
  console::printLineOnScreen(console, plainHeading(lines.title));
  console::printLineOnScreen(console, plainHeading(lines.period));
  for (const std::string& line : lines.body) console::printLineOnScreen(console, line);
}

}  // namespace

namespace {

[[noreturn]] void failSameFile(const base::ReplaceFile& file, const std::string& other) {
  throw base::Failure(base::FailureKind::ioError,
                      "Cannot create " + base::quotedName(file.name) + ": Is the same file as " + base::quotedName(other));
}

}  // namespace

void writeGraph(const records::CallTally& tally, const GraphSettings& settings,
                console::Console& console, std::optional<base::FileId> log) {
  if (settings.screenOnly) {
    showOnScreen(tally, settings, console);
    return;
  }

  // Both files come into being before the layout, so that a name that cannot
  // be created is reported first; until the commits below the old bulletins
  // stay as they are, and the temporary files go with any failure.
  // Neither may be the log being read nor the other one (a link, a hard
  // link): checked as files before anything is created.
  base::ReplaceFile plain;
  base::resolveReplaceFile(plain, settings.bulletinName + ".BBS");
  std::optional<base::ReplaceFile> colour;
  if (settings.colourBulletin) {
    colour.emplace();
    base::resolveReplaceFile(*colour, settings.bulletinName + ".CLR");
  }
  if (log && base::replacesFile(plain, *log)) failSameFile(plain, callers_log::kLogName);
  if (colour && log && base::replacesFile(*colour, *log)) failSameFile(*colour, callers_log::kLogName);
  if (colour && base::sameTarget(plain, *colour)) failSameFile(*colour, plain.name);
  base::createTemporaryFile(plain);
  if (colour) base::createTemporaryFile(*colour);

  const GraphLines lines = layoutGraph(tally, settings);

  base::appendBytes(plain, plainBulletinBytes(lines));
  if (colour) base::appendBytes(*colour, colourBulletinBytes(lines));

  base::finishReplaceFile(plain);
  if (colour) base::finishReplaceFile(*colour);
  // Both new or both old, whatever happens from here on.
  std::vector<base::ReplaceFile*> pair = {&plain};
  if (colour) pair.push_back(&*colour);
  base::commitFiles(pair);
}

}  // namespace graph
