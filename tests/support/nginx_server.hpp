#pragma once
// nginx on 127.0.0.1 serving a folder over HTTPS with HTTP/2 offered: a real
// HTTP/2 server for the tests of the client. It runs as the current user from a
// prefix of its own in a temporary folder (configuration, pid file, logs, a test
// CA) and is killed, with its workers, when the object goes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class NginxServer {
public:
    // Starts nginx serving `root`. Fails with the reason when this machine has no
    // nginx or it does not come up; tests skip with that reason.
    static std::expected<std::unique_ptr<NginxServer>, std::string> start(const std::filesystem::path& root);

    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // "https://127.0.0.1:<port><path>".
    std::string url(std::string_view path) const;
    const std::filesystem::path& ca_file() const noexcept { return ca_file_; }

private:
    NginxServer() = default;

    TempDir dir_;
    std::filesystem::path ca_file_;
    std::uint16_t port_ = 0;
    std::optional<platform::ChildProcess> process_;
};

}  // namespace test_support
