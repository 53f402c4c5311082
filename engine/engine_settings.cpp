/*
 * Defines the one global settings object the engine reads.
 */
#include "engine/engine_settings.h"

// Starts with the header's default member values.
EngineSettings g_settings;
