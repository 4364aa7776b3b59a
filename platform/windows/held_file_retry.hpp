#pragma once
// A rename that another program's handle refuses for a moment. Included by the
// Windows implementation files only; not part of the platform interface.

#include <windows.h>

namespace platform::detail {

// A scanner, an indexer or a backup tool may hold a file for a moment without
// delete sharing, and a replacing writer holds its target while it renames: a
// rename refused with a sharing or access error is tried again every 10 ms, 50
// times (about half a second), before the refusal counts. `attempt` returns
// whether it succeeded and leaves the system's error for GetLastError otherwise;
// the result is ERROR_SUCCESS or the last error.
template <typename Attempt>
DWORD retry_while_held(Attempt attempt) {
    for (int tried = 0;; ++tried) {
        if (attempt()) return ERROR_SUCCESS;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || tried == 50) return error;
        ::Sleep(10);
    }
}

}  // namespace platform::detail
