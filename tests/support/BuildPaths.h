#pragma once

#include <string>
#include <string_view>

// The programs and fixtures that tests start or read are named relative to the build folder and
// found from the running program, so no object names a clone's own folder and the compiler
// cache serves every clone alike.
namespace velto::test {

// The build folder: the nearest folder above the running program that holds CMakeCache.txt.
const std::string& buildDir();

// `relative` (a path relative to the build folder) as an absolute path.
std::string buildPath(std::string_view relative);

}  // namespace velto::test
