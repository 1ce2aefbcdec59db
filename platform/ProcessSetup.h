#pragma once
// What every program of ours sets up first, before any thread starts.

namespace platform {

// A file-size limit makes writes fail (EFBIG, reported as a full disk)
// instead of killing the process; the heap keeps two arenas, since the
// engine starts many short-lived worker threads and each would otherwise
// keep the memory it freed in an arena of its own; the soft limit of open
// files rises to the hard one, since long lists and parallel jobs need more
// than a desktop session's default of 1,024 (nothing in the program uses
// select(), which could not take the higher numbers).
void PrepareProcess();

// For a process that will hold the program password or the archive key: no
// core dump of it is ever written (a crash would otherwise leave them on
// disk), and other processes of the user cannot attach to it.
void KeepOutOfCoreDumps();

}  // namespace platform
