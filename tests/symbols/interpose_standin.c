/* A stand-in for two exports of the library, loaded ahead of it with
 * LD_PRELOAD. It counts every call that reaches it and does nothing else, so
 * a call from inside the library that lands here shows in the count. */
#include <stdint.h>

static int calls;

int interpose_standin_calls(void) { return calls; }
void interpose_standin_reset(void) { calls = 0; }

int16_t ReadCfg(void) {
    ++calls;
    return 0;
}

int16_t SetRawPayload_index(int16_t index, int16_t value) {
    (void)index;
    (void)value;
    ++calls;
    return 0;
}
