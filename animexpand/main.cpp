/*
 * Passes the command line to animexpand_main and returns its exit status.
 */
#include "animexpand/expand_run.h"

int main(int argc, char** argv)
{
    return animexpand_main(argc, argv);
}
