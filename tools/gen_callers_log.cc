// Writes a realistic BLUEMOON-style callers log: CR LF lines, a call record
// followed by what the caller did and how the call ended, calls clustered in
// the evening, a mix of connection speeds. The same seed and size give the
// same bytes.
//
//   gen_callers_log [--format=NAME] [--seed=N] [--days=N | --size=BYTES] [--calls-per-day=N] [--date-per-call]
//                   [--three-lines] [--daily] --output=PATH
//
// (gen_callers_log --help lists the options and formats.)
//
// --format callers (the default) writes the callers log described below;
// synchronet, synchronet-json, synchronet-lol, mystic, wwiv, enigma and
// magicka write the log of that board package instead, from 1 January 2025
// on, with Telnet, SSH and a few other connections, scanners that never log
// in, and the other lines those logs carry between the calls.
//
// With --date-per-call every record carries the day after the one before it
// (a log whose date runs never merge: the hardest case for the progress
// line).
//
// With --daily (board packages' formats) PATH is a directory (made when
// missing) that gets the logs as the board names them: one per day for
// Synchronet (MMDDYY.log; its logoff lists MMDDYY.lol), WWIV (YYMMDD.log)
// and Magicka (YYYYMMDD.log);
// for Mystic one per node (node1.log to node4.log, the calls taking the
// nodes in turn); for ENiGMA its log rotated daily (enigma-bbs.log the
// newest day, enigma-bbs.log.0 the day before, ...), for Synchronet's logon
// list likewise (logon.jsonl, logon.0.jsonl, ...); --size counts all of
// them together.
//
// With --three-lines every call is three short lines: the record (a first
// name only), the messages read, the logoff.
//
// A call record: "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud", the
// time 10 characters after the start of "called at ", the date 19 after it,
// the speed 31 after it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns a seed and a few settings into log text, one day at a time. readOptions fills this struct,
// main opens the output and then calls writeDay or writeBoardDay for a day and moves the date on,
// until the wanted days or bytes are reached. Text goes through put into the buffer of Output,
// whose two counters together give the size so far. The choices come from one Random passed along
// by reference, so the order and number of draws are part of the result: one more draw changes
// what follows it. Errors in the arguments or the output end the program on the spot.
struct Options {
  std::string format = "callers";
  std::uint64_t seed = 1989;
  long long days = 28;
  long long sizeBytes = -1;  // when >= 0: write days until the log holds this many bytes
  int callsPerDay = 40;
  bool datePerCall = false;  // each call on the day after the one before
  bool threeLines = false;   // each call three short lines
  bool daily = false;        // one file per day in the directory --output names
  std::string output;
};

// xorshift64*: small, fast and the same everywhere.
struct Random {
  // Must not be zero: the shifts and xors in next turn zero into zero, so the same number would
  // come out for ever.
  std::uint64_t state;
};

// The multiplied value is returned but not stored, so the state itself advances by the three shift
// steps alone. The order of these steps and their shift widths fix the sequence for a given seed.
std::uint64_t next(Random& r) {
  r.state ^= r.state >> 12;
  r.state ^= r.state << 25;
  r.state ^= r.state >> 27;
  return r.state * 0x2545F4914F6CDD1DULL;
}

// A number from 0 to n - 1.
int below(Random& r, int n) { return static_cast<int>((next(r) >> 32) * static_cast<std::uint64_t>(n) >> 32); }

// An index drawn with the given weights.
template <std::size_t N>
int weighted(Random& r, const std::array<int, N>& weights) {
  // Draws x below the sum of the weights, then walks the list, taking off each weight that x is
  // not below. With the weights 60, 30, 3, 4, 1, 2 and x = 91, 60 and 30 come off, 1 is below 3,
  // and the result is index 2.
  int total = 0;
  for (int w : weights) total += w;
  int x = below(r, total);
  for (std::size_t i = 0; i < N; ++i) {
    if (x < weights[i]) return static_cast<int>(i);
    x -= weights[i];
  }
  // With positive weights x starts below their total, so the loop has already returned; this gives
  // the function a result on the remaining path.
  return static_cast<int>(N) - 1;
}

constexpr std::array<std::string_view, 32> kFirstNames = {
    "JOHN", "MARY",  "DAVE",  "SUSAN", "MIKE",  "LINDA", "STEVE", "KAREN", "BOB",  "NANCY", "JIM",
    "LISA", "TOM",   "DONNA", "BILL",  "CAROL", "RICK",  "SANDY", "GARY",  "JUDY", "PAUL",  "ANN",
    "MARK", "DIANE", "KEVIN", "JANET", "BRIAN", "PAM",   "GREG",  "BETH",  "TONY", "ROSE"};
constexpr std::array<std::string_view, 24> kLastNames = {"SMITH", "JONES",  "BROWN",  "MILLER", "DAVIS",    "WILSON",
                                                         "MOORE", "TAYLOR", "CLARK",  "LEWIS",  "WALKER",   "HALL",
                                                         "ALLEN", "YOUNG",  "KING",   "WRIGHT", "SCOTT",    "GREEN",
                                                         "BAKER", "ADAMS",  "NELSON", "HILL",   "CAMPBELL", "MITCHELL"};
