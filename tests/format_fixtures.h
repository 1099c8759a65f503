#pragma once

// The fixtures of every log format in tests/formats/, which the tests share.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The fixtures of each format under tests/formats/, by the name of its row of
// hourgraph's format table (each test checks that every row has its entry):
// logs of every version, and logs without a call by their nature.
inline const std::map<std::string_view, std::vector<std::string>> kFormatFixtures = {
    {"callers", {"callers/CALLERS.LOG", "callers-evil/CALLERS.LOG"}},
    {"synchronet", {"synchronet/030425.log", "synchronet/030525.log", "synchronet-2026/010726.log"}},
    {"synchronet-json",
     {"synchronet-json/logon.jsonl", "synchronet-json-2019/logon.jsonl", "synchronet-json-web/logon.jsonl"}},
    {"synchronet-lol", {"synchronet-lol/030425.lol", "synchronet-board/030425.lol"}},
    {"mystic",
     {"mystic/node1.log", "mystic-windows/node1.log", "mystic-2013/sysop.1", "mystic-server/server_telnet.log"}},
    {"wwiv", {"wwiv/250304.log", "wwiv-2016/161016.log", "wwiv-bots/250306.log"}},
    {"enigma",
     {"enigma/enigma-bbs.log", "enigma/enigma-bbs.log.0", "enigma-2021/enigma-bbs.log", "enigma-2022/enigma-bbs.log",
      "enigma-2022-07/enigma-bbs.log", "enigma-2018/enigma-bbs.log", "enigma-web/enigma-bbs.web.log"}},
    {"magicka", {"magicka/20250304.log", "magicka/20250305.log"}},
};

// The logs tools/gen_callers_log --daily writes for the first three days of
// each board format, in byte order, by the name of its row (each test checks
// that every board row has its entry): a log a day, or (Mystic's nodes) the
// same logs whatever the days.
inline const std::map<std::string_view, std::vector<std::string>> kDailyLogNames = {
    {"synchronet", {"010125.log", "010225.log", "010325.log"}},
    {"synchronet-json", {"logon.0.jsonl", "logon.1.jsonl", "logon.jsonl"}},
    {"synchronet-lol", {"010125.lol", "010225.lol", "010325.lol"}},
    {"mystic", {"node1.log", "node2.log", "node3.log", "node4.log"}},
    {"wwiv", {"250101.log", "250102.log", "250103.log"}},
    {"enigma", {"enigma-bbs.log", "enigma-bbs.log.0", "enigma-bbs.log.1"}},
    {"magicka", {"20250101.log", "20250102.log", "20250103.log"}},
};

// How many logs gen_callers_log --daily writes of board format `format` for
// `days` days (three or more): a log a day, or the same logs as for three.
inline std::size_t dailyLogCount(std::string_view format, std::size_t days) {
  const std::vector<std::string>& three = kDailyLogNames.at(format);
  return three.size() == 3 ? days : three.size();
}

}  // namespace testing_support
