// Where an exported table goes and how it is named after its operating point.
#pragma once

#include <string>

// The export folder as typed, with a "/" appended unless it is empty or
// already ends with "/" or "\".
std::string ExportFolder(const std::string& typed);

// name_<Vin>#V_<Iout>#A_<Vout>#V_<f>kHz.table, prefixed with the folder.
// The texts are those the entries show; each is converted as an entry
// (a text that does not convert gives "Nan"); the frequency text (Hz, SI
// prefix allowed) is written in kHz, rounded half to even.
std::string ExportFileName(const std::string& folder, const std::string& name, const std::string& vinText,
                           const std::string& ioutText, const std::string& voutText,
                           const std::string& frequencyText);

// The folder exports are taken relative to: the settings file's, or the
// program's while no file is open.
std::string ExportBase(const std::string& settingsFile, const std::string& programFolder);

// The file an export is written to: ExportFileName's name, relative to
// `base` unless it is absolute.
std::string ExportPath(const std::string& base, const std::string& file);

// Deletes the older exports of `name` in the export folder (`folder` as
// ExportFolder gives it, relative to `base`): files whose names begin with
// name + "_", exactly, but the file `spare` (the export just written);
// folders and other files stay. A file that cannot be deleted is passed
// over: it does not stop the export.
void DeleteOlderExports(const std::string& base, const std::string& folder, const std::string& name,
                        const std::string& spare = "");

// Makes the folder of the file `path` (and the folders above it); false,
// with the reason, when it cannot be made.
bool MakeFolderOf(const std::string& path, std::string& error);