constexpr std::array<std::string_view, 12> kFiles = {"PKZ110.EXE",   "QMODEM45.ZIP", "TETRIS.ARC",   "LHA213.EXE",
                                                     "SCANV86.ZIP",  "DOOM1_2.ZIP",  "TELIX322.ZIP", "NEWUSER.TXT",
                                                     "BLUEMOON.DOC", "EMPIRE.ZIP",   "4DOS40.ZIP",   "ANSI.ARC"};

// Calls per hour of the day: quiet mornings, busy evenings.
constexpr std::array<int, 24> kHourWeights = {6, 4, 2, 1, 1, 1,  1,  2,  3,  4,  4,  5,
                                              6, 5, 5, 6, 8, 10, 13, 16, 18, 17, 14, 10};

// Connection speeds as the board writes them, with how often they occur.
constexpr std::array<std::string_view, 11> kSpeeds = {"2400",  "1200",  "9600",  "300",  "4800", "19200",
                                                      "14400", "38400", "12000", "7200", "LOCAL"};
// Runs parallel to kSpeeds, entry by entry, so both must be reordered or extended together. The
// weights add up to 100, which makes 2400 baud 40 calls in 100.
constexpr std::array<int, 11> kSpeedWeights = {40, 20, 12, 5, 5, 6, 6, 2, 1, 1, 2};

constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct Date {
  int month = 1;
  int day = 1;
  int year = 89;  // two digits
};

// Dividing by 4 is enough of a leap year test for a two-digit year, and it makes year 0 a leap
// year, as 2000 was. From 02-28-89 the day becomes 29, which is past the length of 28, so the date
// turns into 03-01-89; 12-31-99 is followed by 01-01-00.
void advance(Date& d) {
  const bool leap = d.year % 4 == 0;
  const int length = kMonthDays[static_cast<std::size_t>(d.month - 1)] + (d.month == 2 && leap ? 1 : 0);
  if (++d.day > length) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      d.year = (d.year + 1) % 100;
    }
  }
}

// Output buffered in large blocks.
struct Output {
  std::FILE* file = nullptr;
  std::vector<char> buffer = std::vector<char>(1 << 20);
  // Bytes waiting in the buffer and not yet handed to the file.
  std::size_t used = 0;
  // Bytes already handed over by flushOutput. It is not reset when a file is closed, so with daily
  // logs it runs on over all of them, and written + used is the size that --size is measured
  // against.
  long long written = 0;
};

// Does no write when nothing is waiting, but may be called at any time after the file is open. A
// short write ends the program with status 1, so the counters below are reached only after a full
// one.
void flushOutput(Output& out) {
  if (out.used > 0 && std::fwrite(out.buffer.data(), 1, out.used, out.file) != out.used) {
    std::perror("gen_callers_log: write");
    std::exit(1);
  }
  out.written += static_cast<long long>(out.used);
  out.used = 0;
}

// Copies the text at once, so callers may pass views of local arrays and temporaries. One piece
// must fit into the whole buffer, because flushing makes room but the buffer never grows.
void put(Output& out, std::string_view text) {
  if (out.used + text.size() > out.buffer.size()) flushOutput(out);
  std::memcpy(out.buffer.data() + out.used, text.data(), text.size());
  out.used += text.size();
}

