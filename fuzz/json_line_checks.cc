#include <string>

#include "board_logs/enigma_log.h"
#include "board_logs/json_kernels.h"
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

// What differs between two readings of a query, "" when nothing does.
std::string difference(const board_logs::JsonQuery& query, bool domTook, const board_logs::JsonFields& dom,
                       bool kernelTook, const board_logs::JsonFields& kernel, const std::string& widenedDom,
                       const std::string& widenedKernel) {
  if (domTook != kernelTook)
    return std::string("the DOM ") + (domTook ? "takes" : "refuses") + " the line, the kernel " +
           (kernelTook ? "takes" : "refuses") + " it";
  if (widenedDom != widenedKernel) return "widened by one reading only";
  if (!domTook) return "";
  for (std::size_t i = 0; i < query.keyCount; ++i)
    if (!same(dom.values[i], kernel.values[i]))
      return "field " + std::string(query.keys[i]) + ": DOM " + describe(dom.values[i]) + ", kernel " +
             describe(kernel.values[i]);
  for (std::size_t i = 0; i < query.innerKeyCount; ++i)
    if (!same(dom.innerValues[i], kernel.innerValues[i]))
      return "inner field " + std::string(query.innerKeys[i]) + ": DOM " + describe(dom.innerValues[i]) + ", kernel " +
             describe(kernel.innerValues[i]);
  return "";
}

}  // namespace

std::string checkJsonLine(std::string_view line) {
  board_logs::JsonLine domLine;
  board_logs::JsonLine kernelLine;
  for (const board_logs::JsonQuery* asked : kQueries) {
    const board_logs::JsonQuery& query = *asked;
    board_logs::JsonFields dom;
    const bool domTook = board_logs::readJsonFieldsDom(domLine, line, query, dom);
    const std::string domWidened = domTook && domLine.widened ? "widened" : "";
    for (const board_logs::JsonKernel* kernel : board_logs::runnableJsonKernels()) {
      board_logs::JsonFields fields;
      const bool took = board_logs::readJsonFieldsWith(*kernel, kernelLine, line, query, fields);
      const std::string broken =
          difference(query, domTook, dom, took, fields, domWidened, took && kernelLine.widened ? "widened" : "");
      if (!broken.empty()) return std::string(kernel->name) + " kernel: " + broken;
    }
  }
  return "";
}

}  // namespace fuzz
