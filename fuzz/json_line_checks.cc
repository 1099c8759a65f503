#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board_logs/enigma_log.h"
#include "board_logs/json_line.h"
#include "board_logs/synchronet_json_log.h"
#include "fuzz/checks.h"

namespace fuzz {

namespace {

// The queries the readers make: Synchronet's logon (first of duplicates, an
// object inside) and ENiGMA's record (last of duplicates).
constexpr const board_logs::JsonQuery* kQueries[] = {&board_logs::kSynchronetLogonQuery,
                                                     &board_logs::kEnigmaRecordQuery};

const char* kindName(board_logs::JsonKind kind) {
  switch (kind) {
    case board_logs::JsonKind::missing: return "missing";
    case board_logs::JsonKind::string: return "string";
    case board_logs::JsonKind::integer: return "integer";
    case board_logs::JsonKind::object: return "object";
    case board_logs::JsonKind::other: return "other";
  }
  return "?";
}

std::string describe(const board_logs::JsonValue& value) {
  std::string text = kindName(value.kind);
  if (value.kind == board_logs::JsonKind::string) text.append(" \"").append(value.text).append("\"");
  if (value.kind == board_logs::JsonKind::integer) text.append(" ").append(std::to_string(value.integer));
  return text;
}

bool same(const board_logs::JsonValue& a, const board_logs::JsonValue& b) {
  return a.kind == b.kind && (a.kind != board_logs::JsonKind::string || a.text == b.text) &&
         (a.kind != board_logs::JsonKind::integer || a.integer == b.integer);
}

// One reading of a line: whether it took the line, whether widened, and its fields.
struct Reading {
  bool took = false;
  bool widened = false;
  board_logs::JsonFields fields;
};

// What differs between the reference reading (the DOM's on the chosen
// kernel) and another reading, each named by `how`, "" when nothing does.
std::string difference(const board_logs::JsonQuery& query, const Reading& reference, const Reading& other,
                       const std::string& referenceHow, const std::string& otherHow) {
  if (reference.took != other.took)
    return referenceHow + (reference.took ? " takes" : " refuses") + " the line, " + otherHow +
           (other.took ? " takes" : " refuses") + " it";
  if (!reference.took) return "";
  if (reference.widened != other.widened)
    return "widened by " + (reference.widened ? referenceHow : otherHow) + " only";
  for (std::size_t i = 0; i < query.keyCount; ++i)
    if (!same(reference.fields.values[i], other.fields.values[i]))
      return "field " + std::string(query.keys[i]) + ": " + referenceHow + " " + describe(reference.fields.values[i]) +
             ", " + otherHow + " " + describe(other.fields.values[i]);
  for (std::size_t i = 0; i < query.innerKeyCount; ++i)
    if (!same(reference.fields.innerValues[i], other.fields.innerValues[i]))
      return "inner field " + std::string(query.innerKeys[i]) + ": " + referenceHow + " " +
             describe(reference.fields.innerValues[i]) + ", " + otherHow + " " + describe(other.fields.innerValues[i]);
  return "";
}

// A kernel's lines, for the DOM and for On-Demand, first used while it is
// active and so running on it; kept from line to line as a reader keeps its own.
struct KernelLines {
  const simdjson::implementation* kernel = nullptr;
  board_logs::JsonLine dom;
  board_logs::JsonLine onDemand;
};

// One KernelLines per kernel that runs here, the chosen one first.
std::vector<std::unique_ptr<KernelLines>>& kernelLines() {
  static std::vector<std::unique_ptr<KernelLines>> lines = [] {
    std::vector<std::unique_ptr<KernelLines>> made;
    for (const simdjson::implementation* kernel : board_logs::runnableJsonKernels()) {
      made.push_back(std::make_unique<KernelLines>());
      made.back()->kernel = kernel;
    }
    return made;
  }();
  return lines;
}

// The kernels checkJsonLine has read on, by the names simdjson gave them while active.
std::vector<std::string> kernelsReadOn;

}  // namespace

std::string checkJsonLine(std::string_view line) {
  const std::string chosen = "the DOM on " + kernelLines().front()->kernel->name();
  for (const board_logs::JsonQuery* asked : kQueries) {
    const board_logs::JsonQuery& query = *asked;
    Reading reference;
    for (const std::unique_ptr<KernelLines>& lines : kernelLines()) {
      const board_logs::JsonKernelScope scope(lines->kernel);
      const std::string name = simdjson::get_active_implementation()->name();
      if (std::find(kernelsReadOn.begin(), kernelsReadOn.end(), name) == kernelsReadOn.end())
        kernelsReadOn.push_back(name);
      Reading dom;
      dom.took = board_logs::readJsonFieldsDom(lines->dom, line, query, dom.fields);
      dom.widened = lines->dom.widened;
      if (lines == kernelLines().front()) reference = dom;
      Reading onDemand;
      onDemand.took = board_logs::readJsonFields(lines->onDemand, line, query, onDemand.fields);
      onDemand.widened = lines->onDemand.widened;
      std::string broken = difference(query, reference, dom, chosen, "the DOM on " + name);
      if (broken.empty()) broken = difference(query, reference, onDemand, chosen, "On-Demand on " + name);
      if (!broken.empty()) return broken;
    }
  }
  return "";
}

std::vector<std::string> jsonLineKernels() { return kernelsReadOn; }

}  // namespace fuzz
