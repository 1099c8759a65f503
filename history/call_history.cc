#include "history/call_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/byte_source.h"
#include "base/failure.h"
#include "base/quoted_name.h"
#include "records/call_date.h"

namespace history {

namespace {

// A stored day is its Julian day number (what SQLite's date() reads): the
// day number from 1970 plus this; 0 for a call without a readable date.
constexpr std::int64_t kDayOffset = 2440588;

// The history's tables. A call is keyed by what its line records of it (the
// call key: day, minute, second, format, speed, name and date text hashes);
// each call key holds the counts by connection that one reading met, as a
// login line may take its connection from a connect line in another file,
// which one run reads and another does not.
static_assert(static_cast<int>(records::Connection::other) == 6, "the SQL below names `other` as 6");
constexpr const char* kSchema =
    "CREATE TABLE settings(name TEXT PRIMARY KEY, value) WITHOUT ROWID;"
    "CREATE TABLE formats(code INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE calls("
    " day INTEGER NOT NULL, minute INTEGER NOT NULL, second INTEGER NOT NULL,"
    " format INTEGER NOT NULL, bps INTEGER NOT NULL, name INTEGER NOT NULL, date_text INTEGER NOT NULL,"
    " connection INTEGER NOT NULL, count INTEGER NOT NULL,"
    " PRIMARY KEY(day, minute, second, format, bps, name, date_text, connection)) WITHOUT ROWID;";

// The tables made from the calls and from the files read (made again when
// missing): the counts per day of each set of excluded names, and where each
// file read day after day ended with the calls of its last day.
constexpr const char* kDerivedSchema =
    "CREATE TABLE IF NOT EXISTS excluded_sets(exclusion INTEGER PRIMARY KEY, names BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS sources(device INTEGER NOT NULL, inode INTEGER NOT NULL, end INTEGER NOT NULL,"
    " head_hash INTEGER NOT NULL, tail_hash INTEGER NOT NULL, last_day INTEGER NOT NULL,"
    " PRIMARY KEY(device, inode)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS source_days(device INTEGER NOT NULL, inode INTEGER NOT NULL,"
    " day INTEGER NOT NULL, minute INTEGER NOT NULL, second INTEGER NOT NULL,"
    " format INTEGER NOT NULL, bps INTEGER NOT NULL, name INTEGER NOT NULL, date_text INTEGER NOT NULL,"
    " connection INTEGER NOT NULL, count INTEGER NOT NULL,"
    " PRIMARY KEY(device, inode, day, minute, second, format, bps, name, date_text, connection)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS day_counts(exclusion INTEGER NOT NULL, day INTEGER NOT NULL, counts BLOB NOT NULL,"
    " PRIMARY KEY(exclusion, day)) WITHOUT ROWID;";

// How many sets of excluded names keep their counts per day.
constexpr std::size_t kExcludedSets = 4;

// The run's counts, keyed as the calls are; the call keys whose counts of
// this run replace the stored ones.
constexpr const char* kRunTables =
    "CREATE TEMP TABLE run("
    " day INTEGER NOT NULL, minute INTEGER NOT NULL, second INTEGER NOT NULL,"
    " format INTEGER NOT NULL, bps INTEGER NOT NULL, name INTEGER NOT NULL, date_text INTEGER NOT NULL,"
    " connection INTEGER NOT NULL, count INTEGER NOT NULL,"
    " PRIMARY KEY(day, minute, second, format, bps, name, date_text, connection)) WITHOUT ROWID;"
    "CREATE TEMP TABLE source("
    " day INTEGER NOT NULL, minute INTEGER NOT NULL, second INTEGER NOT NULL,"
    " format INTEGER NOT NULL, bps INTEGER NOT NULL, name INTEGER NOT NULL, date_text INTEGER NOT NULL,"
    " connection INTEGER NOT NULL, count INTEGER NOT NULL,"
    " PRIMARY KEY(day, minute, second, format, bps, name, date_text, connection)) WITHOUT ROWID;"
    "CREATE TEMP TABLE better("
    " day, minute, second, format, bps, name, date_text,"
    " PRIMARY KEY(day, minute, second, format, bps, name, date_text)) WITHOUT ROWID;";

// The merge. Per call key, of the stored counts and the run's, the larger
// total stays; at equal totals the one with fewer calls of connection
// `other` (a login whose connect line was not read), then the one of the
// smaller sum of count << (8 x connection): a total order, so that the
// history never depends on the order of the runs.
constexpr const char* kMerge =
    "INSERT INTO temp.better"
    " SELECT day, minute, second, format, bps, name, date_text FROM ("
    "  SELECT r.day, r.minute, r.second, r.format, r.bps, r.name, r.date_text, r.total, r.other, r.mix,"
    "   sum(c.count) AS stored, sum(iif(c.connection = 6, c.count, 0)) AS storedOther,"
    "   sum(c.count << (8 * c.connection)) AS storedMix"
    "  FROM (SELECT day, minute, second, format, bps, name, date_text, sum(count) AS total,"
    "         sum(iif(connection = 6, count, 0)) AS other, sum(count << (8 * connection)) AS mix"
    "        FROM temp.run GROUP BY day, minute, second, format, bps, name, date_text) AS r"
    "  LEFT JOIN main.calls AS c ON c.day = r.day AND c.minute = r.minute AND c.second = r.second"
    "   AND c.format = r.format AND c.bps = r.bps AND c.name = r.name AND c.date_text = r.date_text"
    "  GROUP BY r.day, r.minute, r.second, r.format, r.bps, r.name, r.date_text)"
    " WHERE stored IS NULL OR total > stored OR (total = stored AND (other < storedOther"
    "  OR (other = storedOther AND mix < storedMix)));"
    "DELETE FROM main.calls WHERE (day, minute, second, format, bps, name, date_text) IN"
    " (SELECT day, minute, second, format, bps, name, date_text FROM temp.better);"
    "INSERT INTO main.calls SELECT run.* FROM temp.run JOIN temp.better"
    " USING (day, minute, second, format, bps, name, date_text);";

constexpr const char* kDamaged = "not a history hourgraph can read (damaged, or another program's file); left as it is";

[[noreturn]] void fail(const CallHistory& history, const std::string& why) {
  throw base::Failure(base::FailureKind::ioError, history.shown + ": " + why);
}

// Turns an SQLite result other than `ok` (and SQLITE_OK) into the failure
// it stands for.
void check(const CallHistory& history, int rc, int ok = SQLITE_OK) {
  if (rc == SQLITE_OK || rc == ok) return;
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT: fail(history, kDamaged);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      fail(history, "another run has held it for " + std::to_string(history.lockTimeoutSeconds) + " s");
    case SQLITE_FULL: fail(history, base::systemErrorText(ENOSPC));
    case SQLITE_NOMEM: throw std::bad_alloc();
    default: fail(history, history.db != nullptr ? sqlite3_errmsg(history.db) : sqlite3_errstr(rc));
  }
}

void exec(const CallHistory& history, const char* sql) {
  check(history, sqlite3_exec(history.db, sql, nullptr, nullptr, nullptr));
}

// A prepared statement, finalized when it goes.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(const CallHistory& history, const char* sql) {
    check(history, sqlite3_prepare_v2(history.db, sql, -1, &stmt, nullptr));
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
};

