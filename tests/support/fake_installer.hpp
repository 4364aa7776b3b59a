#pragma once
// A stand-in for a Forge or NeoForge installer: a small Java program, compiled by
// the test with the JDK's javac and packed with jar. It runs in its working
// directory (the install directory) and does what the file "fake_installer_mode"
// there says. Its first line is the mode, its second the version id to install:
//   ok           writes versions/<id>/<id>.json, a libraries tree and a profile
//   old          rejects --installClient as older installers do (exit 1), else ok
//   old_fail     rejects --installClient, and fails the plain run too (exit 2)
//   noprofile    exits 0 and leaves launcher_profiles.json as seeded
//   fail         the option text on standard output only, "it went wrong" on
//                standard error, exit 3
//   silent_fail  exits 4 without output
//   hang         writes its process id to "installer.pid" and sleeps for ever
//   slow         waits a little, then ok
// Every run appends its arguments as one line to "installer_runs.log". A run whose
// launcher_profiles.json is not exactly the seed exits 9.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/jdk.hpp"

namespace test_support {

// The installer jar, built on first use and kept beside the test executable (keyed
// by its source), so the test processes of one build share it.
const std::filesystem::path& fake_installer_jar();

// Writes the mode file into `install_dir`, creating the directory.
void write_installer_mode(const std::filesystem::path& install_dir, std::string_view mode,
                          std::string_view version_id = "1.20.1-forge-47.1.0");

}  // namespace test_support
