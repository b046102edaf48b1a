/*
 * Defines the global running mode, which is 0 until something sets it.
 */
#include "ViewerRunningMode.h"

int runningMode = 0;