// The one integer a query gives.
std::int64_t integerOf(const CallHistory& history, const char* sql) {
  Statement query(history, sql);
  const int rc = sqlite3_step(query.stmt);
  if (rc == SQLITE_DONE) fail(history, kDamaged);
  check(history, rc, SQLITE_ROW);
  return sqlite3_column_int64(query.stmt, 0);
}

// What the file holds: nothing yet (a new history), a history of this
// build's schema, or a failure.
bool isNewHistory(const CallHistory& history) {
  const std::int64_t application = integerOf(history, "PRAGMA application_id");
  const std::int64_t version = integerOf(history, "PRAGMA user_version");
  if (application == 0 && version == 0 && integerOf(history, "SELECT count(*) FROM sqlite_schema") == 0) return true;
  if (application != kApplicationId || version < 1)
    fail(history, "not a history hourgraph can read (another program's database); left as it is");
  if (version > kSchemaVersion)
    fail(history, "a history of a newer hourgraph (schema version " + std::to_string(version) + ", this one reads " +
                      std::to_string(kSchemaVersion) + "); left as it is");
  return false;
}

std::int64_t asInteger(std::uint64_t word) { return static_cast<std::int64_t>(word); }

// The code of format `name`, added to the formats table when new.
std::int64_t formatCode(CallHistory& history, std::string_view name) {
  if (const auto it = history.formatCodes.find(name); it != history.formatCodes.end()) return it->second;
  Statement insert(history, "INSERT INTO formats(name) VALUES(?)");
  sqlite3_bind_text(insert.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  check(history, sqlite3_step(insert.stmt), SQLITE_DONE);
  const std::int64_t code = sqlite3_last_insert_rowid(history.db);
  history.formatCodes.emplace(std::string(name), code);
  return code;
}

// The settings and formats of an open history.
void loadHistory(CallHistory& history) {
  {
    Statement key(history, "SELECT value FROM settings WHERE name = 'name_key'");
    const int rc = sqlite3_step(key.stmt);
    if (rc != SQLITE_DONE) check(history, rc, SQLITE_ROW);
    if (rc != SQLITE_ROW || sqlite3_column_type(key.stmt, 0) != SQLITE_BLOB || sqlite3_column_bytes(key.stmt, 0) != 16)
      fail(history, kDamaged);
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(key.stmt, 0));
    for (int word = 0; word < 2; ++word) {
      std::uint64_t value = 0;
      for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[word * 8 + i]) << (8 * i);
      history.nameKey[static_cast<std::size_t>(word)] = value;
    }
  }
  Statement formats(history, "SELECT code, name FROM formats");
  for (;;) {
    const int rc = sqlite3_step(formats.stmt);
    if (rc == SQLITE_DONE) break;
    check(history, rc, SQLITE_ROW);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(formats.stmt, 1));
    history.formatCodes.emplace(text != nullptr ? text : "", sqlite3_column_int64(formats.stmt, 0));
  }
}

