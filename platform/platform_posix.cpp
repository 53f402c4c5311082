// POSIX implementation of the platform layer.
#include "platform/platform.h"
