/*
 * Hands the arguments to runHourgraph, whose result becomes the exit status.
 */
#include "app/hourgraph_run.h"

int main(int argc, char** argv) { return app::runHourgraph(argc, argv); }
