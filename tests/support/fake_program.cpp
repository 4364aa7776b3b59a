#include "support/fake_program.hpp"

#include <string>

#include "shared/paths.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Writes the stand-in from its steps (see tests/helpers/test_child.cpp) or its script.
fs::path write_program(const fs::path& dir, std::string_view name, const std::string& steps,
                       const std::string& script) {
    fs::create_directories(dir);
    // program_name adds ".exe" on Windows, so the steps file below is named after the executable's
    // full name.
    const fs::path program = dir / program_name(name);
#ifdef _WIN32
    (void)script;
    fs::copy_file(ALMAROQ_TEST_CHILD, program, fs::copy_options::overwrite_existing);
    fs::path steps_file = program;
    steps_file += ".steps";
    write_file(steps_file, steps);
#else
    (void)steps;
    // The script is written first and then given mode 0755, so the system can run it through its
    // #! line.
    write_file(program, script);
    ::chmod(program.c_str(), 0755);
#endif
    return program;
}

}  // namespace

fs::path test_child() { return fs::path(ALMAROQ_TEST_CHILD); }

fs::path program_name(std::string_view name) {
#ifdef _WIN32
    return fs::path(std::string(name) + ".exe");
#else
    return fs::path(std::string(name));
#endif
}

fs::path fake_program(const fs::path& dir, std::string_view name, std::string_view err, std::string_view out,
                      int code) {
    const std::string stem(name);
    // The bytes to print live in files beside the program and are printed with cat, so any content
    // reaches the streams without being quoted into the script; only the file paths are quoted.
    write_file(dir / (stem + ".err.txt"), err);
    write_file(dir / (stem + ".out.txt"), out);
    const std::string err_file = (dir / (stem + ".err.txt")).string();
    const std::string out_file = (dir / (stem + ".out.txt")).string();
    return write_program(dir, name,
                         "cat-err\n" + err_file + "\ncat-out\n" + out_file + "\nexit\n" + std::to_string(code) + "\n",
                         "#!/bin/sh\n/bin/cat '" + err_file + "' >&2\n/bin/cat '" + out_file + "'\nexit " +
                             std::to_string(code) + "\n");
}

std::vector<std::pair<std::string, std::string>> fake_program_files(std::string_view name, std::string_view err) {
    const std::string file = program_name(name).string();
#ifdef _WIN32
    std::string text(err);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return {{file, read_file(ALMAROQ_TEST_CHILD)}, {file + ".steps", "err\n" + text + "\n"}};
#else
    // The here-document prints `err` followed by one newline, and its quoted terminator stops the
    // shell from expanding anything inside the text.
    return {{file, "#!/bin/sh\ncat >&2 <<'END_OF_TEXT'\n" + std::string(err) + "\nEND_OF_TEXT\n"}};
#endif
}

fs::path hanging_program(const fs::path& dir, std::string_view name, const fs::path& started) {
    if (started.empty()) return write_program(dir, name, "sleep\n60000\n", "#!/bin/sh\nexec /bin/sleep 60\n");
    const std::string file = shared::paths::utf8_text(started);
    // Longer than the tests' bounded waits, so that only a kill ends it within them.
    return write_program(dir, name, "touch\n" + file + "\nsleep\n120000\n",
                         "#!/bin/sh\n: > '" + file + "'\nexec /bin/sleep 120\n");
}

}  // namespace test_support
