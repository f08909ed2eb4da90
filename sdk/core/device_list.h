// Loading and applying the USB device list (kaVenoVidPid).
#pragma once

#include <cstddef>
#include <cstdint>

// Clears the rows and fills the list from "kaVenoVIDPID.txt" in the working
// directory, else from the fixed fallback path, else from the built-in list.
// The default pair and listIndex keep their values.
void LoadkaVenoVidPidListFile();

// Characters of one list file line that reach fillvidpidList; a longer line
// arrives in pieces of this length.
inline constexpr std::size_t kVidPidLineChars = 256;

// Applies one line of the list file syntax to the list. Ignored once all rows
// are filled.
void fillvidpidList(const char* line);

// Copies the double-quoted value that immediately follows key in line into
// buf: at most size - 1 characters, always terminated; empty when the key or
// its quotes are missing.
void parseStrValue(const char* line, const char* key, char* buf, std::size_t size);

// 1 when the active device's device list label is the ZQ4 reader's (a model
// that starts in a locked keystroke mode and takes a beep of count 0).
int16_t isZQ4Reader();
