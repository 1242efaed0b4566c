#pragma once
// Where the test programs find their files, fixed when the build is configured, so a program
// run by hand finds them as under ctest.

#include <string>

namespace vellox::test {

// The root of the source tree.
std::string repository_dir();
// core/tests in the source tree: fixtures and golden files.
std::string test_source_dir();
// core/tests in the build tree: what the build generates for the tests (fonts, images), each
// in the folder of the test's own build file.
std::string test_build_dir();

}  // namespace vellox::test
