#pragma once
// The paths named on the window's command line (`tarnwell FOLDER`,
// `tarnwell ARCHIVE.pbo`, as a file manager's "Open with" runs it).

#include <QString>
#include <QStringList>

#include <functional>

namespace tarnwell {

class TForm1;

// The message for a path that is neither a folder nor a ".pbo" file (for one
// that does not exist, kNoSuchPath).
inline constexpr char kNotFolderOrPbo[] = "Neither a folder nor a pbo file: ";

// Hands the first existing folder, then the first existing ".pbo" file, to
// choose; further folders and archives are passed over. Then every other
// path goes to refuse, in the order given.
void TakeStartPaths(const QStringList& paths, const std::function<void(const QString&)>& choose,
                    const std::function<void(const QString&)>& refuse);

// Chooses the paths on the patch tab exactly as drops there would (the folder
// chosen and listed, the archive chosen to patch), and shows each other path
// in the application error box: "No such file or folder: " for a path that
// names nothing, "Neither a folder nor a pbo file: " for any other.
void OpenStartPaths(TForm1& form, const QStringList& paths);

}  // namespace tarnwell
