// The batch tool's JSON as text. Scripts grep it line by line, so its layout
// is kept: a container that holds containers has one element per line,
// any other is written on one line; numbers in the shortest form that reads
// back to the same double, a number that is not finite as null.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

using TJson = nlohmann::ordered_json;  // keys stay in the order they are set

std::string JsonText(const TJson& document);
