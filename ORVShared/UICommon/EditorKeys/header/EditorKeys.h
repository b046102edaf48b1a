#pragma once
// What the tables with an in-cell comment editor (the seizure results, the trend windows' marker
// lists, the spike table) share about the keys that end an edit. Storing the typed comment
// re-reads the table, which drops the editor and the current cell in the middle of the key's
// handling; these put the table back where the key expects it.
class QKeyEvent;
class QTableView;

namespace EditorKeys {

// Up, Down, Page Up, Page Down, Ctrl+Home and Ctrl+End: the keys an open line editor leaves to its
// table, which moves the selection with them.
bool movesSelection(const QKeyEvent *event);

// The edited row was gone from the table as re-read (another viewer deleted it): the table takes
// the focus back and the cell now in the row's place (the new last row when it was the last) is
// current, nothing selected, so that the keyboard goes on working.
void keepTableAfterRowGone(QTableView *view, int row, int column);

}  // namespace EditorKeys
