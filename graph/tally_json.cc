/*
 * Writes a tally as one JSON object by appending to a single string, member by member in a fixed
 * order. The counts are copied as they stand; only the busiest figures are worked out here, from
 * the same half-hour and weekday tables. Commas, brackets and line breaks are placed by hand, so
 * each list writes its separator before every entry but the first. Free text has to go through
 * jsonString, while numbers, ISO dates and fixed names are written directly.
 */
#include "graph/tally_json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "graph/utf8_text.h"
#include "records/call_date.h"
#include "records/call_record.h"

namespace graph {

namespace {

// Appends the digits of `value` (at least `width` of them, zeros in front).
void appendNumber(std::string& out, std::int64_t value, int width = 1) {
  // Room for the 19 digits of the largest 64-bit value; a width above 24 would overrun the array.
  // The digits are stored last one first and copied out backwards.
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  // Counted on the negative side, so that the lowest value has its digits too.
  std::int64_t rest = negative ? value : -value;
  // The remainder of a value at or below zero is zero or negative, so subtracting it from '0'
  // gives the digit: -307 yields 7, 0 and 3. The test comes last so that 0 still writes one digit.
  do {
    digits[n++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (n < width) digits[n++] = '0';
  // The sign comes after the padding and is not counted in the width.
  if (negative) out += '-';
  while (n > 0) out += digits[--n];
}

// `["YYYY-MM-DD", COUNT]` of a valid date.
void appendDayEntry(std::string& out, const records::CallDate& date, std::int64_t calls) {
  out += "[\"";
  appendNumber(out, date.year, 4);
  out += '-';
  appendNumber(out, date.month, 2);
  out += '-';
  appendNumber(out, date.day, 2);
  out += "\", ";
  appendNumber(out, calls);
  out += ']';
}

// A JSON string of UTF-8 text.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // for control characters below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      // The escape takes six characters and the closing null, so seven of the eight bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string jsonDate(const records::HourTally& tally, const records::CallDate& date, const std::string& text) {
  // The order matters: without calls the dates mean nothing, whatever they hold. A valid date then
  // wins over the text, and the text serves only when there is no such date.
  if (tally.calls == 0) return "null";
  if (records::validDate(date)) return jsonString(records::isoText(date));
  if (text.empty()) return "null";
  return jsonString(utf8Text(text));
}

// Every index of `counts` holding its highest count, with that count:
// {"calls": N, KEY: [...]}; none when the highest is 0.
template <typename Counts>
std::string busiestOf(const Counts& counts, const char* key) {
  // Starting from 0 makes an empty or all-zero table end with 0, and the loop below then lists no
  // index. Counts 4, 0, 4 give calls 4 and the indices 0 and 2.
  std::int64_t most = 0;
  for (const std::int64_t count : counts) most = std::max(most, count);
  std::string out = "{\"calls\": " + std::to_string(most) + ", \"" + key + "\": [";
  bool first = true;
  for (std::size_t i = 0; i < counts.size() && most > 0; ++i)
    if (counts[i] == most) {
      out += first ? "" : ", ";
      out += std::to_string(i);
      first = false;
    }
  return out + "]}";
}

// The busiest half hours of the period, weekdays and half hours of the
// week, every one of equal count.
std::string busiestJson(const records::HourTally& tally) {
  const records::CallTally& t = tally.table;
  // The table keeps the two halves of each hour apart; here they alternate, so slot 13 is
  // secondHalf[6], the half hour from 06:30.
  std::array<std::int64_t, 48> slots{};
  for (std::size_t slot = 0; slot < 48; ++slot)
    slots[slot] = slot % 2 == 0 ? t.firstHalf[slot / 2] : t.secondHalf[slot / 2];
  std::array<std::int64_t, 7> days{};
  std::int64_t most = 0;
  // One pass gives both the total of each weekday and the highest single cell of the week.
  for (std::size_t day = 0; day < 7; ++day)
    for (const std::int64_t count : tally.weekdays[day]) {
      days[day] += count;
      most = std::max(most, count);
    }
  // Built by hand and not with busiestOf, because an entry is a pair of weekday and slot: Monday
  // 08:00 is [0, 16].
  std::string cells = "{\"calls\": " + std::to_string(most) + ", \"weekHalfHours\": [";
  bool first = true;
  for (std::size_t day = 0; day < 7 && most > 0; ++day)
    for (std::size_t slot = 0; slot < 48; ++slot)
      if (tally.weekdays[day][slot] == most) {
        cells += (first ? "[" : ", [") + std::to_string(day) + ", " + std::to_string(slot) + "]";
        first = false;
      }
  // The closing text ends the list of cells, the object around it and the whole object, in that
  // order.
  return "{\"halfHour\": " + busiestOf(slots, "halfHours") + ", \"weekday\": " + busiestOf(days, "weekdays") +
         ", \"weekHalfHour\": " + cells + "]}}";
}

}  // namespace

std::string tallyJson(const records::HourTally& tally) {
  const records::CallTally& t = tally.table;
  std::string json = "{\n";
  json += "  \"calls\": " + std::to_string(tally.calls) + ",\n";
  json += "  \"from\": " + jsonDate(tally, tally.firstDate, t.firstDate) + ",\n";
  json += "  \"to\": " + jsonDate(tally, tally.lastDate, t.lastDate) + ",\n";
  json += "  \"halfHours\": [";
  for (int slot = 0; slot < 48; ++slot) {
    // Eight counts to a line, four hours each: slot 8 opens the second line.
    if (slot > 0) json += slot % 8 == 0 ? ",\n    " : ", ";
    json += std::to_string(slot % 2 == 0 ? t.firstHalf[slot / 2] : t.secondHalf[slot / 2]);
  }
  json += "],\n";
  json += "  \"speeds\": {";
  // The speed and its count are paired by index alone, so the order of kSpeeds has to match that
  // of speedCounts; the same holds for kConnections and connections below.
  for (std::size_t i = 0; i < records::kSpeeds.size(); ++i) {
    if (i > 0) json += ", ";
    json += '"';
    json += std::to_string(records::kSpeeds[i]);
    json += "\": ";
    json += std::to_string(t.speedCounts[i]);
  }
  json += "},\n";
  json += "  \"connections\": {";
  for (std::size_t i = 0; i < records::kConnections.size(); ++i) {
    if (i > 0) json += ", ";
    json += '"';
    json += records::kConnections[i].name;
    json += "\": ";
    json += std::to_string(tally.connections[i]);
  }
  json += "},\n";
  json += "  \"weekdays\": [";
  for (std::size_t day = 0; day < tally.weekdays.size(); ++day) {
    json += day == 0 ? "\n    [" : ",\n    [";
    for (std::size_t slot = 0; slot < tally.weekdays[day].size(); ++slot) {
      if (slot > 0) json += ", ";
      json += std::to_string(tally.weekdays[day][slot]);
    }
    json += ']';
  }
  json += "],\n";
  json += "  \"days\": [";
  // Counts the entries written, since the loop has no index to place separators by. The 24 bytes
  // reserved for an entry are an estimate: a larger need only costs another allocation.
  std::size_t shown = 0;
  // Appended in place: a century of days is 36,525 entries.
  json.reserve(json.size() + tally.days.size() * 24);
  for (const auto& [day, calls] : tally.days) {
    if (shown > 0) json += shown % 4 == 0 ? ",\n    " : ", ";
    appendDayEntry(json, records::dateOfDayNumber(day), calls);
    ++shown;
  }
  json += "],\n";
  json += "  \"undated\": " + std::to_string(tally.undated) + ",\n";
  json += "  \"droppedDayCalls\": " + std::to_string(tally.droppedDayCalls) + ",\n";
  json += "  \"excluded\": " + std::to_string(tally.excluded) + ",\n";
  json += "  \"skipped\": " + std::to_string(tally.skipped) + ",\n";
  // The last member, so no comma follows it; a member added after it needs one here.
  json += "  \"busiest\": " + busiestJson(tally) + "\n";
  json += "}\n";
  return json;
}

}  // namespace graph
