# The callers-log tally as a sysop would write it in awk: calls per half hour
# and per speed, the peak and the first and last dates.
#
#   awk -f bench/tally.awk CALLERS.LOG
#
# Lines end in CR LF; the fields stand at fixed offsets from "called at ".

BEGIN {
  RS = "\r?\n"
  split("300 1200 2400 4800 9600 19200", speeds, " ")
}

{
  p = index($0, "called at ")
  if (p == 0) next
  hour = substr($0, p + 10, 2) + 0
  minute = substr($0, p + 13, 2) + 0
  date = substr($0, p + 19, 8)
  speed = substr($0, p + 31, 5) + 0
  if (hour < 0 || hour > 23) next
  if (first == "") first = date
  last = date
  if (minute < 30) {
    n = ++firstHalf[hour]
  } else {
    n = ++secondHalf[hour]
  }
  if (n > peak) peak = n
  bySpeed[speed]++
}

END {
  printf "For Period from %s to %s\n", first, last
  for (h = 0; h < 24; h++) printf "%2d  %8d %8d\n", h, firstHalf[h], secondHalf[h]
  if (peak % 2) peak++
  printf "peak %d\n", peak
  for (i = 1; i <= 6; i++) printf "%5d - %d\n", speeds[i], bySpeed[speeds[i]]
}
