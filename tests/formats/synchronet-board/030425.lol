Carol Tester              2  Telnet   19:15 19:42  27  3  0  0  0  0  0
Dave Example              1  SSH      21:40 22:05  25  3  0  0  0  0  0
