#pragma once
// Channel types, stored as a 32-bit integer (the BSF format stores these numbers directly). 0 and
// 12 belong to no type; ECG and EKG are distinct values. A header of its own so that light
// headers (the module framework's time-series description) share the one definition.
#include <QtGlobal>

enum ElecType : qint32 {
    ELEC_OTHER = 1,
    ELEC_EEG = 2,
    ELEC_ECOG = 3,
    ELEC_ECG = 4,
    ELEC_RSH = 5,
    ELEC_TP = 6,
    ELEC_FO = 7,
    ELEC_REF = 8,
    ELEC_AURICULAR = 9,
    ELEC_EMG = 10,
    ELEC_RSP = 11,
    ELEC_SEEG = 13,
    ELEC_EOG = 14,
    ELEC_EKG = 15
};
