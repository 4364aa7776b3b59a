/*
 * Chooses the XboxAuthError case for an XSTS refusal code and gives each case its message and
 * debug name. It also reads JSON integers into uint32_t, refusing values outside 0 to 4294967295.
 */
#include "auth/auth_replies.hpp"

#include <limits>

#include <fmt/format.h>

namespace launcher::auth::auth_replies {

XboxAuthError XboxAuthError::from_xerr(std::int64_t xerr) {
    if (xerr == xerr_no_xbox) return no_xbox();
    if (xerr == xerr_add_to_family) return add_to_family();
    // Any other code, including 0, becomes MissingClaims.
    return missing_claims();
}

std::string XboxAuthError::message() const {
    switch (kind_) {
        case Kind::HttpError:
            // Gives an empty string if an HttpError holds no inner error; http() always sets one.
            return inner_ ? inner_->message() : std::string();
        case Kind::AddToFamily:
            return "Minor must be added to microsoft family";
        case Kind::NoXbox:
            return "Account does not have xbox";
        case Kind::MissingClaims:
            // The break leads to the return after the switch, which also answers a Kind value
            // outside the enum.
            break;
    }
    return "missing claims from response";
}

std::string XboxAuthError::debug() const {
    switch (kind_) {
        case Kind::HttpError:
            return fmt::format("HttpError({})", inner_ ? inner_->debug() : std::string());
        case Kind::AddToFamily:
            return "AddToFamily";
        case Kind::NoXbox:
            return "NoXbox";
        case Kind::MissingClaims:
            break;
    }
    return "MissingClaims";
}

}  // namespace launcher::auth::auth_replies

bool shared::json::Codec<std::uint32_t>::read(Source& src, std::uint32_t& out) {
    Value value;
    if (!src.read_value(value)) return false;
    if (value.kind() == Value::Kind::u64) {
        // For example, 4294967296 is read as u64, is over the maximum, and fails as "integer
        // `4294967296`" where a u32 was expected.
        if (value.as_u64() > std::numeric_limits<std::uint32_t>::max()) {
            return src.fail_invalid_value(fmt::format("integer `{}`", value.as_u64()), "u32");
        }
        out = static_cast<std::uint32_t>(value.as_u64());
        return true;
    }
    if (value.kind() == Value::Kind::i64) {
        // An integer the reader holds as signed is refused as a u32.
        return src.fail_invalid_value(fmt::format("integer `{}`", value.as_i64()), "u32");
    }
    // Floats, strings, booleans, null, arrays and objects fail with a type error.
    return src.fail(fmt::format("invalid type: {}, expected u32", describe_unexpected(value)));
}
