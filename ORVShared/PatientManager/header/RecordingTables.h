#pragma once
// The recording and file tables that the open-patient dialog and the file-association dialog
// share: both show the recordings of the selected patient (label, date, reference; the
// sessionID behind every cell) and the files of the selected recording (the path; the
// fileassocID behind it), read-only and sorted by their first column. The dialogs keep their own
// selection state; these functions only fill and select rows.
class QAbstractItemModel;
class QTableWidget;

namespace RecordingTables {

// Sorting by the first column, the last column stretched.
void prepare(QTableWidget *recordings, QTableWidget *files);

// Refills the recording table from rows whose column 0 is the sessionID and columns 2-4 the
// label, date and reference. Signals of the table are blocked while it fills when blockSignals
// is set. False when a cell could not be made: the table then holds the rows made so far.
bool fillRecordings(QTableWidget *recordings, const QAbstractItemModel &rows, bool blockSignals);

// Empties the file table and, when a recording is selected, fills it from rows whose column 0 is
// the fileassocID and column 2 the path. The emptying never signals; the filling signals unless
// blockSignals is set or the table's signals were blocked already. False when a cell could not
// be made: the table then holds the rows made so far.
bool fillFiles(QTableWidget *files, bool recordingSelected, const QAbstractItemModel &rows, bool blockSignals);

// Removes every row (sorting is suspended meanwhile so that no row moves under the removal).
void clear(QTableWidget *table);

// Selects the first recording row; its sessionID, -1 when the table is empty.
int selectFirstRecording(QTableWidget *recordings);

// Makes the first file the current cell without selecting it (the file table selects nothing).
void selectFirstFile(QTableWidget *files);

}  // namespace RecordingTables
