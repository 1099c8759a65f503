#pragma once

// Whole files and directories, for the tests and the fuzz checks.

#include <string>
#include <vector>

namespace testing_support {

// Whole-file helpers; readFile returns "" for a missing file.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// The names in `directory`, sorted, "." and ".." left out.
std::vector<std::string> listDirectory(const std::string& directory);

// Removes everything in `directory` (files, and directories that are empty),
// leaving the directory itself.
void emptyDirectory(const std::string& directory);

}  // namespace testing_support
