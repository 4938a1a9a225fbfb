// Writing an output file (table, log, picture, settings) so that a failure
// never costs the file that was there before.
#pragma once

#include <string>

// Writes `bytes` as the file `path`: into a new file of a unique name in the
// target's folder first, renamed over the target only once every byte is
// written and flushed, so that a full disk, a size limit or a crash leaves
// the old file as it was. A symbolic link is written through to its target
// (the link stays), and an existing file keeps its permissions. A target
// that is not a regular file but can take bytes (a pipe, /dev/null, a
// terminal) is written directly: there is no file to lose. False with a
// reason in `error` (the step that failed and why) otherwise; the old file
// and the folder are then unchanged.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

// The file a path finally names, with every symbolic link followed (also a
// link whose target does not exist yet). False with a reason when the links
// go round in a loop or cannot be read.
bool ResolveLinks(const std::string& path, std::string& target, std::string& error);

// Whether two paths name the same file, through links, "..", other spellings
// or hard links; also when neither exists yet. Lets a caller refuse to write
// two outputs onto one file or an output onto its input.
bool SamePath(const std::string& a, const std::string& b);
