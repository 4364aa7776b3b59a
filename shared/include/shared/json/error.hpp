#pragma once
// The error of the JSON reader: the reason in the reader's fixed words and the
// place in the document where reading stopped.

#include <cstddef>
#include <string>
#include <utility>

namespace shared::json {

class JsonError {
public:
    JsonError(std::string reason, std::size_t line, std::size_t column)
        : reason_(std::move(reason)), line_(line), column_(column) {}

    // An error that has no place in a document (a value read from memory).
    explicit JsonError(std::string reason) : reason_(std::move(reason)) {}

    // "<reason> at line <line> column <column>", or the reason alone when the error
    // has no place.
    std::string message() const;
    // Error("<reason>", line: <line>, column: <column>)
    std::string debug() const;

    const std::string& reason() const noexcept { return reason_; }
    // The innermost record field whose value failed to read; empty when none did.
    const std::string& field() const noexcept { return field_; }
    void set_field(std::string field) { field_ = std::move(field); }

    // The error for a document that carries secrets: a type or value error names
    // the kind of value found ("string"), the expected type and the field, never
    // the value itself, and an unknown enumeration name is left out; every other
    // reason stays as it is.
    JsonError concealed() const;
    // 1-based line; 0 when the error has no place.
    std::size_t line() const noexcept { return line_; }
    // The column of the byte at which the error was found, counted from 1 on its
    // line (0 when reading stopped right after a line feed).
    std::size_t column() const noexcept { return column_; }

    bool operator==(const JsonError& other) const {
        return reason_ == other.reason_ && line_ == other.line_ && column_ == other.column_;
    }

private:
    std::string reason_;
    std::string field_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
};

}  // namespace shared::json
