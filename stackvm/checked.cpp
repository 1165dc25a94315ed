// The checked path: the machine loop that keeps the processes' turns, the step limit, the
// trace and a host's pauses, one word at a time (see stackvm/loop.h).
#define LOOP_CHECKED 1
#include "stackvm/loop.h"

int runchecked(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    return exec(budget, breakpc, breakslot, breakdepth);
}
