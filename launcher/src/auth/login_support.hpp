#pragma once
// What the device-code and bot logins share: waits that a login's cancellation
// ends at once, a clock and a link opener that tests replace, the checks and
// encodings of links that come from servers, and the masking of links in reports.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "shared/error.hpp"
#include "shared/http.hpp"
#include "shared/stop_wait.hpp"

namespace launcher::auth::login_support {

// Waits `duration` unless `stop` asks first; false when it was stopped. The real one
// is shared::sleep_or_stop.
using Sleeper = std::function<bool(std::chrono::milliseconds duration, std::stop_token stop)>;
// The wall clock (UTC).
using WallClock = std::function<std::chrono::system_clock::time_point()>;
// Opens a link with the system's default handler; its outcome is not looked at.
using LinkOpener = std::function<void(const std::string& url)>;

// How long a login's request may go without a byte where the player has no Cancel
// to end it (a refresh, the profile, the requests before a link is shown): far
// longer than the slow replies of the account services, yet a silent server ends
// as a timeout and never holds an account for ever.
inline constexpr std::chrono::milliseconds LOGIN_STALL_LIMIT{std::chrono::seconds(60)};
// How long such a request may take in all, however its bytes come: a server that
// sends one now and then never resets the stall limit, and would hold the account
// for ever without this. Twice the stall limit leaves room for a slow reply that
// keeps coming.
inline constexpr std::chrono::milliseconds LOGIN_REQUEST_LIMIT{std::chrono::seconds(120)};

// The options of a login's requests that the player can cancel (the exchange
// behind a shown link): no time limit of their own, for connecting or for the
// reply, so a slow server never ends a login; only `stop` (the player's cancel)
// does.
shared::http::RequestOptions login_request_options(std::stop_token stop);

// The same with limits: no byte for `stall_limit` (connecting included), or no
// complete reply within `request_limit`, ends the request as a timeout.
shared::http::RequestOptions login_request_options(std::stop_token stop, std::chrono::milliseconds stall_limit,
                                                   std::chrono::milliseconds request_limit);

std::chrono::system_clock::time_point system_now();

// Whether `url` may be handed to the system's opener: an https address without
// blanks or control characters. Links come from servers, and an opener handed a
// file path or another scheme would start whatever the system binds to it; a
// plain http page could be swapped on the way.
bool is_openable_link(std::string_view url) noexcept;

// Hands `url` to `open` when is_openable_link allows it; does nothing otherwise.
void open_link(const LinkOpener& open, const std::string& url);

// Every byte but ASCII letters, digits and "-", ".", "_", "~" as a percent escape.
std::string percent_encode(std::string_view text);

// `report` with the query and fragment of every link cut off and "?…" in their
// place: codes and tokens travel there, and a report goes to the log. A link is
// "http://" or "https://" (letter case as written) up to the first blank, quote,
// "?" or "#"; only a "?" or "#" there starts what is cut, which runs to the next
// blank or quote. One pass over the text, so a report of any length is safe.
std::string without_link_queries(std::string_view report);

// The system's opener (the default browser, or the application the link belongs
// to), never through a shell.
LinkOpener system_link_opener();

}  // namespace launcher::auth::login_support
