/*
 * Caps the process at 8 malloc arenas and sets its 1 MB mapping and 8 MB trim thresholds.
 */
#include "dbengine/server/server_memory.h"

#include <malloc.h>

namespace servermemory {

void ConfigureProcess() {
    mallopt(M_ARENA_MAX, ArenaCount);
    mallopt(M_MMAP_THRESHOLD, int(MmapThresholdBytes));
    mallopt(M_TRIM_THRESHOLD, int(TrimThresholdBytes));
}

}  // namespace servermemory
