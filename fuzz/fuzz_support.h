// Shared by the fuzz targets of the track readers: the engine's device and the
// files the readers read.
//
// The readers are handed each input through the entry the game loads a track
// with (LoadFromFile and friends), the input held in memory under a file name
// of Folder() (TTrackFilesInMemory): no file is written per input. The caches
// the readers fill (textures, meshes) are kept from one input to the next, as
// in a game that loads track after track, and emptied now and then so that
// what earlier inputs named stays bounded. The device is a recording one in
// counting mode, made once: buffers exist and are written, draws are checked,
// nothing is kept per call. A new target copies one of the *_fuzzer.cpp files
// and adds a corpus folder of the same name.
#pragma once

#include "platform/gfx/recording/recording_device.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// The engine's current device, made on the first call.
gfx::RecordingDevice& EngineDevice();

// The folder the held files seem to lie in, ending in "/". Nothing is on the
// disk there, so names of textures beside a track file do not load.
const std::string& Folder();

// Holds size bytes in memory as Folder() + name for the track readers and
// returns that path.
std::string Hold(const std::string& name, const uint8_t* data, size_t size);
std::string Hold(const std::string& name, std::string_view text);

// Ends a run: every few thousand runs the engine's caches are emptied.
void EndRun();

// Stops the fuzzer with a crash report when a property does not hold.
void Check(bool condition, const char* what);
// Check(read == written, what), printing the first line where they differ.
void CheckSameText(const std::string& read, const std::string& written, const char* what);

} // namespace fuzz
