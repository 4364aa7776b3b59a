#include "update_app/app.hpp"

#include <utility>

namespace launcher::update_app::app {

UpdateApp make_update_app(shared::Language lang, const launcher::app::gui_context::GuiContextHandle& context) {
    UpdateApp app;
    app.runtime = std::make_unique<launcher::app::background_task::Runtime>();
    app.progress = launcher::app::progress_bar::make_progress_bar(context);
    app.progress->set_unit_label(std::pair<std::string, std::uint64_t>{"MB", 1048576});
    app.lang = lang;
    return app;
}

void show_update_screen(UpdateApp& app, const launcher::app::gui_context::GuiContextHandle& /*context*/,
                        launcher::app::ui::Ui& ui) {
    ui.label(shared::lang_text(shared::LangMessage::CheckingForUpdates(), app.lang));
}

}  // namespace launcher::update_app::app
