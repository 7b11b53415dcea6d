#pragma once
// The read-me that the makers' link and the banner open.

#include <QString>

namespace tarnwell {

// The read-me installed with the program (share/doc/tarnwell/README.md
// beside the program's bin folder) when it is there; otherwise the source
// tree's README.md for a program run from its build folder; a file, never a
// folder. When neither exists the installed place is named all the same.
QString ReadmeFile(const QString& programDir);
QString ReadmeFile(const QString& programDir, const QString& sourceReadme);

// The same as a file:// URL, for the program that runs.
QString MakersPageUrl();

}  // namespace tarnwell
