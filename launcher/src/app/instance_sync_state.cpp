#include "app/instance_sync_state.hpp"

#include <utility>

#include "shared/lang.hpp"

namespace launcher::app::instance_sync_state {

shared::Status sync_instance_task(const std::filesystem::path& data_dir, const std::filesystem::path& assets_dir,
                                  std::shared_ptr<shared::ProgressReporter> bar,
                                  std::shared_ptr<const CompleteVersionMetadata> metadata, bool force_overwrite,
                                  const version::sync::SyncOptions& options, std::stop_token stop) {
    bar->set_message(shared::LangMessage::CheckingFiles());
    return version::sync::sync_instance_files(data_dir, assets_dir, std::move(bar), *metadata, force_overwrite,
                                              std::move(stop), options);
}

}  // namespace launcher::app::instance_sync_state
