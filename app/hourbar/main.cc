/*
 * Hands the raw arguments to runHourbar and exits with its result.
 */
#include "app/hourbar/run.h"

int main(int argc, char** argv) { return app::runHourbar(argc, argv); }
