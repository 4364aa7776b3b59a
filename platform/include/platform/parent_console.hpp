#pragma once
// The standard streams of a window program started from a console.

namespace platform {

// Windows: the launcher is a window program, which the system starts with no console
// and no standard streams of its own. When the parent process has a console, the
// streams that the parent did not redirect are attached to that console, so that the
// help text, a command-line error and a start-up stop are seen there. A stream the
// parent redirected (a pipe, a file) stays as it is; with no console to attach to,
// nothing changes. Linux: nothing to do, the streams are always the parent's. Call it
// first in main, before anything is written.
void attach_parent_console() noexcept;

}  // namespace platform
