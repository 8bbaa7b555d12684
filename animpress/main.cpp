/*
 * Passes the command line to animpress_main and returns its result.
 */
#include "animpress/run_flow.h"

int main(int argc, char** argv)
{
    return animpress_main(argc, argv);
}
