#pragma once
// The SHA-1 of test bytes, worked out with OpenSSL directly, so that tests compare
// the launcher's digests with an independent one.

#include <stdexcept>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace test_support {

// 40 lowercase hexadecimal characters.
inline std::string sha1_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 of test data failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0x0f]);
    }
    return out;
}

}  // namespace test_support
