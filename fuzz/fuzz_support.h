// Shared by the fuzz targets of the track readers: the engine's device and the
// files the readers read.
//
// The readers take file names, so each input is written to a file of a
// temporary folder that belongs to this process (removed at exit). The device
// is a recording one in counting mode, made once: buffers exist and are
// written, draws are checked, nothing is kept per call. A new target copies
// one of the *_fuzzer.cpp files and adds a corpus folder of the same name.
#pragma once

#include "platform/gfx/recording/recording_device.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The engine's current device, made on the first call.
gfx::RecordingDevice& EngineDevice();

// This process's temporary folder, ending in "/".
const std::string& Folder();

// Writes size bytes to Folder() + name and returns that path.
std::string WriteFile(const std::string& name, const uint8_t* data, size_t size);
std::string WriteFile(const std::string& name, const std::string& text);

// Stops the fuzzer with a crash report when a property does not hold.
void Check(bool condition, const char* what);

} // namespace fuzz
