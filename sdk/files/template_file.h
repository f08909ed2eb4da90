// The kaVeno configuration template file (".hwg"): a text rendering of every
// configuration of the active reader, written from the reader and read back
// into the configuration records and then into the reader.
#pragma once

#include "kaVenoAPI.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaveno::files {

class ChunkReader;

// The title line's text; a template file holds it in its first 128 bytes,
// the title window.
extern const char kTemplateTitle[];
constexpr std::size_t kTitleWindow = 128;

// The title occurs within the title window of the text.
bool hasTemplateTitle(const std::string& text);

// Appends the three header lines every template-headed file starts with:
// title, library version and the device's firmware version.
void renderHeader(std::string& out, const tsDevDat& dev, const char* title = kTemplateTitle);

// Steps that reach the reader; tests replace them to drive the file code
// against a device table filled by hand.
using ReaderStep = int16_t (*)();

struct TemplateText {
    std::string text;
    // -1: no configuration could be read from the reader; 1: at least one
    // section written.
    int16_t result = -1;
    int sectionsExpected = 0;
    int sectionsWritten = 0;
};

// Renders the template of the active device: header, then each configuration
// read from the reader with `readCfg`. Leaves the active configuration as it
// was.
TemplateText renderDevCfgTemplate(ReaderStep readCfg);

// Parses template text into the active device's configurations and writes
// each one to the reader with `writeCfg`. 0 on failure (no title in the first
// 128 bytes, or a failed write), otherwise the last write's result.
int16_t loadDevCfgTemplate(const std::string& text, ReaderStep writeCfg);

// The reader steps of the kaVeno files: the active kaVeno reader's
// configuration read or write, under the library lock and behind the
// exception barrier, as the exported ReadCfg and WriteCfg make them. 0 when
// no device is active or the step fails.
int16_t readKaVenoConfig();
int16_t writeKaVenoConfig();

// The "sFldSepData" block of one 128-byte separator/field area.
void renderSepFldBlock(std::string& out, const uint8_t* sfd);

}  // namespace kaveno::files

// Writes the template file of the active kaVeno reader: 0 when the file
// cannot be created or written, 1 when at least one configuration section was
// written, -1 when no configuration could be read from the reader.
int16_t kaveno_WriteDevCfgToFile(const char* path);
// Reads a template file into the active kaVeno reader: 0 on failure,
// otherwise the result of the last configuration write.
int16_t kaveno_ReadDevCfgFmFile(const char* path);

// Appends the section of the active configuration; returns 1.
int16_t WriteDevCfgSection(std::string& out);
// Reads one section into the active configuration; returns 1.
int16_t ReadDevCfgSection(kaveno::files::ChunkReader& in);
// Stores the value under the named key (any letter case) in the record: 1
// when the name is a key of the template, 0 otherwise.
int16_t ProcessFCfgTokenVal(const char* name, uint16_t value, tsProxCfg& cfg);
