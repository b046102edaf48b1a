/*
 * Writes the HTML to a scratch file, runs clipboard_cells.py on it and unpacks the JSON object it
 * prints, so tests compare parsed cells instead of markup.
 */
#pragma once
// A clipboard HTML text as python3's html.parser reads it (clipboard_cells.py): the cell texts
// per row and the elements left open at its end.
#include "QuorvexTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

struct ClipboardCells
{
    // Stays false when the file was not written or the script's result was nonzero. An empty open
    // list then says nothing about closed elements, so test this first.
    bool read = false;
    QByteArray problem;
    QJsonArray rows;
    QJsonArray open;
};

inline ClipboardCells clipboardCells(const QString &html)
{
    ClipboardCells cells;
    const QString path = QuorvexTest::scratchRoot() + QStringLiteral("/clipboard.html");
    if (!QuorvexTest::writeFile(path, html.toUtf8())) {
        cells.problem = "not written";
        return cells;
    }
    QByteArray out;
    if (QuorvexTest::runProgram(QStringLiteral("python3"),
                                {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/VeltriICU/VeltriICUGUI/"
                                                "clipboard_cells.py"),
                                 path},
                                QByteArray(), &out, &cells.problem) != 0)
        return cells;
    // Output that is no JSON object yields empty rows and open with read still true.
    const QJsonObject parsed = QJsonDocument::fromJson(out).object();
    cells.read = true;
    cells.rows = parsed.value(QStringLiteral("rows")).toArray();
    cells.open = parsed.value(QStringLiteral("open")).toArray();
    return cells;
}
