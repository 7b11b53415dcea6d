#pragma once
// Unpacks an archive into the folder beside it that bears its name without
// ".pbo". UnpackPbo serves the Pack/Unpack tab, UnpackPboForPatch the patch;
// both drive the operation display they are given.

#include <cstdint>
#include <string>

namespace tarnwell {

class OperationDisplay;

struct UnpackOutcome {
    bool cancelled = false;        // the output folder has been removed
    bool stoppedEarly = false;     // a folder could not be created ("Can't create ")
    std::uint64_t filesUnpacked = 0;
    std::uint64_t bytesWritten = 0;
};

UnpackOutcome UnpackPbo(const std::string& archivePath, OperationDisplay& display);
UnpackOutcome UnpackPboForPatch(const std::string& archivePath, OperationDisplay& display);

}  // namespace tarnwell
