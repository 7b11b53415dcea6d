#pragma once
// The program's pictures, from its resources.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tarnwell {

// Makes the pictures, the hand cursor among them, available as resources.
void EnsurePictures();

// The 32 x 32 emblem, its bottom-left pixel's colour left out wherever it occurs.
QPixmap EmblemPixmap();
// The 468 x 60 banner.
QPixmap BannerPixmap();
// The program icon: the emblem at 32 and 48 pixels.
QIcon ProgramIcon();
// Copies the 48-pixel icon to the user's icon folder for desktop entries and
// returns its full path, or empty when it cannot be written.
QString SaveProgramIconFile();

// A picture drawn transparent: every pixel of its bottom-left pixel's colour
// becomes see-through.
QPixmap TransparentByBottomLeft(const QImage& image);

}  // namespace tarnwell
