#pragma once
// The records that travel between the trend plug-in's threads (calculation core, seizure marker
// handler, result database manager, trend window): the trend result records shared with the ICU
// trend plug-in and the trend display.
#include "VeltriResultRecords.h"
