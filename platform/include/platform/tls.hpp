#pragma once
// Which certificates a TLS peer is checked against.

namespace platform {

// True where the system keeps the certificates it trusts in a store of its own that the
// HTTP client reads (Windows): that store is then the only trust, and the client is
// given no CA file or folder. False where the system's trust is the distribution's CA
// bundle, which the client reads by default (Linux).
bool system_store_is_the_only_trust() noexcept;

}  // namespace platform
