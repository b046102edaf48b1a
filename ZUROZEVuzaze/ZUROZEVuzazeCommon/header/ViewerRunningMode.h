#pragma once
// The viewer's process-wide running mode: 0 while a recording of the patient database is open
// (the state after start), 1 for files that the database does not hold (the temporary session),
// 2 in the study-file mode, which is never left once set. The main window sets it and announces
// each change; the menus, the plots, the marker list and the settings dialog read it.
extern int runningMode;

namespace ViewerRunningMode {
constexpr int PatientDatabase = 0;
constexpr int TemporarySession = 1;
constexpr int StudyFile = 2;
}
