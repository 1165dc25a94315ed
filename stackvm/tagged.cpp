// The checking machine's loop (stackvm --check): the checked path with the tags of
// stackvm/tags.h around every step (see stackvm/loop.h and stackvm/check.h).
#define LOOP_CHECKED 1
#define LOOP_TAGGED 1
#include "stackvm/loop.h"

int runtagged(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    return exec(budget, breakpc, breakslot, breakdepth);
}
