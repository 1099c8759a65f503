// Writes a realistic BLUEMOON-style callers log: CR LF lines, a call record
// followed by what the caller did and how the call ended, calls clustered in
// the evening, a mix of connection speeds. The same seed and size give the
// same bytes.
//
//   gen_callers_log [--seed N] [--days N | --size BYTES] [--calls-per-day N] [--date-per-call] --output PATH
//
// With --date-per-call every record carries the day after the one before it
// (a log whose date runs never merge: the hardest case for the progress
// line).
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
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
  std::uint64_t seed = 1989;
  long long days = 28;
  long long sizeBytes = -1;  // when >= 0: write days until the log holds this many bytes
  int callsPerDay = 40;
  bool datePerCall = false;  // each call on the day after the one before
  std::string output;
};

// xorshift64*: small, fast and the same everywhere.
struct Random {
  std::uint64_t state;
};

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
  int total = 0;
  for (int w : weights) total += w;
  int x = below(r, total);
  for (std::size_t i = 0; i < N; ++i) {
    if (x < weights[i]) return static_cast<int>(i);
    x -= weights[i];
  }
  return static_cast<int>(N) - 1;
}

constexpr std::array<std::string_view, 32> kFirstNames = {
    "JOHN", "MARY", "DAVE", "SUSAN", "MIKE", "LINDA", "STEVE", "KAREN", "BOB", "NANCY", "JIM",
    "LISA", "TOM", "DONNA", "BILL", "CAROL", "RICK", "SANDY", "GARY", "JUDY", "PAUL", "ANN",
    "MARK", "DIANE", "KEVIN", "JANET", "BRIAN", "PAM", "GREG", "BETH", "TONY", "ROSE"};
constexpr std::array<std::string_view, 24> kLastNames = {
    "SMITH", "JONES", "BROWN", "MILLER", "DAVIS", "WILSON", "MOORE", "TAYLOR", "CLARK", "LEWIS",
    "WALKER", "HALL", "ALLEN", "YOUNG", "KING", "WRIGHT", "SCOTT", "GREEN", "BAKER", "ADAMS",
    "NELSON", "HILL", "CAMPBELL", "MITCHELL"};
constexpr std::array<std::string_view, 12> kFiles = {
    "PKZ110.EXE", "QMODEM45.ZIP", "TETRIS.ARC", "LHA213.EXE", "SCANV86.ZIP", "DOOM1_2.ZIP",
    "TELIX322.ZIP", "NEWUSER.TXT", "BLUEMOON.DOC", "EMPIRE.ZIP", "4DOS40.ZIP", "ANSI.ARC"};

// Calls per hour of the day: quiet mornings, busy evenings.
constexpr std::array<int, 24> kHourWeights = {6, 4, 2, 1, 1, 1, 1, 2, 3, 4, 4, 5,
                                              6, 5, 5, 6, 8, 10, 13, 16, 18, 17, 14, 10};

// Connection speeds as the board writes them, with how often they occur.
constexpr std::array<std::string_view, 11> kSpeeds = {"2400", "1200", "9600", "300", "4800", "19200",
                                                      "14400", "38400", "12000", "7200", "LOCAL"};
constexpr std::array<int, 11> kSpeedWeights = {40, 20, 12, 5, 5, 6, 6, 2, 1, 1, 2};

constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct Date {
  int month = 1;
  int day = 1;
  int year = 89;  // two digits
};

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
  std::size_t used = 0;
  long long written = 0;
};

void flushOutput(Output& out) {
  if (out.used > 0 && std::fwrite(out.buffer.data(), 1, out.used, out.file) != out.used) {
    std::perror("gen_callers_log: write");
    std::exit(1);
  }
  out.written += static_cast<long long>(out.used);
  out.used = 0;
}

void put(Output& out, std::string_view text) {
  if (out.used + text.size() > out.buffer.size()) flushOutput(out);
  std::memcpy(out.buffer.data() + out.used, text.data(), text.size());
  out.used += text.size();
}

void putTwoDigits(Output& out, int n) {
  const char digits[2] = {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
  put(out, std::string_view(digits, 2));
}

void putNumber(Output& out, int n) {
  char digits[12];
  const int len = std::snprintf(digits, sizeof digits, "%d", n);
  put(out, std::string_view(digits, static_cast<std::size_t>(len)));
}

void putTime(Output& out, int minuteOfDay) {
  putTwoDigits(out, minuteOfDay / 60);
  put(out, ":");
  putTwoDigits(out, minuteOfDay % 60);
}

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
      case 4:
        put(out, "   Message left for SYSOP\r\n");
        break;
      default:
        put(out, "   Door: LEGEND OF THE RED DRAGON\r\n");
        break;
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

void writeDay(Output& out, Random& r, Date& date, int meanCalls, bool datePerCall) {
  // Some days are busier than others.
  const int calls = meanCalls / 2 + below(r, meanCalls + 1);
  std::vector<int> minutes(static_cast<std::size_t>(calls));
  for (int& m : minutes) m = weighted(r, kHourWeights) * 60 + below(r, 60);
  std::sort(minutes.begin(), minutes.end());
  for (int m : minutes) {
    writeCall(out, r, date, m);
    if (datePerCall) advance(date);
  }
}

[[noreturn]] void usage() {
  std::fputs("usage: gen_callers_log [--seed N] [--days N | --size BYTES] [--calls-per-day N] [--date-per-call]\n"
             "                      --output PATH\n",
             stderr);
  std::exit(2);
}

Options readOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--date-per-call") {
      o.datePerCall = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    const char* value = argv[++i];
    if (arg == "--seed") {
      o.seed = std::strtoull(value, nullptr, 10);
    } else if (arg == "--days") {
      o.days = std::atoll(value);
    } else if (arg == "--size") {
      o.sizeBytes = std::atoll(value);
    } else if (arg == "--calls-per-day") {
      o.callsPerDay = std::max(1, std::atoi(value));
    } else if (arg == "--output") {
      o.output = value;
    } else {
      usage();
    }
  }
  if (o.output.empty()) usage();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = readOptions(argc, argv);
  Output out;
  out.file = std::fopen(options.output.c_str(), "wb");
  if (out.file == nullptr) {
    std::perror(options.output.c_str());
    return 1;
  }
  Random r{options.seed * 0x9E3779B97F4A7C15ULL + 1};
  Date date;
  if (options.sizeBytes >= 0) {
    while (out.written + static_cast<long long>(out.used) < options.sizeBytes) {
      writeDay(out, r, date, options.callsPerDay, options.datePerCall);
      advance(date);
    }
  } else {
    for (long long d = 0; d < options.days; ++d) {
      writeDay(out, r, date, options.callsPerDay, options.datePerCall);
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
