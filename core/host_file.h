// Opening a host file for reading without ever waiting on it. Only a
// regular file is opened: a FIFO would block the open (or the read) until
// another program writes to it, a device or socket may never end, and a
// folder holds no bytes. The ROM sets and every file the frontend reads go
// through here.
#pragma once

#include <sys/types.h>

enum { ORB_NOT_REGULAR = -2 };

// Opens `path` for reading (close-on-exec) when it names a regular file,
// symbolic links followed. Returns the descriptor; -1 with errno set when
// it cannot be opened; ORB_NOT_REGULAR when it names something else, whose
// type bits (S_IFMT of st_mode) then go to `*type` when given. Neither the
// test nor the open waits, whatever the name holds or comes to hold.
int orb_open_regular(const char* path, mode_t* type = nullptr);

// What a file of these type bits is, in plain words for a message: "a
// folder", "a FIFO (named pipe)", "a socket", "a device"; "not a regular
// file" for anything else.
const char* orb_file_type_name(mode_t type);
