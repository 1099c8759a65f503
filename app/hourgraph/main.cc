/*
 * Hands the command line to app::runHourgraph and makes its result the exit status.
 */
#include "app/hourgraph/run.h"

int main(int argc, char** argv) { return app::runHourgraph(argc, argv); }
