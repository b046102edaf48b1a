#pragma once
// The viewer-wide running mode, set by the main window: 0 while a recording of the patient
// database is open, 1 for a temporary session of files the patient database does not know,
// 2 in the customer study mode (which stays once set). The marker list reads it to decide which
// marker types its filter offers.
extern int runningMode;
