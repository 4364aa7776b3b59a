#pragma once
// The small error types shared across the system. Each has its fixed English
// message and a debug form that names the type; none has an inner cause.

#include <filesystem>
#include <string>

namespace shared {

struct HashMissing {
    std::filesystem::path path;
    std::string message() const;
    std::string debug() const;
};

struct BadLibraryName {
    std::string name;
    std::string message() const;
    std::string debug() const;
};

struct ConnectionTimeout {
    std::string message() const { return "Connection timed out"; }
    std::string debug() const { return "ConnectionTimeout"; }
};

struct InfiniteAuthLoop {
    std::string message() const { return "Auth loop exceeded max iterations"; }
    std::string debug() const { return "InfiniteAuthLoop"; }
};

struct AuthTimeout {
    std::string message() const { return "Timeout during authentication"; }
    std::string debug() const { return "AuthTimeout"; }
};

struct AutoUpdateUrlNotSet {
    std::string message() const { return "Auto update URL not set"; }
    std::string debug() const { return "AutoUpdateUrlNotSet"; }
};

}  // namespace shared
