#pragma once
// Reading background segment blocks: bin2segments over SegmentBGV1, with the block format,
// limits and messages of the pattern segment blocks.
#include "KalvoCommon.h"
#include "SegmentBGV1.h"
