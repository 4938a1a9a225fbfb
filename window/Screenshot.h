// The window drawn into a picture from the command line.
#pragma once

#include <QStringList>

// Whether the command line asks for a picture (then the program runs on
// Qt's offscreen platform, with no display needed).
bool IsScreenshotRun(int argc, char** argv);

// Runs the window on the arguments (after the program's name), waits for
// its views, writes the picture; the exit status (2: usage or file errors).
int RunScreenshot(const QStringList& args);
