#pragma once

#include "blocklinescan.h"
#include "wordlinescan.h"

// The load's line scan: a block of 64 bytes at a time with vector instructions where the
// processor has them, a word at a time elsewhere. Both give the same lines and counts.
#if defined(PREFPAD_BLOCK_MASKS)
using LineScan = BlockLineScan;
#else
using LineScan = WordLineScan;
#endif
