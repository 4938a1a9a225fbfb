/*
 * Writes a JSON tree as text in a fixed layout. Write walks the tree recursively, appends to one
 * shared string and formats numbers itself, while strings, booleans and null go through the
 * library's dump; JsonText starts it without indent and ends the text with a line feed.
 */
#include "cli/JsonText.h"

#include <charconv>
#include <cmath>

namespace {

template <typename Number>
std::string NumberText(Number value) {
    if constexpr (std::is_floating_point_v<Number>)
        if (!std::isfinite(value)) return "null";
    // to_chars writes no terminator, so the string is built from the range up to the returned
    // pointer; the shortest form of a double takes at most 24 characters.
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

bool HoldsContainers(const TJson& value) {
    for (const TJson& element : value)
        if (element.is_structured()) return true;
    return false;
}

void Write(const TJson& value, const std::string& indent, std::string& out) {
    switch (value.type()) {
    case TJson::value_t::number_float: out += NumberText(value.get<double>()); return;
    case TJson::value_t::number_integer: out += NumberText(value.get<std::int64_t>()); return;
    case TJson::value_t::number_unsigned: out += NumberText(value.get<std::uint64_t>()); return;
    case TJson::value_t::object:
    case TJson::value_t::array: break;
    default:
        // Strings escaped by the library; a byte that is not UTF-8 is replaced, never thrown on.
        out += value.dump(-1, ' ', false, TJson::error_handler_t::replace);
        return;
    }
    const bool object = value.is_object();
    if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    // Only direct children count: {"a": [1, 2]} breaks after the brace, while [1, 2] inside stays
    // on one line.
    const bool perLine = HoldsContainers(value);
    const std::string inner = indent + "  ";
    out += object ? "{" : "[";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        out += first ? "" : ",";
        out += perLine ? "\n" + inner : (first ? "" : " ");
        if (object) out += TJson(it.key()).dump(-1, ' ', false, TJson::error_handler_t::replace) + ": ";
        Write(*it, inner, out);
        first = false;
    }
    if (perLine) out += "\n" + indent;
    out += object ? "}" : "]";
}

}  // namespace

std::string JsonText(const TJson& document) {
    std::string out;
    Write(document, "", out);
    return out + "\n";
}
