%Carol Tester              2  Telnet   19:15 19:42  27 12  1  0  0  0  3
Dave Example              11 SSH      23:58 00:03   5  0  0  0  0  0  0
Frank Modem               3  2400     12:40 12:58  18  0  0  0  0  0  0
Eve Sample                1  RLogin   00:05 00:31  26 12  1  0  0  0  3
Raw Guy                   4  Raw      16:00 16:10  10  0  0  0  0  0  0
Alexandria Quintessential 122 Telnet   08:10 09:45  95  3  0  0  0  0  1
a line that is none of the list
