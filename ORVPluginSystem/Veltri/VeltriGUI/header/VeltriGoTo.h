#pragma once
// The jump request of the trend display for the viewer: an XML declaration and
//   <getResult plugin="Veltri"><GoTo>time</GoTo><ComeToFront>true|false</ComeToFront></getResult>
// without whitespace between the parts. The time is a text from the database or the cursor edit
// and is written as element text, so any character in it stays text.
#include <QString>

QString veltriGoToText(const QString &time, bool comeToFront);