// Keeps the last two digits of a number that is not negative: 7 gives 07 and 2025 would give 25.
void putTwoDigits(Output& out, int n) {
  const char digits[2] = {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
  put(out, std::string_view(digits, 2));
}

// Twelve characters hold the longest 32-bit value, -2147483648, and its terminating null.
void putNumber(Output& out, int n) {
  char digits[12];
  const int len = std::snprintf(digits, sizeof digits, "%d", n);
  put(out, std::string_view(digits, static_cast<std::size_t>(len)));
}

// Takes minutes since midnight, 0 to 1439: 850 is 14 hours and 10 minutes and gives 14:10.
void putTime(Output& out, int minuteOfDay) {
  putTwoDigits(out, minuteOfDay / 60);
  put(out, ":");
  putTwoDigits(out, minuteOfDay % 60);
}

// The month comes first, so 01-02-89 is 2 January.
void putDate(Output& out, const Date& d) {
  putTwoDigits(out, d.month);
  put(out, "-");
  putTwoDigits(out, d.day);
  put(out, "-");
  putTwoDigits(out, d.year);
}

void putName(Output& out, int first, int last) {
  put(out, kFirstNames[static_cast<std::size_t>(first)]);
  put(out, " ");
  put(out, kLastNames[static_cast<std::size_t>(last)]);
}

// One call: the record and what the caller did until logging off.
void writeCall(Output& out, Random& r, const Date& date, int minuteOfDay) {
  const int first = below(r, static_cast<int>(kFirstNames.size()));
  const int last = below(r, static_cast<int>(kLastNames.size()));
  putName(out, first, last);
  put(out, " called at ");
  putTime(out, minuteOfDay);
  put(out, " on ");
  putDate(out, date);
  put(out, " at ");
  const std::string_view speed = kSpeeds[static_cast<std::size_t>(weighted(r, kSpeedWeights))];
  put(out, speed);
  put(out, speed == "LOCAL" ? "\r\n" : " baud\r\n");

  // Zero to two lines of what the caller did, then how the call ended: two
  // more lines on average.
  const int activities = below(r, 3);
  int minute = minuteOfDay;
  auto later = [&] { minute = std::min(minute + 1 + below(r, 9), 24 * 60 - 1); };
  for (int i = 0; i < activities; ++i) {
    later();
    switch (below(r, 6)) {
      case 0:
        put(out, "   Read ");
        putNumber(out, below(r, 60));
        put(out, " messages, left ");
        putNumber(out, below(r, 4));
        put(out, "\r\n");
        break;
      case 1:
        put(out, "   Downloaded ");
        put(out, kFiles[static_cast<std::size_t>(below(r, static_cast<int>(kFiles.size())))]);
        put(out, "\r\n");
        break;
      case 2:
        put(out, "   Uploaded ");
        put(out, kFiles[static_cast<std::size_t>(below(r, static_cast<int>(kFiles.size())))]);
        put(out, "\r\n");
        break;
      case 3:
        put(out, "   Paged the sysop at ");
        putTime(out, minute);
        put(out, "\r\n");
        break;
      case 4: put(out, "   Message left for SYSOP\r\n"); break;
      default: put(out, "   Door: LEGEND OF THE RED DRAGON\r\n"); break;
    }
  }
  later();
  if (below(r, 5) == 0) {
    put(out, "*** Carrier lost\r\n");
  } else {
    put(out, "   ");
    putName(out, first, last);
    put(out, " logged off at ");
    putTime(out, minute);
    put(out, " on ");
    putDate(out, date);
    put(out, "\r\n");
  }
}

// One call in three short lines.
void writeShortCall(Output& out, Random& r, const Date& date, int minuteOfDay) {
  put(out, kFirstNames[static_cast<std::size_t>(below(r, static_cast<int>(kFirstNames.size())))]);
  put(out, " called at ");
  putTime(out, minuteOfDay);
  put(out, " on ");
  putDate(out, date);
  put(out, " at ");
  put(out, kSpeeds[static_cast<std::size_t>(weighted(r, kSpeedWeights))]);
  put(out, "\r\n   Read ");
  putNumber(out, below(r, 60));
  put(out, " msgs\r\n   Off at ");
  // 1 to 20 minutes after the call, held at 23:59 for the same reason as in writeCall.
  putTime(out, std::min(minuteOfDay + 1 + below(r, 20), 24 * 60 - 1));
  put(out, "\r\n");
}

// Writes the calls of one day and leaves moving to the next day to main. The date is a reference
// because datePerCall moves it on within the day's calls as well.
void writeDay(Output& out, Random& r, Date& date, int meanCalls, bool datePerCall, bool threeLines) {
  // Some days are busier than others.
  const int calls = meanCalls / 2 + below(r, meanCalls + 1);
  std::vector<int> minutes(static_cast<std::size_t>(calls));
  for (int& m : minutes) m = weighted(r, kHourWeights) * 60 + below(r, 60);
  // The times are drawn in no order, and sorting them makes the records run forward through the
  // day. Two calls may share a minute. Each call is written whole before the next, so a logoff can
  // carry a later time than the record that follows it.
  std::sort(minutes.begin(), minutes.end());
  for (int m : minutes) {
    if (threeLines) {
      writeShortCall(out, r, date, m);
    } else {
      writeCall(out, r, date, m);
    }
    if (datePerCall) advance(date);
  }
}

// --- the logs of today's board packages -------------------------------------

constexpr std::array<std::string_view, 6> kHandles = {"Carol Tester", "Dave Example", "Eve Sample",
                                                      "Frank Modem",  "Grace",        "Zed"};

// How callers come in: telnet, ssh, rlogin, web, modem, local.
constexpr std::array<int, 6> kConnectionWeights = {60, 30, 3, 4, 1, 2};

// Days from 1970-01-01 to the date (4-digit year).
long long daysFromCivil(int y, int m, int d) {
  // Counts January and February as the last months of the year before, which puts the leap day at
  // the very end of the counted year. The comparison gives 1 or 0.
  y -= m <= 2;
  // Whole 400-year spans, after which the calendar repeats; the - 399 rounds years below zero down
  // instead of towards zero.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  // Days since 1 March. The factor 153 over 5 follows the month lengths of 31 and 30 days from
  // March on: 1 March gives 0, and 1 January, counted as month 10, gives 1532 / 5 = 306.
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Adds the 146097 days of each span and takes off the days up to 1970-01-01. For 2025-01-01 the
  // counted year is 2024, so era is 5, yoe 24 and doe 9072, and 730485 + 9072 - 719468 = 20089.
  return era * 146097 + doe - 719468;
}

// The date and the day count must name the same day. main sets the count once from the date, and
// nextBoardDay then moves both.
struct BoardDay {
  int year = 2025;
  int month = 1;
  int day = 1;
  long long days = 0;  // since 1970-01-01
};

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts with Thursday because day 0, 1970-01-01, was one, so days % 7 is the index. Day 20089
// leaves 6, which is Wednesday, 1 January 2025.
constexpr std::array<std::string_view, 7> kWeekdays = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};

// Fills on the left up to the width and never cuts a longer number: 42 with width 4 and fill '0'
// gives 0042. Width 0 means no filling, which is how long long values too big for putNumber are
// written.
void putPadded(Output& out, long long n, int width, char fill = ' ') {
  char digits[24];
  const int len = std::snprintf(digits, sizeof digits, "%lld", n);
  for (int i = len; i < width; ++i) put(out, std::string_view(&fill, 1));
  put(out, std::string_view(digits, static_cast<std::size_t>(len)));
}

