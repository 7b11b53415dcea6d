#pragma once
// Permission cases run as another user: the suite runs as root, which reads
// every file whatever its mode. POSIX only.

#include <functional>
#include <string>

namespace tarnwell::test {

// Runs body in a child process as a user without the right to read other
// users' files, with folder handed over to that user (and back to root
// afterwards). Returns body's result, or -1 when the child failed.
int RunUnprivileged(const std::string& folder, const std::function<int()>& body);

}  // namespace tarnwell::test
