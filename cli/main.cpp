/*
 * Runs the batch on the arguments after the program name.
 */
#include <iostream>

#include "cli/BatchRun.h"

int main(int argc, char** argv) {
    return RunBatch(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