// Writes nothing to the log; the result goes into name, replacing what was there, so one string
// can serve a whole day. Both names are drawn even when the last name ends up unused.
void putHandle(Output& out, Random& r, std::string& name) {
  const int first = below(r, static_cast<int>(kFirstNames.size()));
  const int last = below(r, static_cast<int>(kLastNames.size()));
  name.assign(kFirstNames[static_cast<std::size_t>(first)]);
  // Handles as users pick them: first letter capital, some with a last name.
  for (std::size_t i = 1; i < name.size(); ++i) name[i] = static_cast<char>(name[i] - 'A' + 'a');
  // Half of the handles get a last name, which keeps its capital first letter: SMITH is added to
  // John as " Smith".
  if (below(r, 2) == 0) {
    name += ' ';
    name += kLastNames[static_cast<std::size_t>(last)][0];
    std::string_view rest = kLastNames[static_cast<std::size_t>(last)].substr(1);
    for (char c : rest) name += static_cast<char>(c - 'A' + 'a');
  }
  // About one handle in 40 is replaced by a fixed one. The 6 is the size of kHandles and must
  // change with it.
  if (below(r, 40) == 0) name = std::string(kHandles[static_cast<std::size_t>(below(r, 6))]);
  (void)out;
}

struct Gen {
  std::string format;
  Output* out;
  Random& r;
  std::vector<Output>* nodeLogs = nullptr;  // Mystic with --daily: a log per node, each call to its node's
  long long calls = 0;
  bool twelveHour = false;
  // Raised before it is printed, so the first call is number 4712.
  long long callerNumber = 4711;
  // Stands for one connection in the Magicka log; scanners take a number of their own from it too.
  long long pid = 30000;
  long long session = 0;
};

void putClock(Gen& g, int minuteOfDay) {
  if (!g.twelveHour) {
    putTime(*g.out, minuteOfDay);
    put(*g.out, " ");
    return;
  }
  const int hour = minuteOfDay / 60;
  putTwoDigits(*g.out, hour % 12 == 0 ? 12 : hour % 12);
  put(*g.out, ":");
  putTwoDigits(*g.out, minuteOfDay % 60);
  put(*g.out, hour < 12 ? "a" : "p");
}

void synchronetCall(Gen& g, const BoardDay& d, int minute, int connection, const std::string& name, bool logon) {
  Output& out = *g.out;
  put(out, "@  ");
  putClock(g, minute);
  put(out, "  ");
  put(out, kWeekdays[static_cast<std::size_t>(d.days % 7)]);
  put(out, " ");
  put(out, kMonthNames[static_cast<std::size_t>(d.month - 1)]);
  put(out, " ");
  putTwoDigits(out, d.day);
  put(out, " ");
  putNumber(out, d.year);
  put(out, "            Node ");
  putPadded(out, 1 + below(g.r, 8), 3);
  put(out, "\r\n@+ ");
  put(out, connection == 1 ? "SSH" : connection == 2 ? "RLogin" : "Telnet");
  put(out, "  host-");
  putNumber(out, below(g.r, 250));
  put(out, ".example.net [192.0.2.");
  putNumber(out, 1 + below(g.r, 250));
  put(out, "]\r\n");
  if (connection == 4) put(out, "@S SEXPOTS connection detected at 30000 bps\r\n@* CID: 5550100 EXAMPLE CALLER\r\n");
  if (!logon) {
    // A new user: the registration, then the logon that completes it.
    put(out, "N  New user registration begun\r\nN  New user: ");
    put(out, name);
    put(out, "\r\n");
  }
  put(out, "++ (");
  putPadded(out, 1 + below(g.r, 500), 4, '0');
  put(out, ")  ");
  put(out, name);
  for (std::size_t i = name.size(); i < 25; ++i) put(out, " ");
  put(out, below(g.r, 4) == 0 ? "  Fast-Logon " : "  Logon ");
  putNumber(out, static_cast<int>(++g.callerNumber));
  put(out, " - ");
  putNumber(out, 1 + below(g.r, 3));
  put(out, "\r\n");
  for (int i = below(g.r, 4); i > 0; --i) put(out, "   Read 12 messages in General\r\n");
  put(out, "@- ");
  putClock(g, std::min(minute + 5, 24 * 60 - 1));
  put(out, "  T:  5   R:  0   P:  0   E:  0   F:  0   U:  0K 0   D:  0K 0\r\n\r\n");
}

// A line of Synchronet's logoff list MMDDYY.lol: the alias in 25 columns,
// node, connection, logon and logoff times, minutes and six counts.
void lolCall(Gen& g, int minute, int connection, const std::string& name) {
  Output& out = *g.out;
  put(out, std::string_view(name).substr(0, 25));
  for (std::size_t i = name.size(); i < 25; ++i) put(out, " ");
  put(out, " ");
  const int node = 1 + below(g.r, 8);
  putNumber(out, node);
  put(out, node < 10 ? "  " : " ");
  const std::string_view word = connection == 1   ? "SSH     "
                                : connection == 2 ? "RLogin  "
                                : connection == 4 ? "30000   "
                                                  : "Telnet  ";
  put(out, word);
  put(out, " ");
  const int minutes = 1 + below(g.r, 60);
  putTime(out, minute);
  put(out, " ");
  putTime(out, (minute + minutes) % (24 * 60));
  put(out, " ");
  putPadded(out, minutes, 3);
  for (int i = 0; i < 6; ++i) {
    put(out, " ");
    putPadded(out, below(g.r, 20), 2);
  }
  put(out, "\r\n");
}

