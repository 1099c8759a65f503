/*
 * Joins a login to the connect line of the same key, whichever is read first, so that the call
 * gets its connection. Connects wait in `open` and logins in `held`, and a pair matches when the
 * login is no earlier than the connect and at most `window` later. Each table has a queue of keys
 * and serials that finds its oldest entry when it grows past its limit. finishJoin hands on the
 * logins left over.
 */
#include "tally/session_join.h"

#include <algorithm>
#include <vector>

namespace tally {

namespace {

// Drops the order entries of sessions no longer open, once they are many.
void compactOpenOrder(SessionJoin& join) {
  // Joined, forgotten and replaced sessions leave their queue entries behind. With maxOpen 100 the
  // queue is rebuilt once it exceeds 216 entries, so the sort runs only now and then.
  if (join.openOrder.size() <= 2 * join.maxOpen + 16) return;
  std::vector<std::pair<std::uint64_t, std::string>> live;
  live.reserve(join.open.size());
  for (const auto& [key, entry] : join.open) live.emplace_back(entry.serial, key);
  std::sort(live.begin(), live.end());
  join.openOrder.clear();
  for (auto& [serial, key] : live) join.openOrder.emplace_back(std::move(key), serial);
}

void handOn(SessionJoin::Held& held, Connection connection, const CallSink& sink) {
  // The name and date come from the copies joinLogin stored with the login.
  held.record.name = held.name;
  held.record.dateText = held.dateText;
  held.record.connection = connection;
  sink(held.record);
}

}  // namespace

void noteConnect(SessionJoin& join, std::string_view key, Connection connection, std::int64_t time,
                 const CallSink& sink) {
  if (!join.held.empty()) {
    auto [first, last] = join.held.equal_range(key);
    while (first != last) {
      // With a window of 60, a connect at 100 takes a held login from 100 to 160.
      if (first->second.time >= time && first->second.time - time <= join.window) {
        handOn(first->second, connection, sink);
        first = join.held.erase(first);
        return;  // one login per connect
      }
      ++first;
    }
  }
  const std::uint64_t serial = ++join.serial;
  const auto it = join.open.find(key);
  if (it != join.open.end()) {
    // The new serial makes the key's earlier queue entry stale, so evicting that entry cannot drop
    // this newer session.
    it->second = SessionJoin::Open{connection, time, serial};
  } else {
    join.open.emplace(std::string(key), SessionJoin::Open{connection, time, serial});
  }
  join.openOrder.emplace_back(key, serial);
  while (join.open.size() > join.maxOpen && !join.openOrder.empty()) {
    const auto& [oldKey, oldSerial] = join.openOrder.front();
    const auto it = join.open.find(oldKey);
    if (it != join.open.end() && it->second.serial == oldSerial) join.open.erase(it);
    // oldKey refers into the front entry, so the pop has to come last.
    join.openOrder.pop_front();
  }
  compactOpenOrder(join);
}

void forgetSession(SessionJoin& join, std::string_view key) {
  const auto it = join.open.find(key);
  if (it != join.open.end()) join.open.erase(it);
}

void joinLogin(SessionJoin& join, std::string_view key, std::int64_t time, const CallRecord& record,
               const CallSink& sink) {
  const auto it = join.open.find(key);
  if (it != join.open.end() && it->second.time <= time && time - it->second.time <= join.window) {
    CallRecord joined = record;
    joined.connection = it->second.connection;
    // A connection serves one login; a second login with this key needs a new connect.
    join.open.erase(it);
    sink(joined);
    return;
  }
  SessionJoin::Held held;
  held.time = time;
  held.serial = ++join.serial;
  held.record = record;
  held.name.assign(record.name);
  held.dateText.assign(record.dateText);
  join.held.emplace(std::string(key), std::move(held));
  join.heldOrder.emplace_back(key, join.serial);
  while (join.held.size() > join.maxHeld && !join.heldOrder.empty()) {
    // Copied rather than referenced, because the entry is popped before the key is used.
    const auto [oldKey, oldSerial] = join.heldOrder.front();
    join.heldOrder.pop_front();
    auto [first, last] = join.held.equal_range(oldKey);
    for (; first != last; ++first) {
      // No serial matches when a connect has already taken this login; the stale entry is then
      // just dropped.
      if (first->second.serial == oldSerial) {
        handOn(first->second, Connection::other, sink);
        join.held.erase(first);
        break;
      }
    }
  }
  if (join.heldOrder.size() > 2 * join.maxHeld + 16) {
    std::vector<std::pair<std::uint64_t, std::string>> live;
    for (const auto& [k, h] : join.held) live.emplace_back(h.serial, k);
    std::sort(live.begin(), live.end());
    join.heldOrder.clear();
    for (auto& [serial, k] : live) join.heldOrder.emplace_back(std::move(k), serial);
  }
}

void finishJoin(SessionJoin& join, const CallSink& sink) {
  // In the order they were held.
  std::vector<SessionJoin::Held*> left;
  left.reserve(join.held.size());
  for (auto& [key, held] : join.held) left.push_back(&held);
  std::sort(left.begin(), left.end(), [](const auto* a, const auto* b) { return a->serial < b->serial; });
  // The pointers lead into `held`, so it may be cleared only after this loop.
  for (SessionJoin::Held* held : left) handOn(*held, Connection::other, sink);
  join.open.clear();
  join.openOrder.clear();
  join.held.clear();
  join.heldOrder.clear();
}

}  // namespace tally
