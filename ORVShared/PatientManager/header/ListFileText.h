#pragma once
// The text of one line of a ".files" list that names a recording's files, as an acquisition
// system writes it on the command line of the patient manager or the viewer.
#include <QByteArray>
#include <QString>

namespace ListFileText {

// File names on this system are UTF-8, and so is a list written here: a line that is valid UTF-8
// is read as UTF-8, any other line as Latin-1 text.
QString textOfListLine(const QByteArray &line);

}  // namespace ListFileText
