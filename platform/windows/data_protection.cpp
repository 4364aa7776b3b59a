/*
 * Seals and unseals bytes for the signed-in user with the Windows data-protection API, never
 * showing any UI. Each call passes the caller's bytes in as a DATA_BLOB and lets the service
 * allocate the result. The result is copied into a std::string, and LocalBlob then wipes and frees
 * the service's buffer. Any failure becomes a DataProtectionFailure of kind failed that carries
 * the system's message.
 */
#include "platform/data_protection.hpp"

#include <windows.h>
#include <dpapi.h>

#include <system_error>

namespace platform {

namespace {

using Failure = DataProtectionFailure;

Failure last_failure() {
    const auto code = static_cast<int>(::GetLastError());
    // Called right after the failing call, before anything else can overwrite the thread's last
    // error.
    return {Failure::Kind::failed, std::system_category().message(code)};
}

// Frees what the data-protection service allocated, after wiping it.
struct LocalBlob {
    DATA_BLOB blob{};
    ~LocalBlob() {
        if (blob.pbData != nullptr) {
            ::SecureZeroMemory(blob.pbData, blob.cbData);
            ::LocalFree(blob.pbData);
        }
    }
};

DATA_BLOB input_blob(std::string_view bytes) {
    DATA_BLOB in{};
    in.cbData = static_cast<DWORD>(bytes.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return in;
}

}  // namespace

std::expected<std::string, DataProtectionFailure> protect_for_user(std::string_view plain) {
    // The bound keeps the size within the DWORD that DATA_BLOB holds; 0x40000000 is 1 GiB.
    if (plain.size() > 0x40000000u) return std::unexpected(Failure{Failure::Kind::failed, "value too large to seal"});
    DATA_BLOB in = input_blob(plain);
    LocalBlob out;
    // Sealed for the signed-in user; never shows a dialog.
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        return std::unexpected(last_failure());
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

std::expected<std::string, DataProtectionFailure> unprotect_for_user(std::string_view sealed) {
    if (sealed.size() > 0x40000000u) return std::unexpected(Failure{Failure::Kind::failed, "not a sealed value"});
    DATA_BLOB in = input_blob(sealed);
    LocalBlob out;
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        return std::unexpected(last_failure());
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace platform