void jsonlCall(Gen& g, const BoardDay& d, int minute, int connection, const std::string& name) {
  Output& out = *g.out;
  put(out, "{\"time\":");
  putPadded(out, d.days * 86400 + minute * 60 + below(g.r, 60), 0);
  put(out, ",\"protocol\":\"");
  const std::string_view protocol = connection == 1 ? "SSH" : connection == 2 ? "RLogin" : "Telnet";
  put(out, protocol);
  put(out, "\",\"user\":{\"number\":");
  putNumber(out, 1 + below(g.r, 500));
  put(out, ",\"alias\":\"");
  put(out, name);
  put(out, "\",\"name\":\"");
  put(out, name);
  put(out, "\",\"handle\":\"");
  put(out, name.substr(0, name.find(' ')));
  put(out, "\",\"location\":\"Springfield\",\"note\":\"\",\"ip_address\":\"192.0.2.");
  putNumber(out, 1 + below(g.r, 250));
  put(out, "\",\"host_name\":\"host.example.net\",\"connection\":\"");
  put(out, protocol);
  put(out, "\",\"logontime\":");
  putPadded(out, d.days * 86400 + minute * 60, 0);
  put(out, ",\"stats\":{\"total_logons\":");
  putNumber(out, below(g.r, 900));
  put(out, ",\"logons_today\":1,\"laston_date\":");
  putPadded(out, d.days * 86400 - 86400, 0);
  put(out, "}},\"node\":");
  putNumber(out, 1 + below(g.r, 8));
  put(out, ",\"total\":");
  putNumber(out, static_cast<int>(++g.callerNumber));
  put(out,
      ",\"terminal\":{\"desc\":\"ANSI\",\"type\":\"ANSI\",\"charset\":\"CP437\","
      "\"support\":15,\"columns\":80,\"rows\":24}}\n");
}

void mysticPrefix(Gen& g, const BoardDay& d, int minute) {
  put(*g.out, kMonthNames[static_cast<std::size_t>(d.month - 1)]);
  put(*g.out, " ");
  putTwoDigits(*g.out, d.day);
  put(*g.out, " ");
  putNumber(*g.out, d.year);
  put(*g.out, " ");
  putTime(*g.out, minute);
  put(*g.out, " ");
}

void mysticCall(Gen& g, const BoardDay& d, int minute, int connection, const std::string& name, bool logon) {
  put(*g.out, "----------------------------------------\n");
  mysticPrefix(g, d, minute);
  if (connection == 5) {
    put(*g.out, "Connect from  ()\n");
  } else {
    put(*g.out, "Connect from 192.0.2.");
    putNumber(*g.out, 1 + below(g.r, 250));
    put(*g.out, " (host.example.net)\n");
  }
  mysticPrefix(g, d, minute);
  if (logon) {
    put(*g.out, name);
    put(*g.out, " logged in\n");
  } else {
    put(*g.out, "NEW USER\n");
    mysticPrefix(g, d, minute);
    put(*g.out, "Created Account: ");
    put(*g.out, name);
    put(*g.out, "\n");
  }
  mysticPrefix(g, d, std::min(minute + 9, 24 * 60 - 1));
  put(*g.out, below(g.r, 4) == 0 ? "User dropped carrier\n" : "User logged off\n");
}

void wwivCall(Gen& g, const BoardDay& d, int minute, int connection, const std::string& name) {
  Output& out = *g.out;
  put(out, "\r\n");
  putNumber(out, static_cast<int>(++g.callerNumber));
  put(out, ": ");
  put(out, name);
  put(out, " #");
  putNumber(out, 1 + below(g.r, 500));
  put(out, " ");
  putTime(out, minute);
  put(out, ":");
  putTwoDigits(out, below(g.r, 60));
  put(out, " ");
  putTwoDigits(out, d.month);
  put(out, "/");
  putTwoDigits(out, d.day);
  put(out, "/");
  putNumber(out, d.year);
  put(out, connection == 1 ? "   SSH - " : connection == 5 ? "   KB - " : "   TELNET - ");
  putNumber(out, 1 + below(g.r, 3));
  put(out, " (");
  putNumber(out, 1 + below(g.r, 4));
  put(out, ")\r\n\r\n");
  if (connection != 5) put(out, "   Remote IP: 192.0.2.10\r\n");
  put(out, "   Read the General sub\r\n\r\n  Logged Off At ");
  putTime(out, std::min(minute + 9, 24 * 60 - 1));
  put(out, ":00\r\nRead: 12   Time on: 9 minutes.\r\n\n");
}

void enigmaTime(Gen& g, const BoardDay& d, int minute, int second, int milli) {
  put(*g.out, "\"time\":\"");
  putNumber(*g.out, d.year);
  put(*g.out, "-");
  putTwoDigits(*g.out, d.month);
  put(*g.out, "-");
  putTwoDigits(*g.out, d.day);
  put(*g.out, "T");
  putTime(*g.out, minute);
  put(*g.out, ":");
  putTwoDigits(*g.out, second);
  put(*g.out, ".");
  putPadded(*g.out, milli, 3, '0');
  put(*g.out, "Z\",\"v\":0}\n");
}

