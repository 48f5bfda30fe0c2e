// Runs tests from a copy of the test program under C:\Program Files\Olvarin\, where the program
// counts as the installed copy (the self-update only works there).
//
//   TEST(X, FromProgramFiles) { EXPECT_EQ(runInstalledCopy("Inner.*", output), 0) << output; }
//   TEST(Inner, Something) { if (!inInstalledCopy()) GTEST_SKIP(); ... }
//
// Each call is a process of its own, so a test that sets the shutdown flag can run in one.
#pragma once

#include <string>

namespace olvarin::test {

// The folder the copy runs from, with its closing backslash.
std::wstring installedCopyFolder();
// Copies this test program there and runs it with --gtest_filter=filter; returns its exit code
// (-1 when it could not be copied or started, -2 when it ran longer than two minutes) and what it
// printed.
int runInstalledCopy(const std::string& filter, std::string& output);
// Whether this process is such a copy.
bool inInstalledCopy();
// Removes the folder and everything in it.
void removeInstalledCopyFolder();
// A helper program of the build, also when this process is the copy.
std::wstring buildToolPath(const std::wstring& name);

}  // namespace olvarin::test
