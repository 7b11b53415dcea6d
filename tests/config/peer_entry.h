#pragma once
// An entry's bytes out of one of the peer archives (read with the engine).

#include <string>

namespace tarnwell::config::test {

// True when the peer archives are there; tests that need them skip otherwise.
bool HavePeerArchives();

std::string PeerEntry(const std::string& archive, const std::string& name);

}  // namespace tarnwell::config::test
