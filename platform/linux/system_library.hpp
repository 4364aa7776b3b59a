#pragma once
// System libraries that only some runs need, opened on their first use instead of
// at every start. A library is opened by its soname and stays open for the life
// of the process (GLib, for one, cannot be unloaded); its functions are looked up
// in it and in the libraries it depends on.

#include <expected>
#include <string>

namespace platform::system_library {

class Library {
public:
    // Opens the library; `error()` tells why when it could not be.
    explicit Library(const char* soname);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Sets `function` to the library's function `name`, or to null when it has none;
    // a missing function makes the library unusable.
    template <typename Function>
    void find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(symbol(name));
    }

    // Whether the library opened and had every function asked for.
    bool usable() const noexcept { return error_.empty(); }
    const std::string& error() const noexcept { return error_; }

private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

// A table of a library's functions: a struct whose fields are declared with
// ALMAROQ_LIBRARY_FUNCTION, one per function, named as the function is, and
// filled by `fill(library, table)` with ALMAROQ_FIND_LIBRARY_FUNCTION. The
// table, or why the library cannot be used.
template <typename Table, typename Fill>
std::expected<Table, std::string> open_functions(const char* soname, Fill fill) {
    Library library(soname);
    Table table;
    fill(library, table);
    if (!library.usable()) return std::unexpected(library.error());
    return table;
}

}  // namespace platform::system_library

#define ALMAROQ_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;
#define ALMAROQ_FIND_LIBRARY_FUNCTION(name) library.find(table.name, #name);