// Makes a new history's tables, its key and its marks.
void createHistory(CallHistory& history) {
  exec(history, kSchema);
  exec(history, kDerivedSchema);
  history.nameKey = randomHashKey();
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i)
    bytes[i] = static_cast<unsigned char>(history.nameKey[static_cast<std::size_t>(i / 8)] >> (8 * (i % 8)));
  Statement insert(history, "INSERT INTO settings(name, value) VALUES('name_key', ?)");
  sqlite3_bind_blob(insert.stmt, 1, bytes, sizeof bytes, SQLITE_TRANSIENT);
  check(history, sqlite3_step(insert.stmt), SQLITE_DONE);
  exec(history, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  exec(history, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

// The history's own file, checked before SQLite opens it: created (empty,
// mode 0600) when not there; else a file of the running user that no other
// user can open. A folder others can write is refused, as a name there
// could be swapped between the check and the open.
void checkHistoryFile(const CallHistory& history, const base::ReplaceFile& file) {
  if ((file.directory.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    fail(history, "its folder can be written by others; keep the history in a folder only its owner can write");
  struct stat st {};
  if (!file.existing) {
    const int fd =
        ::openat(file.dirFd, file.targetBase.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) fail(history, base::systemErrorText(errno));
    if (fd >= 0) ::close(fd);
  }
  if (::fstatat(file.dirFd, file.targetBase.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    fail(history, base::systemErrorText(errno));
  if (!S_ISREG(st.st_mode)) fail(history, "not a regular file");
  if (st.st_uid != ::geteuid()) fail(history, "belongs to another user; only its owner's runs use it");
  if ((st.st_mode & 077) != 0) fail(history, "other users can open it (chmod 600 it)");
  if (file.existing && (file.existing->st_dev != st.st_dev || file.existing->st_ino != st.st_ino))
    fail(history, "changed while it was opened");
}

}  // namespace

CallHistory::~CallHistory() {
  sqlite3_finalize(addCall);
  sqlite3_finalize(addSourceCall);
  if (db != nullptr) sqlite3_close_v2(db);  // an open transaction is rolled back
}

std::int64_t nameHashOf(const CallHistory& history, std::string_view folded) {
  return asInteger(sipHash(history.nameKey, folded));
}

void openHistory(CallHistory& history, const base::ReplaceFile& file, const std::string& name, int lockTimeoutSeconds) {
  history.shown = base::quotedName(name);
  history.lockTimeoutSeconds = lockTimeoutSeconds;
  checkHistoryFile(history, file);
  const int rc = sqlite3_open_v2(file.target.c_str(), &history.db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE, nullptr);
  check(history, rc);
  // The file SQLite opened by name is still the one checked.
  struct stat byName {};
  struct stat inFolder {};
  if (::stat(file.target.c_str(), &byName) != 0 ||
      ::fstatat(file.dirFd, file.targetBase.c_str(), &inFolder, AT_SYMLINK_NOFOLLOW) != 0 ||
      byName.st_dev != inFolder.st_dev || byName.st_ino != inFolder.st_ino)
    fail(history, "changed while it was opened");
  sqlite3_busy_timeout(history.db, lockTimeoutSeconds > 0 ? lockTimeoutSeconds * 1000 : 0);
  exec(history, "PRAGMA trusted_schema = OFF");
  // Nothing is written before the file is known to be a history or empty.
  isNewHistory(history);
  exec(history, "PRAGMA journal_mode = WAL");
  exec(history, "PRAGMA synchronous = FULL");
  exec(history, "BEGIN IMMEDIATE");
  if (isNewHistory(history)) {
    createHistory(history);
  } else {
    loadHistory(history);
    exec(history, kDerivedSchema);
  }
  exec(history, kRunTables);
  check(history, sqlite3_prepare_v2(history.db,
                                    "INSERT INTO run VALUES(?, ?, ?, ?, ?, ?, ?, ?, 1)"
                                    " ON CONFLICT DO UPDATE SET count = count + 1",
                                    -1, &history.addCall, nullptr));
  check(history, sqlite3_prepare_v2(history.db,
                                    "INSERT INTO source VALUES(?, ?, ?, ?, ?, ?, ?, ?, 1)"
                                    " ON CONFLICT DO UPDATE SET count = count + 1",
                                    -1, &history.addSourceCall, nullptr));
}

void countCall(CallHistory& history, std::string_view format, const records::CallRecord& record) {
  const std::int64_t code = formatCode(history, format);
  const bool dated = records::validDate(record.date);
  const std::int64_t day = dated ? records::dayNumber(record.date) + kDayOffset : 0;
  if (history.inSource) {
    // In day order or not: only a file whose calls come day after day
    // can be read on from where a run stopped.
    if (day == 0 || day < history.sourceLastDay) history.sourceInOrder = false;
    history.sourceLastDay = std::max(history.sourceLastDay, day);
    ++history.sourceCalls;
  }
  sqlite3_stmt* add = history.inSource ? history.addSourceCall : history.addCall;
  sqlite3_bind_int64(add, 1, day);
  sqlite3_bind_int64(add, 2, record.hour * 60 + record.minute);
  sqlite3_bind_int64(add, 3, record.second);
  sqlite3_bind_int64(add, 4, code);
  sqlite3_bind_int64(add, 5, record.bps);
  sqlite3_bind_int64(add, 6, nameHashOf(history, records::foldedName(record.name)));
  sqlite3_bind_int64(add, 7, dated ? 0 : asInteger(sipHash(history.nameKey, record.dateText)) | 1);
  sqlite3_bind_int64(add, 8, static_cast<std::int64_t>(record.connection));
  const int rc = sqlite3_step(add);
  sqlite3_reset(add);
  check(history, rc, SQLITE_DONE);
}

namespace {

// A set of excluded names: their hashes, sorted, and the key it is kept
// under (the hash of their bytes).
struct ExcludedSet {
  std::vector<std::int64_t> names;
  std::int64_t exclusion = 0;
};

ExcludedSet excludedSetOf(const CallHistory& history, std::vector<std::int64_t> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  ExcludedSet set;
  std::string bytes;
  for (const std::int64_t name : names)
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(static_cast<std::uint64_t>(name) >> (8 * i));
  set.names = std::move(names);
  set.exclusion = asInteger(sipHash(history.nameKey, bytes));
  return set;
}

// The stored sets of excluded names.
std::vector<ExcludedSet> storedSets(const CallHistory& history) {
  std::vector<ExcludedSet> sets;
  Statement rows(history, "SELECT exclusion, names FROM excluded_sets");
  for (;;) {
    const int rc = sqlite3_step(rows.stmt);
    if (rc == SQLITE_DONE) break;
    check(history, rc, SQLITE_ROW);
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(rows.stmt, 1));
    const int size = sqlite3_column_bytes(rows.stmt, 1);
    if (size % 8 != 0) fail(history, kDamaged);
    std::vector<std::int64_t> names;
    for (int at = 0; at < size; at += 8) {
      std::uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
      names.push_back(asInteger(word));
    }
    ExcludedSet set = excludedSetOf(history, names);
    if (set.exclusion != sqlite3_column_int64(rows.stmt, 0)) fail(history, kDamaged);
    sets.push_back(std::move(set));
  }
  return sets;
}

// The fields of a day's counts, in the order they are stored.
template <typename Counts, typename Field>
void forEachField(Counts& c, Field&& field) {
  for (auto& n : c.table.firstHalf) field(n);
  for (auto& n : c.table.secondHalf) field(n);
  field(c.table.peak);
  for (auto& n : c.table.speedCounts) field(n);
  for (auto& n : c.table.speedTexts) field(n);
  field(c.calls);
  field(c.excluded);
  for (auto& n : c.connections) field(n);
  for (auto* date : {&c.firstDate, &c.lastDate, &c.earliest, &c.latest}) {
    field(date->year);
    field(date->month);
    field(date->day);
  }
}

// A day's counts as a blob of unsigned LEB128 numbers (its fields, then
// whether a board log's call is among them).
std::string encodeCounts(records::HourCounts c) {
  std::string bytes;
  const auto put = [&](auto n) {
    auto v = static_cast<std::uint64_t>(n);
    do {
      bytes += static_cast<char>((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
      v >>= 7;
    } while (v != 0);
  };
  forEachField(c, put);
  put(c.boardLogs ? 1 : 0);
  return bytes;
}

// The counts of encodeCounts' blob; a blob that is not one is a damaged history.
records::HourCounts decodeCounts(const CallHistory& history, const void* blob, int size) {
  records::HourCounts c;
  const auto* p = static_cast<const unsigned char*>(blob);
  int at = 0;
  const auto get = [&](auto& n) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (at >= size || shift > 56) fail(history, kDamaged);
      const unsigned char b = p[at++];
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) break;
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX)) fail(history, kDamaged);
    n = static_cast<std::remove_reference_t<decltype(n)>>(v);
  };
  forEachField(c, get);
  int boardLogs = 0;
  get(boardLogs);
  if (at != size) fail(history, kDamaged);
  c.boardLogs = boardLogs != 0;
  return c;
}

// A stored call as a record to count.
records::CallRecord recordOf(const CallHistory& history, std::int64_t day, std::int64_t minute, std::int64_t connection,
                             std::int64_t bps) {
  if (day < 0 || minute < 0 || minute >= 24 * 60 || connection < 0 ||
      connection >= static_cast<std::int64_t>(records::kConnectionCount))
    fail(history, kDamaged);
  records::CallRecord record;
  record.date = day == 0 ? records::CallDate{} : records::dateOfDayNumber(static_cast<long>(day - kDayOffset));
  record.hour = static_cast<int>(minute / 60);
  record.minute = static_cast<int>(minute % 60);
  record.connection = static_cast<records::Connection>(connection);
  record.bps = bps;
  return record;
}

// Counts the stored calls of day `day` (every day when nothing) into the
// day counts of each of `sets` (a name of the set counted as excluded),
// handing each day's counts to `done` (day, set index, counts) in day order.
template <typename Done>
void countStoredDays(CallHistory& history, const std::vector<ExcludedSet>& sets, std::optional<std::int64_t> only,
                     const Done& done) {
  const auto callers = history.formatCodes.find(std::string_view("callers"));
  const std::int64_t callersCode = callers != history.formatCodes.end() ? callers->second : -1;
  Statement rows(history, only ? "SELECT day, minute, format, connection, bps, name, count FROM calls WHERE day = ?"
                               : "SELECT day, minute, format, connection, bps, name, count FROM calls");
  if (only) sqlite3_bind_int64(rows.stmt, 1, *only);
  std::vector<records::HourCounts> counts(sets.size());
  std::optional<std::int64_t> current;
  const auto flush = [&] {
    if (!current) return;
    for (std::size_t i = 0; i < sets.size(); ++i) {
      done(*current, i, counts[i]);
      counts[i] = records::HourCounts{};
    }
  };
  for (;;) {
    const int rc = sqlite3_step(rows.stmt);
    if (rc == SQLITE_DONE) break;
    check(history, rc, SQLITE_ROW);
    const std::int64_t day = sqlite3_column_int64(rows.stmt, 0);
    const std::int64_t count = sqlite3_column_int64(rows.stmt, 6);
    if (count < 1 || (current && day < *current)) fail(history, kDamaged);
    if (current != day) {
      flush();
      current = day;
    }
    const records::CallRecord record = recordOf(history, day, sqlite3_column_int64(rows.stmt, 1),
                                                sqlite3_column_int64(rows.stmt, 3), sqlite3_column_int64(rows.stmt, 4));
    const bool boardLog = sqlite3_column_int64(rows.stmt, 2) != callersCode;
    const std::int64_t name = sqlite3_column_int64(rows.stmt, 5);
    for (std::size_t i = 0; i < sets.size(); ++i) {
      records::HourCounts& c = counts[i];
      c.boardLogs = c.boardLogs || boardLog;
      if (std::binary_search(sets[i].names.begin(), sets[i].names.end(), name)) {
        c.excluded += count;
        continue;
      }
      for (std::int64_t n = 0; n < count; ++n) records::countRecord(c, record);
    }
  }
  flush();
}

// Stores the day counts of `set` of day `day`.
void storeDay(CallHistory& history, std::int64_t exclusion, std::int64_t day, const records::HourCounts& counts) {
  Statement put(history, "INSERT OR REPLACE INTO day_counts(exclusion, day, counts) VALUES(?, ?, ?)");
  const std::string bytes = encodeCounts(counts);
  sqlite3_bind_int64(put.stmt, 1, exclusion);
  sqlite3_bind_int64(put.stmt, 2, day);
  sqlite3_bind_blob(put.stmt, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  check(history, sqlite3_step(put.stmt), SQLITE_DONE);
}

// Makes the day counts of `set` from every stored call, keeping at most
// kExcludedSets sets (the one of the smallest key goes first).
void storeExcludedSet(CallHistory& history, const ExcludedSet& set) {
  std::vector<ExcludedSet> sets = storedSets(history);
  while (sets.size() >= kExcludedSets) {
    const auto oldest = std::min_element(
        sets.begin(), sets.end(), [](const ExcludedSet& a, const ExcludedSet& b) { return a.exclusion < b.exclusion; });
    Statement drop(history, "DELETE FROM day_counts WHERE exclusion = ?");
    sqlite3_bind_int64(drop.stmt, 1, oldest->exclusion);
    check(history, sqlite3_step(drop.stmt), SQLITE_DONE);
    Statement forget(history, "DELETE FROM excluded_sets WHERE exclusion = ?");
    sqlite3_bind_int64(forget.stmt, 1, oldest->exclusion);
    check(history, sqlite3_step(forget.stmt), SQLITE_DONE);
    sets.erase(oldest);
  }
  std::string bytes;
  for (const std::int64_t name : set.names)
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(static_cast<std::uint64_t>(name) >> (8 * i));
  Statement add(history, "INSERT INTO excluded_sets(exclusion, names) VALUES(?, ?)");
  sqlite3_bind_int64(add.stmt, 1, set.exclusion);
  sqlite3_bind_blob(add.stmt, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  check(history, sqlite3_step(add.stmt), SQLITE_DONE);
  countStoredDays(history, {set}, std::nullopt, [&](std::int64_t day, std::size_t, const records::HourCounts& counts) {
    storeDay(history, set.exclusion, day, counts);
  });
}

// Whether a stored day passes --since and --until (a call without a
// readable date passes no date filter).
bool dayPasses(const records::RecordFilter& filter, std::int64_t day) {
  if (!records::hasDateFilter(filter)) return true;
  if (day == 0) return false;
  const long number = static_cast<long>(day - kDayOffset);
  if (filter.since && number < records::dayNumber(*filter.since)) return false;
  if (filter.until && number > records::dayNumber(*filter.until)) return false;
  return true;
}

}  // namespace

namespace {

// The hash of `size` bytes of `fd` from `at` (fewer at its end); nothing on a read error.
std::optional<std::int64_t> bytesHash(const CallHistory& history, int fd, std::uint64_t at, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const std::optional<std::size_t> n = base::readFile(fd, bytes.data() + got, size - got, at + got);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return asInteger(sipHash(history.nameKey, bytes));
}

constexpr std::uint64_t kMarkBytes = 4096;

// The two hashes by which a later run knows the first `end` bytes of `fd` again.
std::optional<std::pair<std::int64_t, std::int64_t>> markHashes(const CallHistory& history, int fd, std::uint64_t end) {
  const auto head = bytesHash(history, fd, 0, static_cast<std::size_t>(std::min(end, kMarkBytes)));
  const auto tail =
      bytesHash(history, fd, end - std::min(end, kMarkBytes), static_cast<std::size_t>(std::min(end, kMarkBytes)));
  if (!head || !tail) return std::nullopt;
  return std::make_pair(*head, *tail);
}

// Binds the file's device and inode as parameters 1 and 2.
void bindFile(sqlite3_stmt* stmt, const SourceFile& file) {
  sqlite3_bind_int64(stmt, 1, file.device);
  sqlite3_bind_int64(stmt, 2, file.inode);
}

}  // namespace

std::uint64_t beginSource(CallHistory& history, const SourceFile& file, bool goOn) {
  history.inSource = true;
  history.sourceInOrder = true;
  history.sourceCalls = 0;
  history.sourceLastDay = 0;
  history.sourceFrom = 0;
  if (!goOn) return 0;
  Statement mark(history, "SELECT end, head_hash, tail_hash, last_day FROM sources WHERE device = ? AND inode = ?");
  bindFile(mark.stmt, file);
  const int rc = sqlite3_step(mark.stmt);
  if (rc == SQLITE_DONE) return 0;
  check(history, rc, SQLITE_ROW);
  const std::int64_t end = sqlite3_column_int64(mark.stmt, 0);
  if (end <= 0 || static_cast<std::uint64_t>(end) > file.end) return 0;
  const auto hashes = markHashes(history, file.fd, static_cast<std::uint64_t>(end));
  if (!hashes || hashes->first != sqlite3_column_int64(mark.stmt, 1) ||
      hashes->second != sqlite3_column_int64(mark.stmt, 2))
    return 0;
  history.sourceFrom = static_cast<std::uint64_t>(end);
  history.sourceLastDay = sqlite3_column_int64(mark.stmt, 3);  // the tail's calls may not come before it
  return history.sourceFrom;
}

bool endSource(CallHistory& history, const SourceFile& file) {
  history.inSource = false;
  history.sourcesRead.emplace_back(file.device, file.inode);
  const bool wentOn = history.sourceFrom > 0;
  if (wentOn && history.sourceCalls > 0 && !history.sourceInOrder) {
    exec(history, "DELETE FROM temp.source");
    return false;  // read it again from its start
  }
  if (wentOn && history.sourceCalls == 0 && file.end == history.sourceFrom)
    return true;  // nothing new: its place stays
  if (wentOn) {
    // The calls of the last day the earlier runs read, with those after them.
    Statement earlier(history,
                      "INSERT INTO temp.source SELECT day, minute, second, format, bps, name, date_text, connection,"
                      " count FROM main.source_days WHERE device = ? AND inode = ? AND true"
                      " ON CONFLICT DO UPDATE SET count = count + excluded.count");
    bindFile(earlier.stmt, file);
    check(history, sqlite3_step(earlier.stmt), SQLITE_DONE);
  }
  exec(history,
       "INSERT INTO temp.run SELECT * FROM temp.source WHERE true"
       " ON CONFLICT DO UPDATE SET count = count + excluded.count");
  {
    Statement forget(history, "DELETE FROM main.source_days WHERE device = ? AND inode = ?");
    bindFile(forget.stmt, file);
    check(history, sqlite3_step(forget.stmt), SQLITE_DONE);
    Statement unmark(history, "DELETE FROM main.sources WHERE device = ? AND inode = ?");
    bindFile(unmark.stmt, file);
    check(history, sqlite3_step(unmark.stmt), SQLITE_DONE);
  }
  const auto hashes = markHashes(history, file.fd, file.end);
  if (history.sourceInOrder && hashes && file.end > 0) {
    const std::int64_t lastDay = integerOf(history, "SELECT coalesce(max(day), 0) FROM temp.source");
    Statement mark(history, "INSERT INTO main.sources VALUES(?, ?, ?, ?, ?, ?)");
    bindFile(mark.stmt, file);
    sqlite3_bind_int64(mark.stmt, 3, static_cast<std::int64_t>(file.end));
    sqlite3_bind_int64(mark.stmt, 4, hashes->first);
    sqlite3_bind_int64(mark.stmt, 5, hashes->second);
    sqlite3_bind_int64(mark.stmt, 6, lastDay);
    check(history, sqlite3_step(mark.stmt), SQLITE_DONE);
    Statement keep(history, "INSERT INTO main.source_days SELECT ?, ?, * FROM temp.source WHERE day = ?");
    bindFile(keep.stmt, file);
    sqlite3_bind_int64(keep.stmt, 3, lastDay);
    check(history, sqlite3_step(keep.stmt), SQLITE_DONE);
  }
  exec(history, "DELETE FROM temp.source");
  return true;
}

void dropSource(CallHistory& history, const SourceFile& file) {
  history.inSource = false;
  exec(history,
       "INSERT INTO temp.run SELECT * FROM temp.source WHERE true"
       " ON CONFLICT DO UPDATE SET count = count + excluded.count;"
       "DELETE FROM temp.source");
  for (const char* sql : {"DELETE FROM main.sources WHERE device = ? AND inode = ?",
                          "DELETE FROM main.source_days WHERE device = ? AND inode = ?"}) {
    Statement forget(history, sql);
    bindFile(forget.stmt, file);
    check(history, sqlite3_step(forget.stmt), SQLITE_DONE);
  }
}

void mergeRun(CallHistory& history) {
  exec(history, kMerge);
  if (!history.sourcesRead.empty()) {
    // Only the places of the files this run read stay.
    exec(history, "CREATE TEMP TABLE read_files(device, inode, PRIMARY KEY(device, inode)) WITHOUT ROWID");
    for (const auto& [device, inode] : history.sourcesRead) {
      Statement add(history, "INSERT OR IGNORE INTO temp.read_files VALUES(?, ?)");
      sqlite3_bind_int64(add.stmt, 1, device);
      sqlite3_bind_int64(add.stmt, 2, inode);
      check(history, sqlite3_step(add.stmt), SQLITE_DONE);
    }
    exec(history,
         "DELETE FROM main.sources WHERE (device, inode) NOT IN (SELECT device, inode FROM temp.read_files);"
         "DELETE FROM main.source_days WHERE (device, inode) NOT IN (SELECT device, inode FROM temp.read_files);"
         "DROP TABLE temp.read_files");
  }
  // The days whose calls changed: their counts made again for every stored set.
  std::vector<std::int64_t> days;
  {
    Statement changed(history, "SELECT DISTINCT day FROM temp.better ORDER BY day");
    for (;;) {
      const int rc = sqlite3_step(changed.stmt);
      if (rc == SQLITE_DONE) break;
      check(history, rc, SQLITE_ROW);
      days.push_back(sqlite3_column_int64(changed.stmt, 0));
    }
  }
  exec(history, "DELETE FROM temp.run; DELETE FROM temp.better");
  const std::vector<ExcludedSet> sets = storedSets(history);
  if (sets.empty()) return;
  for (const std::int64_t day : days)
    countStoredDays(history, sets, day, [&](std::int64_t, std::size_t i, const records::HourCounts& counts) {
      storeDay(history, sets[i].exclusion, day, counts);
    });
}

records::HourTally drawHistory(CallHistory& history, const records::RecordFilter& filter) {
  std::vector<std::int64_t> names;
  for (const std::string& name : filter.excludedNames) names.push_back(nameHashOf(history, name));
  const ExcludedSet set = excludedSetOf(history, names);
  bool stored = false;
  for (const ExcludedSet& each : storedSets(history)) stored = stored || each.exclusion == set.exclusion;
  if (!stored) storeExcludedSet(history, set);
  // With --days, the newest day with a call counted ends the period.
  std::optional<std::int64_t> firstDay;
  if (filter.days > 0) {
    Statement newest(history, "SELECT day, counts FROM day_counts WHERE exclusion = ? AND day > 0 ORDER BY day DESC");
    sqlite3_bind_int64(newest.stmt, 1, set.exclusion);
    for (;;) {
      const int rc = sqlite3_step(newest.stmt);
      if (rc == SQLITE_DONE) break;
      check(history, rc, SQLITE_ROW);
      const std::int64_t day = sqlite3_column_int64(newest.stmt, 0);
      if (!dayPasses(filter, day)) continue;
      const records::HourCounts c =
          decodeCounts(history, sqlite3_column_blob(newest.stmt, 1), sqlite3_column_bytes(newest.stmt, 1));
      if (c.calls > 0) {
        firstDay = day - (filter.days - 1);
        break;
      }
    }
  }
  records::HourTally result;
  std::int64_t excluded = 0;
  Statement rows(history, "SELECT day, counts FROM day_counts WHERE exclusion = ? ORDER BY day");
  sqlite3_bind_int64(rows.stmt, 1, set.exclusion);
  for (;;) {
    const int rc = sqlite3_step(rows.stmt);
    if (rc == SQLITE_DONE) break;
    check(history, rc, SQLITE_ROW);
    const std::int64_t day = sqlite3_column_int64(rows.stmt, 0);
    records::HourCounts c =
        decodeCounts(history, sqlite3_column_blob(rows.stmt, 1), sqlite3_column_bytes(rows.stmt, 1));
    result.boardLogs = result.boardLogs || c.boardLogs;
    excluded += c.excluded;
    c.excluded = 0;
    if (!dayPasses(filter, day) || (filter.days > 0 && (!firstDay || day < *firstDay))) {
      excluded += c.calls;
      continue;
    }
    if (day == 0) {
      records::HourTally undated;
      static_cast<records::HourCounts&>(undated) = c;
      undated.undated = c.calls;
      records::addHourTally(result, undated);
    } else {
      records::addHourTally(result, records::tallyOfDay(static_cast<long>(day - kDayOffset), c));
    }
  }
  result.excluded = excluded;
  records::takePeriodByDate(result);
  return result;
}

void commitHistory(CallHistory& history) {
  sqlite3_finalize(history.addCall);
  history.addCall = nullptr;
  sqlite3_finalize(history.addSourceCall);
  history.addSourceCall = nullptr;
  exec(history, "DROP TABLE temp.run; DROP TABLE temp.source; DROP TABLE temp.better");
  exec(history, "COMMIT");
  check(history, sqlite3_close(history.db));
  history.db = nullptr;
}

}  // namespace history