void enigmaCall(Gen& g, const BoardDay& d, int minute, int connection, const std::string& name, bool logon) {
  Output& out = *g.out;
  char id[16];
  std::snprintf(id, sizeof id, "S%07llx", ++g.session);
  const int node = 1 + below(g.r, 8);
  const std::string_view server = connection == 1 ? "SSH" : connection == 3 ? "WebSocket" : "Telnet";
  if (connection == 1) {
    put(out,
        "{\"name\":\"ENiGMA\xC2\xBD\",\"hostname\":\"bbs1\",\"pid\":4242,\"level\":30,"
        "\"msg\":\"New SSH connection\",");
    enigmaTime(g, d, minute, 0, below(g.r, 1000));
  }
  put(out, "{\"name\":\"ENiGMA\xC2\xBD\",\"hostname\":\"bbs1\",\"pid\":4242,\"nodeId\":");
  putNumber(out, node);
  put(out, ",\"sessionId\":\"");
  put(out, id);
  put(out,
      "\",\"level\":30,\"remoteAddress\":\"::ffff:192.0.2.10\",\"friendlyRemoteAddress\":\"192.0.2.10\","
      "\"serverName\":\"");
  put(out, server);
  put(out, "\",\"isSecure\":false,\"port\":8888,\"family\":\"IPv4\",\"msg\":\"Client connected on node ");
  putNumber(out, node);
  put(out, " (");
  put(out, server);
  put(out, "/8888)\",");
  enigmaTime(g, d, minute, 1, below(g.r, 1000));
  for (int i = below(g.r, 3); i > 0; --i) {
    put(out, "{\"name\":\"ENiGMA\xC2\xBD\",\"hostname\":\"bbs1\",\"pid\":4242,\"nodeId\":");
    putNumber(out, node);
    put(out, ",\"sessionId\":\"");
    put(out, id);
    put(out, "\",\"level\":20,\"term\":\"ansi\",\"msg\":\"Terminal type detected\",");
    enigmaTime(g, d, minute, 2, below(g.r, 1000));
  }
  if (logon) {
    put(out, "{\"name\":\"ENiGMA\xC2\xBD\",\"hostname\":\"bbs1\",\"pid\":4242,\"nodeId\":");
    putNumber(out, node);
    put(out, ",\"sessionId\":\"");
    put(out, id);
    put(out, "\",\"username\":\"");
    put(out, name);
    put(out, "\",\"level\":30,\"msg\":\"User \\\"");
    put(out, name);
    put(out, "\\\" successfully logged in\",");
    enigmaTime(g, d, minute, 20, below(g.r, 1000));
  }
  put(out,
      "{\"name\":\"ENiGMA\xC2\xBD\",\"hostname\":\"bbs1\",\"pid\":4242,\"level\":30,"
      "\"connectionCount\":0,\"nodeId\":");
  putNumber(out, node);
  put(out, ",\"msg\":\"Client disconnected from node ");
  putNumber(out, node);
  put(out, "\",");
  enigmaTime(g, d, minute, 50, below(g.r, 1000));
}

void magickaLine(Gen& g, int minute, int second, long long pid, int ip) {
  putTime(*g.out, minute);
  put(*g.out, ":");
  putTwoDigits(*g.out, second);
  put(*g.out, " [");
  putPadded(*g.out, pid, 0);
  put(*g.out, "][192.0.2.");
  putNumber(*g.out, ip);
  put(*g.out, "] ");
}

void magickaCall(Gen& g, int minute, int connection, const std::string& name, bool logon) {
  const long long pid = ++g.pid;
  const int ip = 1 + below(g.r, 250);
  const int node = 1 + below(g.r, 8);
  magickaLine(g, minute, 1, pid, ip);
  put(*g.out, connection == 1 ? "Incoming SSH connection on node " : "Incoming Telnet connection on node ");
  putNumber(*g.out, node);
  put(*g.out, "\n");
  magickaLine(g, minute, 20, pid, ip);
  if (logon) {
    put(*g.out, name);
    put(*g.out, " logged in, on node ");
    putNumber(*g.out, node);
    put(*g.out, "\n");
  } else {
    put(*g.out, "New user on node ");
    putNumber(*g.out, node);
    put(*g.out, "\n");
  }
  magickaLine(g, std::min(minute + 9, 24 * 60 - 1), 0, pid, ip);
  put(*g.out, "Node ");
  putNumber(*g.out, node);
  put(*g.out, " disconnected (Log out)\n");
}

void writeBoardDay(Gen& g, const BoardDay& d, int meanCalls) {
  const int calls = meanCalls / 2 + below(g.r, meanCalls + 1);
  std::vector<int> minutes(static_cast<std::size_t>(calls));
  for (int& m : minutes) m = weighted(g.r, kHourWeights) * 60 + below(g.r, 60);
  std::sort(minutes.begin(), minutes.end());
  std::string name;
  for (int m : minutes) {
    // Mystic writes each node's calls to that node's log; the calls take the
    // nodes in turn.
    if (g.nodeLogs != nullptr)
      g.out = &(*g.nodeLogs)[static_cast<std::size_t>(g.calls % static_cast<long long>(g.nodeLogs->size()))];
    ++g.calls;
    putHandle(*g.out, g.r, name);
    const int connection = weighted(g.r, kConnectionWeights);
    const bool logon = below(g.r, 20) != 0;  // else a new user
    if (g.format == "synchronet") {
      synchronetCall(g, d, m, connection, name, logon);
    } else if (g.format == "synchronet-json") {
      jsonlCall(g, d, m, connection, name);
    } else if (g.format == "synchronet-lol") {
      lolCall(g, m, connection, name);
    } else if (g.format == "mystic") {
      mysticCall(g, d, m, connection, name, logon);
    } else if (g.format == "wwiv") {
      wwivCall(g, d, m, connection, name);
    } else if (g.format == "enigma") {
      enigmaCall(g, d, m, connection, name, logon);
    } else {
      magickaCall(g, m, connection, name, logon);
    }
    // Now and then a scanner that connects and never logs in.
    if (below(g.r, 4) == 0) {
      if (g.format == "enigma") enigmaCall(g, d, m, 0, name, false);
      if (g.format == "magicka") {
        const long long pid = ++g.pid;
        magickaLine(g, m, 30, pid, 99);
        put(*g.out, "Incoming Telnet connection on node 8\n");
        magickaLine(g, m, 40, pid, 99);
        put(*g.out, "Node 8 disconnected (Incorrect Login)\n");
      }
    }
  }
}

