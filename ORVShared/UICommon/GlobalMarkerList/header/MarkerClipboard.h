#pragma once
// The marker list's export of selected markers for the clipboard: an HTML table (for word
// processors and spreadsheets) and tab-separated plain text. Only the type, begin, end and
// comment columns are exported; the view hands both texts to the clipboard.
#include <QAbstractItemModel>
#include <QModelIndexList>
#include <QString>

namespace MarkerClipboard {

// Builds both texts from the selected indexes (any order). `header` is the patient line: its
// "__PATN__" and "__PATID__" are replaced by their labels and the result is written back. False
// (texts empty) when nothing is selected. Cell texts and the header are HTML-escaped, so a
// comment cannot break the table, and the table and document are closed.
bool build(const QAbstractItemModel &model, QModelIndexList selected, QString &header, QString &html,
           QString &plain);

}  // namespace MarkerClipboard
