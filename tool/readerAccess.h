// A reader that is attached but that this user may not open: without a hint
// the user would only read that no reader is connected.
#pragma once

#include <string>
#include <vector>

// The /dev/hidrawN nodes of attached readers (USB vendor IDs F1A0 to F1A7,
// the range the installed udev rule covers) that this user may not open.
std::vector<std::string> unopenableReaderNodes();

// Writes one line to standard error per such node, naming it and saying that
// the installed udev rule grants the access. Nothing when there is none.
void hintUnopenableReaders();
