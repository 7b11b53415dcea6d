#pragma once
// The program's name and version, shared by the window and the command line.

namespace tarnwell {

inline constexpr char kProgramNameText[] = "Tarnwell ";  // with the trailing blank
inline constexpr char kVersionText[] = "v0.9 beta";
inline constexpr char kApplicationTitle[] = "Tarnwell";

}  // namespace tarnwell
