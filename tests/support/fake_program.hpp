#pragma once
// Stand-ins for programs the launcher runs (java, for one): they print chosen bytes on
// standard error and standard output and exit with a chosen code. A shell script on
// Linux; on Windows a copy of the tests' child program, which reads its part from a
// file beside it.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// The tests' child program (tests/helpers/test_child.cpp), which runs its arguments as steps.
std::filesystem::path test_child();

// The file name a program has on this system: "java" gives "java.exe" on Windows.
std::filesystem::path program_name(std::string_view name);

// Writes the stand-in `dir`/program_name(name) and returns its path.
std::filesystem::path fake_program(const std::filesystem::path& dir, std::string_view name, std::string_view err,
                                   std::string_view out = "", int code = 0);

// The files of a stand-in that prints `err` on standard error, as (file name, bytes)
// pairs, for archives that carry one; the program file comes first.
std::vector<std::pair<std::string, std::string>> fake_program_files(std::string_view name, std::string_view err);

// A stand-in that never ends on its own; with `started`, it first creates that file.
std::filesystem::path hanging_program(const std::filesystem::path& dir, std::string_view name,
                                      const std::filesystem::path& started = {});

}  // namespace test_support
