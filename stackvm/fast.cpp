// The fast path: the machine loop with the fused forms, for code that cannot start
// processes, run without trace or step limit (see stackvm/loop.h).
#define LOOP_CHECKED 0
#include "stackvm/loop.h"

int32_t plainret[CALL_MAX];
int32_t *plainfp[CALL_MAX];

int runfast() { return exec(0, 0, -1, -1); }
