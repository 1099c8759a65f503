#include "app/hourbar/bulletin_files.h"

#include <optional>
#include <string>
#include <vector>

#include "app/output_group.h"
#include "base/failure.h"
#include "base/quoted_name.h"
#include "base/replace_file.h"
#include "callers_log/log_file.h"
#include "graph/bulletin.h"
#include "graph/layout.h"

namespace app {

namespace {

void showOnScreen(const records::CallTally& tally, const graph::GraphSettings& settings, console::Console& console) {
  console::clear(console);
  const graph::GraphLines lines = graph::layoutGraph(tally, settings);
  console::printLineOnScreen(console, "");
  console::printLineOnScreen(console, graph::plainHeading(lines.title));
  console::printLineOnScreen(console, graph::plainHeading(lines.period));
  for (const std::string& line : lines.body) console::printLineOnScreen(console, line);
}

[[noreturn]] void failSameFile(const base::ReplaceFile& file, const std::string& other) {
  throw base::Failure(base::FailureKind::ioError, "Cannot create " + base::quotedName(file.name) +
                                                      ": Is the same file as " + base::quotedName(other));
}

}  // namespace

void writeGraph(const records::CallTally& tally, const graph::GraphSettings& settings, console::Console& console,
                std::optional<base::FileId> log) {
  if (settings.screenOnly) {
    showOnScreen(tally, settings, console);
    return;
  }

  // Both files come into being before the layout, so that a name that cannot
  // be created is reported first; until the commit below the old bulletins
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

  const graph::GraphLines lines = graph::layoutGraph(tally, settings);

  base::appendBytes(plain, graph::plainBulletinBytes(lines));
  if (colour) base::appendBytes(*colour, graph::colourBulletinBytes(lines));

  // Both new or both old, whatever happens from here on.
  std::vector<base::ReplaceFile*> pair = {&plain};
  if (colour) pair.push_back(&*colour);
  commitOutputGroup(pair);
}

}  // namespace app
