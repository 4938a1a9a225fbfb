// The batch tool: the calculator's views from the command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs the tool with its arguments (without the program name). Returns the
// exit status: 0 done, 1 the simulation reported an error, 2 usage, file or
// entry errors.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
