/*
 * Converts between heap-size texts, megabyte counts and slider fractions, and runs the
 * per-instance settings dialog on top of them. Texts are read by uncapped_megabytes and capped at
 * the machine's memory. Fractions map to megabytes as f × span + 512 and back as (N − 512) / span,
 * with the span taken from memory_span_mb and the machine size read once. open_instance_settings
 * loads the state from the config, close_unless_selected keeps it tied to the selected instance,
 * and instance_settings_ui writes changes back and saves them at once.
 */
#include "app/instance_settings_state.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "shared/java.hpp"

namespace launcher::app::instance_settings_state {

namespace {

// Strips every trailing copy of either letter, so "4gG" becomes "4", while "G" becomes empty and
// then fails to parse.
std::string_view without_trailing(std::string_view text, char lower, char upper) {
    while (!text.empty() && (text.back() == lower || text.back() == upper)) text.remove_suffix(1);
    return text;
}

// The megabytes of a size text before it is capped.
std::uint64_t uncapped_megabytes(std::string_view text) {
    // The suffix picks the unit. Each branch falls back to 4096 on an unreadable number, so "xG"
    // gives 4096, not 4096 × 1024.
    if (text.ends_with('G') || text.ends_with('g')) {
        const auto gigabytes = parse_unsigned_decimal(without_trailing(text, 'g', 'G'));
        if (!gigabytes) return default_memory_mb;
        // Saturates: a product beyond 64 bits is above any machine's memory anyway.
        if (*gigabytes > std::numeric_limits<std::uint64_t>::max() / 1024) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        return *gigabytes * 1024;
    }
    if (text.ends_with('M') || text.ends_with('m')) {
        return parse_unsigned_decimal(without_trailing(text, 'm', 'M')).value_or(default_memory_mb);
    }
    return parse_unsigned_decimal(text).value_or(default_memory_mb);
}

// The result may fall below 0 or above 1. On a 16384 MB machine, 256 MB gives (256 − 512) / 15872
// ≈ −0.016.
double fraction_of(std::uint64_t megabytes, std::uint64_t machine_mb) {
    return (static_cast<double>(megabytes) - static_cast<double>(memory_step_mb)) /
           static_cast<double>(memory_span_mb(machine_mb));
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    // The '+' is dropped first, so "+" alone becomes empty and is rejected. A '-' fails the digit
    // check.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // A digit string beyond 64 bits still fails here with an out-of-range error, which becomes
    // nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::uint64_t machine_memory_mb() {
    // The static is set on the first call, so the platform is asked only once per run. A report of
    // 0 bytes stands for unknown.
    static const std::uint64_t megabytes = [] {
        const std::uint64_t bytes = platform::total_memory_bytes();
        return bytes == 0 ? unknown_memory_mb : bytes >> 20;
    }();
    return megabytes;
}

std::uint64_t memory_span_mb(std::uint64_t machine_mb) {
    // For example, a 1024 MB machine gives 512, and a 1025 MB machine gives 513.
    if (machine_mb <= 2 * memory_step_mb) return memory_step_mb;
    return machine_mb - memory_step_mb;
}

std::string normalize_memory_size(std::string_view text, std::uint64_t machine_mb) {
    // On an 8192 MB machine, "2g" gives "2048M" and "64G" is capped to "8192M".
    return fmt::format("{}M", std::min(uncapped_megabytes(text), machine_mb));
}

std::string normalize_memory_size(std::string_view text) { return normalize_memory_size(text, machine_memory_mb()); }

std::string memory_slider_text(double fraction, std::uint64_t machine_mb) {
    // Example on an 8192 MB machine (span 7680): f = 0.5 gives 3840 + 512 = 4352. The mask rounds
    // correctly only because 512 is a power of two: 4352 + 256 = 4608 is already a multiple of
    // 512, so the result is "4608M".
    const double raw = fraction * static_cast<double>(memory_span_mb(machine_mb)) + static_cast<double>(memory_step_mb);
    // Negative fractions are clamped to 0 before the cast.
    const auto megabytes = static_cast<std::uint64_t>(std::max(raw, 0.0));
    return fmt::format("{}M", (megabytes + memory_step_mb / 2) & ~(memory_step_mb - 1));
}

std::string memory_slider_text(double fraction) { return memory_slider_text(fraction, machine_memory_mb()); }

double parse_memory_slider_text(std::string_view text, std::uint64_t machine_mb) {
    const std::string normalized = normalize_memory_size(text, machine_mb);
    const std::uint64_t megabytes =
        parse_unsigned_decimal(std::string_view(normalized).substr(0, normalized.size() - 1)).value_or(default_memory_mb);
    // For example, "1G" on an 8192 MB machine gives (1024 − 512) / 7680 ≈ 0.067.
    return std::clamp(fraction_of(megabytes, machine_mb), 0.0, 1.0);
}

double parse_memory_slider_text(std::string_view text) { return parse_memory_slider_text(text, machine_memory_mb()); }

double memory_fraction_of_entry(const std::optional<std::string>& xmx, std::uint64_t machine_mb) {
    std::uint64_t megabytes = default_memory_mb;
    // Only uppercase 'M' is stripped here, and no 'G' suffix is read, so "2g", "2G" or "2048m" all
    // fall back to 4096.
    if (xmx) megabytes = parse_unsigned_decimal(without_trailing(*xmx, 'M', 'M')).value_or(default_memory_mb);
    return fraction_of(megabytes, machine_mb);
}

void open_instance_settings(InstanceSettingsState& state, const std::string& name,
                            const config::runtime_config::Config& config) {
    state.is_open = true;
    state.instance_name = name;
    const auto java = config.java_paths.find(name);
    // An instance without a stored path leaves the text unset, and the dialog then shows
    // NoJavaPath.
    state.java_path_text = java != config.java_paths.end() ? std::optional<std::string>(java->second) : std::nullopt;
    const auto xmx = config.xmx.find(name);
    state.memory_fraction = memory_fraction_of_entry(
        xmx != config.xmx.end() ? std::optional<std::string>(xmx->second) : std::nullopt, machine_memory_mb());
}

void close_unless_selected(InstanceSettingsState& state, const std::optional<std::string>& selected) {
    // No selection also differs from the stored name, so it closes the dialog too.
    if (selected != state.instance_name) state.is_open = false;
}

void instance_settings_ui(InstanceSettingsState& state, ui::Ui& ui, shared::Language language,
                          background_task::Runtime& runtime,
                          const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& instance,
                          config::runtime_config::Config& config, const ChooseFile& choose_file) {
    using shared::LangMessage;
    // The instance is dereferenced, so it must not be null.
    const std::string& name = instance->instance_name;

    if (!state.java_path_text) {
        ui.label(shared::lang_text(LangMessage::NoJavaPath(), language));
    } else {
        ui.begin_row();
        ui.label(shared::lang_text(LangMessage::SelectedJavaPath(), language));
        ui.label(*state.java_path_text);
        ui.end_row();
    }
    // The chooser is called only when one was provided; without one, the button does nothing.
    if (ui.button(shared::lang_text(LangMessage::SelectJavaPath(), language)) && choose_file) {
        if (const std::optional<std::filesystem::path> chosen = choose_file()) {
            const std::string wanted = instance->java_major_version_text();
            // block_on holds the frame until the chosen file has been checked against the
            // instance's wanted Java major version.
            const bool suitable = runtime.block_on([&] { return shared::java::is_suitable_java(*chosen, wanted); });
            if (suitable) {
                const std::u8string text = chosen->u8string();
                state.java_path_text = std::string(text.begin(), text.end());
                config.java_paths[name] = *state.java_path_text;
                settings_save::save_settings(config, state.dialog_save);
            } else {
                // A rejected file only replaces the shown text. The stored path stays as it was,
                // and nothing is saved.
                state.java_path_text = shared::lang_text(LangMessage::InvalidJavaInstallation(), language);
            }
        }
    }

    ui.label(shared::lang_text(LangMessage::AllocatedMemory(), language));
    const ui::SliderText slider_text{
        .format = [](double fraction) { return memory_slider_text(fraction); },
        .parse = [](std::string_view text) -> std::optional<double> { return parse_memory_slider_text(text); },
    };
    // Only a move of the player's writes a size: a stored size outside the slider's
    // range stays as it is while the dialog is merely open.
    // As wide as the window allows, and wide enough to be dragged with care.
    constexpr float least_slider_width = 300;
    if (ui.slider("memory", state.memory_fraction, 0.0, 1.0, slider_text,
                  std::max(ui.available_width(), least_slider_width))) {
        // The stored size is rebuilt from the new fraction, so it is always a multiple of 512
        // written in the "NM" form.
        config.xmx[name] = memory_slider_text(state.memory_fraction);
        settings_save::save_settings(config, state.dialog_save);
    }
    settings_save::show_save_failure(state.dialog_save, ui, language);
}

}  // namespace launcher::app::instance_settings_state
