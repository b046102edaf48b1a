#pragma once
// The ICU trend plug-in's result records: the trend result records it shares with the trend
// plug-in and the trend display, and its own seizure-probability blocks. Every record and map
// crosses threads in queued connections by value; registerICUResultMetaTypes() registers them
// under the names the signal signatures spell.
#include "VeltriResultRecords.h"

#include <QMetaType>

#include <cstdint>
#include <map>
#include <vector>

// One block of the seizure-probability output: one column per output channel.
struct s_SeizureICUResult
{
    int32_t resultID = -1;
    int32_t timeIdx = -1;
    ublas_matrix_dc result;
};

using seizuresICUMap = std::map<int, s_SeizureICUResult>;

Q_DECLARE_METATYPE(s_SeizureICUResult)
Q_DECLARE_METATYPE(seizuresICUMap)
Q_DECLARE_METATYPE(std::vector<s_SeizureICUResult>)

// Registers the shared records, the records above, their maps and vectors (and the posix time the manager's signals
// carry) under their signature names. Calling it again is harmless.
void registerICUResultMetaTypes();
