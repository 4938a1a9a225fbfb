/*
 * Composes the path of an exported table from the texts of its operating point; the folder is put
 * in front unchanged, so it needs the trailing separator that ExportFolder supplies.
 */
#include "ExportName.h"

#include <cmath>

#include "SIValue.h"
#include "numberformat.h"

std::string ExportFolder(const std::string& typed) {
    if (typed.empty() || typed.back() == '/' || typed.back() == '\\') return typed;
    return typed + "/";
}

std::string ExportFileName(const std::string& folder, const std::string& name, const std::string& vinText,
                           const std::string& ioutText, const std::string& voutText,
                           const std::string& frequencyText) {
    // Going through the value makes equal entries give equal names: "0.38k" and "380" both become
    // 380.
    const auto number = [](const std::string& text) { return FormatGeneral(ConvertSIValue(text).Value, 15); };
    // For example "150500" gives 150.5 and then 150, while "151500" gives 152.
    const double kHz = ConvertSIValue(frequencyText).Value / 1000;
    // nearbyint rounds halves to even in the default rounding mode.
    const std::string frequency = std::isfinite(kHz) ? FormatGeneral(std::nearbyint(kHz), 15) : FormatGeneral(kHz, 15);
    return folder + name + "_" + number(vinText) + "#V" + "_" + number(ioutText) + "#A" + "_" + number(voutText) +
           "#V" + "_" + frequency + "kHz" + ".table";
}
