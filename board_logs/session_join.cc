#include "board_logs/session_join.h"

#include <utility>

namespace board_logs {

namespace {

// Drops the order entries of sessions no longer open once they are many: one
// pass that keeps the live ones in their order.
void compactOpenOrder(SessionJoin& join) {
  if (join.openOrder.size() <= 2 * join.maxOpen + 16) return;
  std::deque<std::pair<std::string, std::uint64_t>> live;
  for (auto& entry : join.openOrder) {
    ++join.work;
    const auto it = join.open.find(entry.first);
    if (it != join.open.end() && it->second.serial == entry.second) live.push_back(std::move(entry));
  }
  join.openOrder = std::move(live);
}

void handOn(SessionJoin::Held& held, records::Connection connection, const CallSink& sink) {
  held.record.name = held.name;
  held.record.dateText = held.dateText;
  held.record.connection = connection;
  sink(held.record);
}

// True when the order entry (key, serial) is a login still held: the queue of
// a key loses logins only at its front, so it holds every login of the key
// from its front's serial on.
bool stillHeld(SessionJoin& join, std::string_view key, std::uint64_t serial) {
  ++join.work;
  const auto it = join.held.find(key);
  return it != join.held.end() && serial >= it->second.front().serial;
}

// Takes the front login off the queue `it` points at, the queue going when it
// is empty.
void popHeld(SessionJoin& join, decltype(SessionJoin::held)::iterator it) {
  join.heldBytes -= it->second.front().name.size() + it->second.front().dateText.size();
  it->second.pop_front();
  --join.heldCount;
  if (it->second.empty()) join.held.erase(it);
}

// Drops the order entries of logins no longer held once they are many.
void compactHeldOrder(SessionJoin& join) {
  if (join.heldOrder.size() <= 2 * join.maxHeld + 16) return;
  std::deque<std::pair<std::string, std::uint64_t>> live;
  for (auto& entry : join.heldOrder)
    if (stillHeld(join, entry.first, entry.second)) live.push_back(std::move(entry));
  join.heldOrder = std::move(live);
}

}  // namespace

void noteConnect(SessionJoin& join, std::string_view key, records::Connection connection, std::int64_t time,
                 const CallSink& sink) {
  ++join.work;
  if (key.size() > SessionJoin::kMaxKey) return;
  if (const auto it = join.held.find(key); it != join.held.end()) {
    // Logins of this key from before the connect: no connect read from here
    // on is theirs.
    while (it->second.front().time < time) {
      ++join.work;
      handOn(it->second.front(), records::Connection::other, sink);
      if (it->second.size() == 1) {
        popHeld(join, it);
        break;
      }
      popHeld(join, it);
    }
    const auto again = join.held.find(key);
    if (again != join.held.end() && again->second.front().time - time <= join.window) {
      handOn(again->second.front(), connection, sink);
      popHeld(join, again);
      return;  // one login per connect
    }
  }
  const std::uint64_t serial = ++join.serial;
  const auto it = join.open.find(key);
  if (it != join.open.end()) {
    it->second = SessionJoin::Open{connection, time, serial};
  } else {
    join.open.emplace(std::string(key), SessionJoin::Open{connection, time, serial});
  }
  join.openOrder.emplace_back(key, serial);
  while (join.open.size() > join.maxOpen && !join.openOrder.empty()) {
    ++join.work;
    const auto& [oldKey, oldSerial] = join.openOrder.front();
    const auto old = join.open.find(oldKey);
    if (old != join.open.end() && old->second.serial == oldSerial) join.open.erase(old);
    join.openOrder.pop_front();
  }
  compactOpenOrder(join);
}

void forgetSession(SessionJoin& join, std::string_view key) {
  ++join.work;
  const auto it = join.open.find(key);
  if (it != join.open.end()) join.open.erase(it);
}

void joinLogin(SessionJoin& join, std::string_view key, std::int64_t time, const records::CallRecord& record,
               const CallSink& sink) {
  ++join.work;
  if (key.size() > SessionJoin::kMaxKey) {
    records::CallRecord alone = record;
    alone.connection = records::Connection::other;
    sink(alone);
    return;
  }
  const auto it = join.open.find(key);
  if (it != join.open.end() && it->second.time <= time && time - it->second.time <= join.window) {
    records::CallRecord joined = record;
    joined.connection = it->second.connection;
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
  auto queue = join.held.find(key);
  if (queue == join.held.end()) queue = join.held.emplace(std::string(key), std::deque<SessionJoin::Held>()).first;
  join.heldBytes += held.name.size() + held.dateText.size();
  queue->second.push_back(std::move(held));
  ++join.heldCount;
  join.heldOrder.emplace_back(key, join.serial);
  // Beyond maxHeld the oldest held login goes on: the front of its key's queue.
  while ((join.heldCount > join.maxHeld || join.heldBytes > join.maxHeldBytes) && !join.heldOrder.empty()) {
    const auto [oldKey, oldSerial] = join.heldOrder.front();
    join.heldOrder.pop_front();
    if (!stillHeld(join, oldKey, oldSerial)) continue;
    const auto old = join.held.find(oldKey);
    handOn(old->second.front(), records::Connection::other, sink);
    popHeld(join, old);
  }
  compactHeldOrder(join);
}

void finishJoin(SessionJoin& join, const CallSink& sink) {
  // In the order they were held.
  for (const auto& [key, serial] : join.heldOrder) {
    if (!stillHeld(join, key, serial)) continue;
    const auto it = join.held.find(key);
    handOn(it->second.front(), records::Connection::other, sink);
    popHeld(join, it);
  }
  join.open.clear();
  join.openOrder.clear();
  join.held.clear();
  join.heldOrder.clear();
  join.heldCount = 0;
  join.heldBytes = 0;
}

bool holdsNoSession(const SessionJoin& join) { return join.open.empty() && join.heldCount == 0; }

void adoptSessions(SessionJoin& join, SessionJoin& later) {
  const std::uint64_t base = join.serial;
  for (auto& [key, open] : later.open) open.serial += base;
  for (auto& [key, serial] : later.openOrder) serial += base;
  for (auto& [key, queue] : later.held)
    for (auto& held : queue) held.serial += base;
  for (auto& [key, serial] : later.heldOrder) serial += base;
  join.open = std::move(later.open);
  join.openOrder = std::move(later.openOrder);
  join.held = std::move(later.held);
  join.heldOrder = std::move(later.heldOrder);
  join.heldCount = later.heldCount;
  join.heldBytes = later.heldBytes;
  join.serial = base + later.serial;
  join.work += later.work;
  later.open.clear();
  later.openOrder.clear();
  later.held.clear();
  later.heldOrder.clear();
  later.heldCount = 0;
  later.heldBytes = 0;
}

void dropStaleOrder(SessionJoin& join) {
  // A key's queue of held logins loses logins only at its front, so it holds
  // every login of the key from its front's serial on.
  std::deque<std::pair<std::string, std::uint64_t>> live;
  for (auto& entry : join.openOrder) {
    const auto it = join.open.find(entry.first);
    if (it != join.open.end() && it->second.serial == entry.second) live.push_back(std::move(entry));
  }
  join.openOrder.swap(live);
  live.clear();
  for (auto& entry : join.heldOrder) {
    const auto it = join.held.find(entry.first);
    if (it != join.held.end() && entry.second >= it->second.front().serial) live.push_back(std::move(entry));
  }
  join.heldOrder.swap(live);
}

}  // namespace board_logs
