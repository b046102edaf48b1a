#pragma once
// Recording paths in log lines. Recording file names and folders usually carry the patient's
// name. Programs with an enciphered audit log (the viewer) keep the paths in their log lines
// as they are; programs that keep only the plain application log (the plug-in programs and the
// command-line tools) switch the paths off, and every log line of the recording access then
// names a file by a short digest of its path instead, which still tells two files apart.
#include <QString>

namespace RecordingLogPaths {

// Process-wide; on by default.
void setPathsInLog(bool on);
bool pathsInLog();

// The path itself, or "<file " + the first 8 hex digits of its SHA-256 + ">".
QString forLog(const QString &path);
// text with every occurrence of path (and of its file name) replaced by forLog(path); text
// unchanged while paths are on. For error texts of data interfaces that quote the path.
QString scrub(const QString &text, const QString &path);

}  // namespace RecordingLogPaths