void nextBoardDay(BoardDay& d) {
  static constexpr std::array<int, 12> kLength = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The year has four digits here, so the full rule applies: 2000 is a leap year, 2100 is not.
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  const int length = kLength[static_cast<std::size_t>(d.month - 1)] + (d.month == 2 && leap ? 1 : 0);
  if (++d.day > length) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      ++d.year;
    }
  }
  // Outside the tests on purpose, since the count goes up by one on ordinary days and at month
  // ends alike; the weekday and the JSON times depend on it.
  ++d.days;
}

// The name a board gives the log of day `d` (Synchronet's daily logs and
// logoff lists, WWIV, Magicka; the others name their logs otherwise, see
// main).
std::string dailyName(const std::string& format, const BoardDay& d) {
  char name[32];
  if (format == "magicka") {
    std::snprintf(name, sizeof name, "%04d%02d%02d.log", d.year, d.month, d.day);
  } else if (format == "synchronet") {
    std::snprintf(name, sizeof name, "%02d%02d%02d.log", d.month, d.day, d.year % 100);
  } else if (format == "synchronet-lol") {
    std::snprintf(name, sizeof name, "%02d%02d%02d.lol", d.month, d.day, d.year % 100);
  } else if (format == "wwiv") {
    std::snprintf(name, sizeof name, "%02d%02d%02d.log", d.year % 100, d.month, d.day);
  } else {
    std::snprintf(name, sizeof name, "day-%lld.tmp", d.days);
  }
  return name;
}

