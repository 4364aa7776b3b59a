#pragma once
// Waits until the account panel's store has been read and puts it in place, as the
// next frame would: for tests that fill the store themselves, which the store read
// from the file would otherwise replace.

#include <chrono>
#include <thread>

#include "app/auth_state.hpp"

namespace test_support {

// False when it was not read within 20 seconds.
inline bool wait_for_account_store(launcher::app::auth_state::AuthState& state) {
    for (int i = 0; i < 4000 && state.store_task && !state.store_task->has_result(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    launcher::app::auth_state::take_account_store(state);
    return !state.store_task;
}

}  // namespace test_support
