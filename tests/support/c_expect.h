/* Checks for the C test programs: EXPECT counts a failed condition and
 * prints where it failed; a program returns c_expect_status() at the end. */
#ifndef KAVENO_C_EXPECT_H
#define KAVENO_C_EXPECT_H

#include <stdio.h>

static int c_expect_failures = 0;

#define EXPECT(cond)                                                   \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++c_expect_failures;                                       \
        }                                                              \
    } while (0)

static int c_expect_status(void) { return c_expect_failures == 0 ? 0 : 1; }

#endif