// Starts writing `path` into `out`.
void openOutput(Output& out, const std::string& path) {
  // Binary mode keeps the line ends as written; in text mode Windows would turn each LF into CR
  // LF. An existing file is emptied, and a missing directory is not created but ends the program
  // with status 1.
  out.file = std::fopen(path.c_str(), "wb");
  if (out.file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// Ends the file `out` writes.
void closeOutput(Output& out, const std::string& path) {
  // Must come before fclose, which knows nothing of the bytes still in our own buffer. It also
  // leaves used at 0, so the next daily file starts empty.
  flushOutput(out);
  // The C library may hold back data until now, so a full disk can show up here for the first
  // time.
  if (std::fclose(out.file) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  out.file = nullptr;
}

constexpr std::array<std::string_view, 8> kFormats = {"callers", "synchronet", "synchronet-json", "synchronet-lol",
                                                      "mystic",  "wwiv",       "enigma",          "magicka"};

void writeUsage(std::FILE* to) {
  std::fputs(
      "Usage: gen_callers_log [OPTION]... --output=PATH\n"
      "Write a realistic log of calls to PATH; the same options give the same bytes.\n"
      "\n"
      "  --format=NAME        the log's format (callers by default):\n"
      "                      ",
      to);
  for (std::size_t i = 0; i < kFormats.size(); ++i)
    std::fprintf(to, "%s%.*s", i == 0 ? " " : ", ", static_cast<int>(kFormats[i].size()), kFormats[i].data());
  std::fputs(
      "\n"
      "  --seed=N             the seed of the random choices (1989)\n"
      "  --days=N             the days the log covers (28)\n"
      "  --size=BYTES         days until the log holds this many bytes, instead of --days\n"
      "  --calls-per-day=N    calls on an average day (40)\n"
      "  --date-per-call      each call on the day after the one before (callers only)\n"
      "  --three-lines        three lines per call: the record, the messages read, the\n"
      "                       logoff (callers only)\n"
      "  --daily              PATH is a directory (made when missing): the logs as the\n"
      "                       board names them (board formats only)\n"
      "  --output=PATH        the file to write\n"
      "  --help               show this help and exit\n"
      "\n"
      "A value may also follow its option as the next argument. The sample log is\n"
      "--seed=1989 --days=28 --calls-per-day=40.\n",
      to);
}

// Status 2 marks a wrong command line, while failures to write end with 1.
[[noreturn]] void usageError(const std::string& why) {
  std::fprintf(stderr, "gen_callers_log: %s\nTry 'gen_callers_log --help' for more information.\n", why.c_str());
  std::exit(2);
}

// Reads the arguments from left to right, so a repeated option keeps its last value. Numbers are
// not checked: text that is no number counts as 0.
Options readOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      writeUsage(stdout);
      // Flushing first shows whether the help really got out, and the exit status follows from
      // that.
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (arg == "--date-per-call") {
      o.datePerCall = true;
      continue;
    }
    if (arg == "--three-lines") {
      o.threeLines = true;
      continue;
    }
    if (arg == "--daily") {
      o.daily = true;
      continue;
    }
    // --name=value or --name value.
    std::string value;
    const std::size_t equals = arg.find('=');
    if (equals != std::string_view::npos) {
      // The value has to be taken before arg is cut down to the name, or it would be lost.
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    } else if (i + 1 < argc) {
      // Steps over the argument it uses, whatever that looks like, even one that begins with two
      // dashes.
      value = argv[++i];
    } else {
      usageError("option '" + std::string(arg) + "' needs a value");
    }
    if (arg == "--format") {
      o.format = value;
    } else if (arg == "--seed") {
      o.seed = std::strtoull(value.c_str(), nullptr, 10);
    } else if (arg == "--days") {
      o.days = std::atoll(value.c_str());
    } else if (arg == "--size") {
      // Any value from 0 up replaces --days; 0 is reached before the first day and gives an empty
      // log, and a negative value leaves --days in force.
      o.sizeBytes = std::atoll(value.c_str());
    } else if (arg == "--calls-per-day") {
      // At least 1, since with a mean of 0 no day would have calls and a log asked for by size
      // would never fill.
      o.callsPerDay = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--output") {
      o.output = value;
    } else {
      usageError("unrecognized option '" + std::string(arg) + "'");
    }
  }
  // Checked after the loop, so the options may come in any order.
  if (o.output.empty()) usageError("no --output given");
  if (std::find(kFormats.begin(), kFormats.end(), o.format) == kFormats.end())
    usageError("--format: '" + o.format + "' is not a format it writes");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = readOptions(argc, argv);
  Output out;
  Random r{options.seed * 0x9E3779B97F4A7C15ULL + 1};
  if (options.format != "callers") {
    Gen g{options.format, &out, r};
    g.twelveHour = options.seed % 2 == 1;
    BoardDay day;
    day.days = daysFromCivil(day.year, day.month, day.day);
    // With --daily the folder is made when it is missing. Mystic keeps one
    // log per node (node1.log ... node4.log) for all days; ENiGMA one log,
    // rotated daily: enigma-bbs.log holds the newest day, enigma-bbs.log.0
    // the one before, and so on (ENiGMA keeps three rotations by default,
    // more when its configuration says so); Synchronet's logon list the same
    // way, logon.jsonl, logon.0.jsonl, ...
    const bool mysticNodes = options.daily && options.format == "mystic";
    const bool rotations = options.daily && (options.format == "enigma" || options.format == "synchronet-json");
    std::vector<Output> nodeLogs;
    auto nodePath = [&](std::size_t i) { return options.output + "/node" + std::to_string(i + 1) + ".log"; };
    if (options.daily) {
      std::error_code error;
      std::filesystem::create_directories(options.output, error);
      if (error) {
        std::fprintf(stderr, "%s: %s\n", options.output.c_str(), error.message().c_str());
        return 1;
      }
    }
    if (mysticNodes) {
      nodeLogs.resize(4);
      for (std::size_t i = 0; i < nodeLogs.size(); ++i) openOutput(nodeLogs[i], nodePath(i));
      g.nodeLogs = &nodeLogs;
    }
    if (!options.daily) openOutput(out, options.output);
    auto written = [&] {
      long long total = out.written + static_cast<long long>(out.used);
      for (const Output& node : nodeLogs) total += node.written + static_cast<long long>(node.used);
      return total;
    };
    std::vector<std::string> dayFiles;
    for (long long n = 0; options.sizeBytes >= 0 ? written() < options.sizeBytes : n < options.days; ++n) {
      const std::string path = options.output + "/" + dailyName(options.format, day);
      if (options.daily && !mysticNodes) openOutput(out, path);
      writeBoardDay(g, day, options.callsPerDay);
      if (options.daily && !mysticNodes) closeOutput(out, path);
      if (rotations) dayFiles.push_back(path);
      nextBoardDay(day);
    }
    for (std::size_t i = 0; i < nodeLogs.size(); ++i) closeOutput(nodeLogs[i], nodePath(i));
    for (std::size_t i = 0; i < dayFiles.size(); ++i) {
      const std::size_t back = dayFiles.size() - 1 - i;  // days before the newest
      const std::string rotation = back == 0 ? "" : std::to_string(back - 1);
      const std::string name = options.format == "enigma" ? "enigma-bbs.log" + (back == 0 ? "" : "." + rotation)
                                                          : "logon" + (back == 0 ? "" : "." + rotation) + ".jsonl";
      if (std::rename(dayFiles[i].c_str(), (options.output + "/" + name).c_str()) != 0) {
        std::perror(name.c_str());
        return 1;
      }
    }
    if (!options.daily) closeOutput(out, options.output);
    return 0;
  }
  openOutput(out, options.output);
  Date date;
  if (options.sizeBytes >= 0) {
    while (out.written + static_cast<long long>(out.used) < options.sizeBytes) {
      writeDay(out, r, date, options.callsPerDay, options.datePerCall, options.threeLines);
      advance(date);
    }
  } else {
    for (long long d = 0; d < options.days; ++d) {
      writeDay(out, r, date, options.callsPerDay, options.datePerCall, options.threeLines);
      advance(date);
    }
  }
  flushOutput(out);
  if (std::fclose(out.file) != 0) {
    std::perror(options.output.c_str());
    return 1;
  }
  return 0;
}
