#pragma once
// The one JSON layer of the launcher: every document is read and written here.
//
// Guide
// -----
// A type is described once; the description drives both reading and writing.
// Descriptions are specialisations in namespace shared::json, placed right after
// the type (in a header when other files read or write the type):
//
//   struct Download { std::string sha1; std::string url; };
//
//   template <> struct shared::json::Record<Download> {
//       static constexpr std::string_view name = "Download";   // "struct Download"
//       static constexpr auto fields = std::make_tuple(
//           json::field("sha1", &Download::sha1),                // required
//           json::field("url", &Download::url));
//   };
//
//   auto download = json::parse<Download>(bytes);   // std::expected<Download, JsonError>
//   std::string text = json::to_json(*download);      // {"sha1":"...","url":"..."}
//
// Records (Record<T>, T default-constructible):
//   field(key, &T::m)            m of any type: required; a std::optional m may be
//                                absent or null (absent), written as null.
//   defaulted(key, &T::m)        absent gives m's value-initialised state (an empty
//                                list, false, ...); null still goes to m's codec.
//   defaulted(key, &T::m, v)     absent gives v (`overwrite` true).
//   Reading: keys compared exactly; unknown keys skipped with their values; a key
//   given twice fails "duplicate field `k`"; at the end the first missing required
//   field in field order fails "missing field `k`". A record may also be an array
//   of its values in field order: too short fails "invalid length n, expected
//   struct T with N elements" (defaulted fields may be left off the end), too long
//   fails "trailing characters". Another JSON kind fails "invalid type: ...,
//   expected struct T".
//   Writing: an object of every field, in field order.
//
// Built-in codecs: std::string ("a string"), bool ("a boolean"), std::uint64_t
// ("u64"), std::int64_t ("i64"), double ("f64"), std::optional<T> (null is
// absent), std::vector<T> ("a sequence"), std::unordered_map<std::string, V> and
// std::map<std::string, V> ("a map"; a repeated key keeps its last value; written
// in map order), Value (any JSON value, kept whole).
//
// Enumerations stored by name (Enum<E>): a string that is exactly one of the names,
// or an object {"Name": null}; else "unknown variant `x`, expected `A` or `B`".
//   template <> struct shared::json::Enum<InstanceStatus> {
//       static constexpr std::array cases{
//           json::Case<InstanceStatus>{"Missing", InstanceStatus::Missing}, ...};
//   };
//
// Untagged variants (Untagged<V>, V a std::variant): the whole value is read into
// memory, then tried against the alternatives in order; when none fits, "data did
// not match any variant of untagged enum <name>".
//   using ArgumentValue = std::variant<std::string, std::vector<std::string>>;
//   template <> struct shared::json::Untagged<ArgumentValue> {
//       static constexpr std::string_view name = "ArgumentValue";
//   };
//
// Tagged variants (Tagged<V>, V a std::variant of records): one object whose member
// `tag_key` names the alternative, the other members being its fields; an
// alternative without payload is a record with an empty field tuple. Written as
// the tag first, then the fields. A missing tag fails "missing field `type`", an
// unknown one "unknown variant `x`, expected one of `a`, `b`, ...".
//   template <> struct shared::json::Tagged<AuthBackend> {
//       static constexpr std::string_view name = "AuthBackend";
//       static constexpr std::string_view tag_key = "type";
//       static constexpr std::array<std::string_view, 4> tags{"telegram", "ely.by", "microsoft", "offline"};
//   };
//
// Anything else: specialise Codec<T> with
//   static bool read(Source& src, T& out);     // false on failure, see source.hpp
//   static void write(Writer& w, const T& value);
// built from the Source operations (read_string, read_struct, read_seq, ...) or
// from other codecs. A codec that refuses a value it has read calls src.fail(...)
// (or fail_invalid_value, ...) and returns false; the document places the error at
// the end of the enclosing value. A check that is no JSON rule (a plain name, a
// relative path) belongs to the document's reader after json::parse, not in a codec.
//
// Order: every description a type needs must be declared before the first
// parse/to_json that reaches the type, so put each right after its type, in the
// type's header.
//
// Entry points: parse<T>(text) and parse_value(text) read a whole document (one
// value, then only whitespace); from_value<T>(value) reads a buffered Value (its
// errors have no place: line() is 0); to_json / to_json_pretty write.
//
// Errors: JsonError, a module error type, so it converts into shared::Error:
// "<reason> at line <l> column <c>", in the system's fixed words:
// "missing field `id`", "duplicate field `id`", "invalid type: integer `5`,
// expected a string", "invalid length 1, expected struct Download with 2
// elements", "trailing characters", "EOF while parsing a value", ... A value is
// described as null, boolean `true`, integer `5`, floating point `17.5`, string
// "x", sequence or map. The column is that of the byte at which the reader stopped
// (for a missing field: the closing brace). Nesting deeper than 127 arrays or
// objects fails with "recursion limit exceeded"; skipped values may nest freely.
// Texts that are read must be valid UTF-8; skipped texts are only checked for form.
//
// Writing: to_json is compact (no whitespace, no line break at the end) and
// to_json_pretty uses two spaces per level; strings escape only the quotation mark,
// the backslash and the control characters. Files: document_file.hpp (write
// through a temporary file and a rename; set an unreadable file aside).

#include "shared/json/codec.hpp"
#include "shared/json/error.hpp"
#include "shared/json/source.hpp"
#include "shared/json/value.hpp"
#include "shared/json/writer.hpp"
