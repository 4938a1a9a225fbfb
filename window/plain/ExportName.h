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
