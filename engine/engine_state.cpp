// The engine's process-wide records. (Their set-up and reset come with the coders.)
#include "engine/engine_state.h"

EngineSettings g_settings;
LzWindow g_window;
BlockBuffers g_buffers;
CoderModels g_models;
