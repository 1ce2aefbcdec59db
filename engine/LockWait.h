#pragma once
// Waits for a job lock (an flock on a folder, or a record lock on the job
// lock file) the way a job must: for as long as a job of the user's own
// holds it, which is taking turns; for at most kOtherUsersBound while
// anyone else holds it (another user's process, or one this machine cannot
// name), since anyone who may read a folder can hold its lock for ever; and
// never past a cancellation, which it notices within a fraction of a
// second.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine/CancelToken.h"

namespace engine {

class LockWait {
public:
    enum class Form { Folder, RecordExclusive, RecordShared };
    enum class Result { Got, Refused, Cancelled, HeldByOther };
    static constexpr std::chrono::seconds kOtherUsersBound{10};

    // `owner`: whose lock it is when /proc/locks cannot tell (the owner of
    // the lock file), if known. Refused: errno in `err`; HeldByOther: what
    // holds it in `holder` ("a job of user N, process P, holds this folder;
    // try again when it ends").
    static Result Wait(int fd, Form form, const CancelToken* stop, std::optional<uid_t> owner, std::string& holder,
                       int& err);
};

}  // namespace engine
