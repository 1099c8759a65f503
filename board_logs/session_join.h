#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "records/call_record.h"

namespace board_logs {

// Where the readers hand on each call.
using CallSink = std::function<void(const records::CallRecord&)>;

// The join of a login line to the connect line of the same session, for logs
// that name the connection type on another line than the call: only open
// sessions are held, and at most a bounded number of them. A login whose
// connect line has not been read yet (it may stand in a file read later) is
// held until it comes, within `window` seconds before the login. The work per
// line is constant (amortised) whatever the keys: the held logins of a key
// wait in a queue of their own, oldest first, and all of them in one queue by
// age; `work` counts the steps taken, for the tests.
struct SessionJoin {
  // Keys looked up as views, without a copy.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  struct Open {
    records::Connection connection = records::Connection::other;
    std::int64_t time = 0;
    std::uint64_t serial = 0;
  };
  struct Held {
    std::int64_t time = 0;
    std::uint64_t serial = 0;
    records::CallRecord record;
    std::string name;
    std::string dateText;
  };
  static constexpr std::size_t kMaxKey = 256;  // a longer key is no session a board writes: never held
  std::int64_t window = 6 * 3600;
  std::size_t maxOpen = 4096;  // far more than a board has nodes
  std::size_t maxHeld = 4096;
  std::size_t maxHeldBytes = 1 << 20;  // of the held names and date texts, however long a line's name
  std::unordered_map<std::string, Open, KeyHash, std::equal_to<>> open;
  std::deque<std::pair<std::string, std::uint64_t>> openOrder;
  std::unordered_map<std::string, std::deque<Held>, KeyHash, std::equal_to<>> held;  // by key, oldest first
  std::deque<std::pair<std::string, std::uint64_t>> heldOrder;  // every held login by age (some already gone)
  std::size_t heldCount = 0;
  std::size_t heldBytes = 0;
  std::uint64_t serial = 0;
  std::uint64_t work = 0;
};

// Notes the connect of session `key` at `time` with `connection`: the oldest
// held login of that session, when it is within the window after `time`, goes
// to `sink` now (held logins of the session from before `time` go on first
// with connection `other`: no connect read later can be theirs), else the
// session is open, the oldest open one forgotten beyond maxOpen; a key longer
// than kMaxKey is passed over.
void noteConnect(SessionJoin& join, std::string_view key, records::Connection connection, std::int64_t time,
                 const CallSink& sink);

// Forgets the open session `key` (its connection ended).
void forgetSession(SessionJoin& join, std::string_view key);

// Hands on the login `record` of session `key` at `time` with the connection
// of its connect line, or holds a copy until that line is read (beyond
// maxHeld logins or maxHeldBytes of their texts the oldest held goes on with
// connection `other`); with a key longer than kMaxKey it goes on at once with
// connection `other`.
void joinLogin(SessionJoin& join, std::string_view key, std::int64_t time, const records::CallRecord& record,
               const CallSink& sink);

// Hands on every held login with connection `other` (their connect lines
// were never read) and forgets all sessions.
void finishJoin(SessionJoin& join, const CallSink& sink);

// The rules across files, for a log read apart from those before it (on a
// worker, from no open session): what it gives holds after them when they
// left no session open or login held, and its join then carries on theirs.

// Whether `join` holds no open session and no held login, so that a log read
// after it from no open session reads as it would read after it.
bool holdsNoSession(const SessionJoin& join);

// Takes the sessions and held logins `later` (read from none, after what
// `join` read, which holdsNoSession) left into `join`, numbered after those
// `join` numbered before, its work added, so that the join goes on as if one
// reading had read both; `later` is left empty.
void adoptSessions(SessionJoin& join, SessionJoin& later);

// Drops the order entries of sessions and held logins no longer held (the
// join passes over them when it meets them), so that whoever adopts the join
// neither walks nor frees them; what the join does next is unchanged.
void dropStaleOrder(SessionJoin& join);

}  // namespace board_logs
