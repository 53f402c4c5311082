/*
 * Defines the one shared set of streams and file progress counters.
 */
#include "engine/stream_io.h"

ArchiveIo g_io;
FileProgress g_progress;
