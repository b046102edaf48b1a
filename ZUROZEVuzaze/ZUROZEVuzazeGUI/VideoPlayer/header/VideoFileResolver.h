#pragma once
// Finds the video file that a recording names, inside the recording's own folder only.
//
// The folder and the file name come from the recording file. A name is a plain file name: one
// that holds a directory separator, is "." or "..", or whose resolved path (symbolic links
// followed) lies outside the folder is refused, so no recording can make the viewer open a file
// elsewhere. Recordings copied between systems often change the letter case of their companion
// files, so a name that does not exist as written is looked up in the folder without regard to
// case (the exact name wins when both exist).
#include <QString>

namespace VideoFileResolver {

// The absolute, canonical path of the video file, or an empty string with errorText set.
QString resolve(const QString &folder, const QString &fileName, QString &errorText);

}  // namespace VideoFileResolver
