#pragma once
// Checks an archive without unpacking it: what would make an unpack or a
// game fail, or lose files.

#include <string>
#include <vector>

namespace tarnwell {

// One line per finding, empty when the archive is sound:
// - a SHA-1 trailer that does not match, or none after a header that holds
//   a prefix (the later games' tools refuse such an archive);
// - a data area shorter than the header says, and the first entry whose
//   bytes run past the archive's end (unpack stops there);
// - an entry of an unknown packing method, a negative data size, compressed
//   data whose checksum disagrees or that do not unpack;
// - a name that would land outside the output folder or that names no file;
// - a name that repeats an earlier one, letter case and separators aside
//   (one file would overwrite the other on Windows);
// - a name that is also the folder of another entry (data and data\x.txt),
//   letter case aside: an unpack cannot write both.
// An archive whose header cannot be read raises the reader's error.
std::vector<std::string> CheckPbo(const std::string& archivePath);

}  // namespace tarnwell
