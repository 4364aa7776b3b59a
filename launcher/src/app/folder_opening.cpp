/*
 * Drives a FolderOpening through its request cycle. start_opening or fail_opening record the
 * folder, take_opening_result is polled later to collect the background answer, and show_failure
 * draws the red line while the flag holds. The flag is set only by a missing opener, by
 * fail_opening, or by an answer of false.
 */
#include "app/folder_opening.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "shared/logs.hpp"
#include "shared/utf8.hpp"

namespace launcher::app::folder_opening {

namespace {

// The path is rendered from its UTF-8 bytes with lossy decoding, so a name that is not valid UTF-8
// still gives printable text.
std::string path_text(const std::filesystem::path& path) {
    const std::u8string bytes = path.u8string();
    return shared::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void start_opening(FolderOpening& opening, background_task::Runtime& runtime, const services::Services& services,
                   std::filesystem::path folder, const gui_context::GuiContextHandle& context) {
    opening.folder = std::move(folder);
    opening.failed = false;
    // Resetting drops any request still on its way before the new one starts.
    opening.task.reset();
    if (!services.open_folder) {
        opening.failed = true;
        return;
    }
    // The opener and folder are captured by value. The error callback answers false, so an error
    // reads as a failed opening.
    opening.task.emplace(
        runtime, [open = services.open_folder, folder = opening.folder](std::stop_token) { return open(folder); },
        background_task::repaint_callback(context), [](const shared::Error&) { return false; });
}

void fail_opening(FolderOpening& opening, std::filesystem::path meant) {
    opening.task.reset();
    opening.folder = std::move(meant);
    opening.failed = true;
}

void take_opening_result(FolderOpening& opening, std::string_view log_target) {
    if (!opening.task || !opening.task->has_result()) return;
    // The task is moved out and cleared before its result is taken, so a later frame never reads
    // the same answer again.
    auto task = std::move(*opening.task);
    opening.task.reset();
    const std::optional<bool> opened = task.take_result();
    if (!opened || *opened) return;  // a cancelled request reports nothing
    opening.failed = true;
    shared::logs::warn(log_target, "Could not open the folder {}", path_text(opening.folder));
}

void show_failure(const FolderOpening& opening, ui::Ui& ui, shared::Language language) {
    if (!opening.failed) return;
    // Not one of the table's messages: only this line says it, so it keeps its two texts here.
    const std::string_view pattern =
        language == shared::Language::Russian ? "Не удалось открыть {}" : "Could not open {}";
    ui.wrapped_label(fmt::format(fmt::runtime(pattern), path_text(opening.folder)), ui::rgb(255, 0, 0));
}

}  // namespace launcher::app::folder_opening
