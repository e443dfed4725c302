// Ending the process with a failure.

#include "failure.h"

#include <cstdio>
#include <cstdlib>

void endWith(const failure& failed)
{
    if (!failed.message.empty()) fprintf(stderr, "%s\n", failed.message.c_str());
    exit(failed.status);
}
