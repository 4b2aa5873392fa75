# cmake -D SOURCE=<file> -D TARGET=<file> -P crlf.cmake
# Copies a text file with CR LF line ends, as DOS keeps its text files:
# the sources stay plain Unix text, the diskette gets what DOS programs and
# users expect. A line that already ends in CR LF keeps one CR.
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TARGET}" "${text}")
