/*
 * Builds the path of an exported table from typed texts, makes its folder and clears earlier
 * exports of the same name. ExportFolder's result goes into ExportFileName, which joins it by
 * plain concatenation, so the separator must already be there. ExportPath then anchors that name
 * to the folder ExportBase picks. DeleteOlderExports finds its files by the name + "_" start that
 * ExportFileName writes, so the two must change together.
 */
#include "core/ExportName.h"

#include <cmath>
#include <filesystem>

#include "core/SIValue.h"
#include "numeric/numberformat.h"

std::string ExportFolder(const std::string& typed) {
    if (typed.empty() || typed.back() == '/' || typed.back() == '\\') return typed;
    return typed + "/";
}

std::string ExportFileName(const std::string& folder, const std::string& name, const std::string& vinText,
                           const std::string& ioutText, const std::string& voutText,
                           const std::string& frequencyText) {
    const auto number = [](const std::string& text) { return FormatGeneral(ConvertSIValue(text).Value, 15); };
    // 99600 Hz gives 99.6 and is written as 100kHz, so frequencies that round to the same kHz
    // share one file name.
    const double kHz = ConvertSIValue(frequencyText).Value / 1000;
    // nearbyint rounds halves to even in the default rounding mode.
    const std::string frequency = std::isfinite(kHz) ? FormatGeneral(std::nearbyint(kHz), 15) : FormatGeneral(kHz, 15);
    return folder + name + "_" + number(vinText) + "#V" + "_" + number(ioutText) + "#A" + "_" + number(voutText) +
           "#V" + "_" + frequency + "kHz" + ".table";
}

namespace fs = std::filesystem;

std::string ExportBase(const std::string& settingsFile, const std::string& programFolder) {
    // A settings file given without a folder part yields an empty base, which leaves exports
    // relative to the working directory.
    return settingsFile.empty() ? programFolder : fs::path(settingsFile).parent_path().string();
}

std::string ExportPath(const std::string& base, const std::string& file) {
    return fs::path(file).is_absolute() ? file : (fs::path(base) / file).string();
}

void DeleteOlderExports(const std::string& base, const std::string& folder, const std::string& name,
                        const std::string& spare) {
    std::error_code ec;
    const fs::path exportFolder = fs::path(base) / (folder.empty() ? std::string(".") : folder);
    // The underscore keeps longer names apart: "LLC" matches "LLC_400#V…" but not "LLC2_400#V…".
    const std::string prefix = name + "_";
    std::error_code spareError;
    // Both sides of the comparison below are brought to canonical form, since the same file can be
    // spelt in several ways.
    const fs::path kept = spare.empty() ? fs::path() : fs::weakly_canonical(spare, spareError);
    // With the error_code forms a missing folder simply ends the loop instead of throwing.
    for (fs::directory_iterator it(exportFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        const std::string entry = it->path().filename().string();
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        if (!kept.empty() && fs::weakly_canonical(it->path(), typeError) == kept) continue;
        fs::remove(it->path(), typeError);
    }
}

bool MakeFolderOf(const std::string& path, std::string& error) {
    const fs::path folder = fs::path(path).parent_path();
    // A bare file name has no parent folder, so there is nothing to make.
    if (folder.empty()) return true;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        error = "cannot make the folder " + folder.string() + (ec ? ": " + ec.message() : "");
        return false;
    }
    return true;
}
