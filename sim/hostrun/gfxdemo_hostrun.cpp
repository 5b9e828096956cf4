/*
 * Program entry that hands the command line to the gfxdemo host run.
 */
#include "sim/hostrun/hostrun.h"

int main(int argc, char** argv) { return sim::hostrun::runMain(sim::hostrun::kGfxdemo, argc, argv); }
