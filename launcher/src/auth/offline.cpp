/*
 * Gives offline accounts an identity without any server. offline_login returns the typed nickname
 * as the access token, and fetch_profile turns that token into a profile whose UUID is
 * offline_uuid of it. offline_uuid hashes the DNS name-space bytes followed by the nickname's
 * bytes with MD5 and then sets the version and variant bits.
 */
#include "auth/offline.hpp"

#include <openssl/evp.h>

#include <array>

#include "auth/auth_flow.hpp"

namespace launcher::auth::offline {

namespace {

// The name space of DNS names, 6ba7b810-9dad-11d1-80b4-00c04fd430c8, in network
// byte order.
constexpr std::array<unsigned char, 16> dns_namespace{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                                      0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

}  // namespace

std::string offline_uuid(std::string_view nickname) {
    // Sized for any digest OpenSSL can produce; MD5 fills only the first 16 bytes, which the size
    // check below insists on.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Each step runs only if the one before it succeeded, so ok turns false at the first failure,
    // and ctx is still freed below.
    const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, dns_namespace.data(), dns_namespace.size()) == 1 &&
                    EVP_DigestUpdate(ctx, nickname.data(), nickname.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest.data(), &size) == 1 && size == 16;
    EVP_MD_CTX_free(ctx);
    if (!ok) shared::fatal("MD5 is not available");

    // Keeps the low nibble and forces the high nibble to 3: 0xa7 becomes 0x37.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x30);  // version 3
    // Keeps the low six bits and sets the top two to binary 10: 0xff becomes 0xbf.
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 hex digits plus 4
        // hyphens make the 36 characters reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

shared::Result<AuthStep> offline_login(auth_flow::AuthFlowState& flow, std::stop_token stop) {
    auto nickname = flow.read_input(std::move(stop));
    if (!nickname) return std::unexpected(std::move(nickname).error());
    return auth_provider::HasTokens{std::move(*nickname), std::nullopt};
}

shared::Result<AuthStep> OfflineAuthProvider::authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) {
    return offline_login(flow, std::move(stop));
}

shared::Result<AuthStep> OfflineAuthProvider::refresh(std::string, std::stop_token) {
    return auth_provider::NeedsLogin{};
}

shared::Result<AuthStep> OfflineAuthProvider::fetch_profile(const std::string& access_token, std::stop_token) {
    return auth_provider::HasProfile{{.uuid = offline_uuid(access_token), .username = access_token}};
}

std::optional<std::string> OfflineAuthProvider::authlib_injector_url() const { return std::nullopt; }

std::string OfflineAuthProvider::display_name() const { return "Offline"; }

}  // namespace launcher::auth::offline
