#pragma once
// The instance settings dialog: the Java executable and the heap size ("-Xmx") of
// the selected instance, both stored in "config.json" under the instance's name.
// Also the heap-size helpers that the main panel uses when it fills a missing
// `xmx` entry from an instance's recommended size.
//
// Heap sizes are decimal megabytes followed by "M". The slider maps a fraction f
// of 0 to 1 onto 512 megabytes up to the machine's memory, in steps of 512.
// Log target: launcher::app::instance_settings_state.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/background_task.hpp"
#include "app/settings_save.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "shared/lang.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::app::instance_settings_state {

inline constexpr std::string_view log_target = "launcher::app::instance_settings_state";

struct InstanceSettingsState {
    // The dialog is shown; cleared by its close control and whenever the selected
    // instance is not the one it was opened for.
    bool is_open = false;
    // The instance the dialog was opened for: what it shows and writes is that
    // instance's alone.
    std::string instance_name;
    // The chosen Java as shown: a path, or the "Invalid Java Installation" text
    // after a rejected choice; nothing when none is chosen.
    std::optional<std::string> java_path_text;
    // The memory slider's position, 0 to 1.
    double memory_fraction = 0;
    // The latest save from the dialog, shown in it when it failed.
    settings_save::SaveFailure dialog_save;
    // The launcher's own "Settings" window (the top bar's).
    bool settings_open = false;
    // The latest save from that window, shown in it when it failed.
    settings_save::SaveFailure settings_window_save;
};

// The system's file chooser, as the launcher state's services give it.
using ChooseFile = std::function<std::optional<std::filesystem::path>()>;

// The megabytes assumed when the machine's memory cannot be read (a span of 65024).
inline constexpr std::uint64_t unknown_memory_mb = 65536;
// The size used for texts that do not read, and for instances without an entry.
inline constexpr std::uint64_t default_memory_mb = 4096;
// The smallest heap the slider offers and its step.
inline constexpr std::uint64_t memory_step_mb = 512;

// The machine's physical memory in megabytes (bytes / 2^20, rounded down), read
// once per run; unknown_memory_mb when the system cannot tell.
std::uint64_t machine_memory_mb();

// What the slider covers above its 512 megabytes: the machine's memory less 512,
// but never less than 512, so that a machine of 1 GB or less still gets a slider
// (and the fractions never divide by zero).
std::uint64_t memory_span_mb(std::uint64_t machine_mb);

// A size with an optional "G"/"g" (times 1024) or "M"/"m" suffix, every trailing
// suffix letter removed, read as an unsigned decimal ("+" allowed); a text that does
// not read gives 4096. The result is capped at `machine_mb` (a product too large
// for 64 bits counts as above it) and written as the number followed by "M".
std::string normalize_memory_size(std::string_view text, std::uint64_t machine_mb);
std::string normalize_memory_size(std::string_view text);

// The megabytes the slider shows at fraction f: f × span + 512, its integer part
// rounded to the nearest multiple of 512 (halfway rounds up), followed by "M". It
// may exceed the machine's memory at the top end.
std::string memory_slider_text(double fraction, std::uint64_t machine_mb);
std::string memory_slider_text(double fraction);

// The slider position of a typed size: normalize_memory_size, then (N - 512) / span
// clamped to 0..1.
double parse_memory_slider_text(std::string_view text, std::uint64_t machine_mb);
double parse_memory_slider_text(std::string_view text);

// The slider position of a stored `xmx` entry when the dialog opens: the text
// without its trailing "M"s read as megabytes (4096 when absent or unreadable),
// then (N - 512) / span, not clamped.
double memory_fraction_of_entry(const std::optional<std::string>& xmx, std::uint64_t machine_mb);

// An unsigned decimal as Rust's integer reader takes it: an optional "+", then one
// or more ASCII digits and nothing else, within 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// Opens the dialog for the instance `name`: its stored Java path and the slider at
// its stored heap size.
void open_instance_settings(InstanceSettingsState& state, const std::string& name,
                            const config::runtime_config::Config& config);

// Closes the dialog unless `selected` (the selected instance's name, none without
// one) is the instance it was opened for, so that another instance never shows or
// receives its values.
void close_unless_selected(InstanceSettingsState& state, const std::optional<std::string>& selected);

// The dialog's content, once per frame: the chosen Java with "Select Java path"
// (the file chooser and the check of the chosen file block the frame), and the
// memory slider, whose value is stored under the instance's name only when the
// player moves it. Every change is saved at once; a save that fails is said there.
void instance_settings_ui(InstanceSettingsState& state, ui::Ui& ui, shared::Language language,
                          background_task::Runtime& runtime,
                          const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& instance,
                          config::runtime_config::Config& config, const ChooseFile& choose_file);

}  // namespace launcher::app::instance_settings_state
