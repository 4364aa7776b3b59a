#pragma once
// Showing a folder in the system's file manager without holding the window: the
// system is asked on the runtime (on Linux the opener is waited for, so that one that
// is missing or ends with a failure is seen), and the screen takes the answer at a
// later frame and shows a failure beside the button that asked.

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/services.hpp"
#include "app/ui.hpp"
#include "shared/lang.hpp"

namespace launcher::app::folder_opening {

struct FolderOpening {
    // The folder of the latest request.
    std::filesystem::path folder;
    // That request on its way: whether the system took the folder.
    std::optional<background_task::BackgroundTask<bool>> task;
    // The system could not open it; shown until the next request.
    bool failed = false;
};

// Asks the system to open `folder`; a request still on its way is replaced. Without
// an opener among the services the request fails at once.
void start_opening(FolderOpening& opening, background_task::Runtime& runtime, const services::Services& services,
                   std::filesystem::path folder, const gui_context::GuiContextHandle& context);

// A folder that could not be found or made, so the system was never asked (the caller
// logs why): shown as one the system could not open. `meant` is the folder as far as it
// is known.
void fail_opening(FolderOpening& opening, std::filesystem::path meant);

// Takes a finished request's answer; a failure is logged under `log_target` and kept
// for show_failure.
void take_opening_result(FolderOpening& opening, std::string_view log_target);

// The failure line, when the last request failed, in the interface language.
void show_failure(const FolderOpening& opening, ui::Ui& ui, shared::Language language);

}  // namespace launcher::app::folder_opening
