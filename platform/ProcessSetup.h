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

}  // namespace platform
