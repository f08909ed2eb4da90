// The protected configuration file (".hwg+"): a configuration template
// followed by the configuration-style CRC-32 trailer. A file whose text no
// longer matches its trailer is refused before anything reaches the reader.
#include "core/state.h"
#include "files/crc.h"
#include "platform/file_util.h"
#include "files/template_file.h"
#include "protocol/config_read.h"

#include <string>

namespace {

// Trailer mode of the configuration and BLE styles.
constexpr int kSecureTrailerMode = 0;

int16_t saveSecure(const char* path) {
    if (kaveno::hasActiveDevice()) kaveno::activeEntry().lLastLibErr = 0;
    if (!kaveno::activeIsKaVeno()) return iUnsupportedProductErr;

    // The file appears at the path only complete and protected: it is
    // written next to it and renamed into place at the end.
    kaveno::files::ReplacingFile file(path);
    if (!file.isOpen()) return iUnsupportedProductErr;

    // Every configuration must have been read from the reader, and read
    // whole: a file that misses one, or holds a section read while a state
    // query, select or block exchange failed, would load as a different
    // configuration.
    const uint64_t failuresBefore = kaveno::protocol::configReadFailures();
    const kaveno::files::TemplateText t =
        kaveno::files::renderDevCfgTemplate(kaveno::files::readKaVenoConfig);
    const bool readWhole = kaveno::protocol::configReadFailures() == failuresBefore;
    if (t.result != 1 || t.sectionsWritten != t.sectionsExpected || !readWhole) {
        kaveno::activeEntry().lLastLibErr |= KV_ERR_READ_FAILED;
        return iUnsupportedProductErr;
    }

    // Text, trailer and sync go through the one descriptor of the temporary
    // file, which is renamed in the folder it was made in.
    if (!kaveno::files::writeAll(file.stream(), t.text)) return iUnsupportedProductErr;
    if (!kaveno::files::appendSecureTrailer(file)) {
        kaveno::activeEntry().lLastLibErr |= KV_ERR_TAMPERED_FILE;
        return iUnsupportedProductErr;
    }
    if (!file.commit()) return iUnsupportedProductErr;
    return 1;
}

int16_t loadSecure(const char* path) {
    if (kaveno::hasActiveDevice()) kaveno::activeEntry().lLastLibErr = 0;

    // The file is read once; only the text that the checksum covers is
    // parsed, so nothing after the trailer can reach the reader.
    std::string text;
    if (!kaveno::files::readProtectedFile(path, kSecureTrailerMode, text)) {
        if (kaveno::hasActiveDevice()) kaveno::activeEntry().lLastLibErr = KV_ERR_TAMPERED_FILE;
        return 0;
    }
    if (!kaveno::activeIsKaVeno()) return iUnsupportedProductErr;
    if (kaveno::files::loadDevCfgTemplate(text, kaveno::files::writeKaVenoConfig) == 0)
        return iUnsupportedProductErr;
    return 1;
}

}  // namespace

extern "C" {

KAVENO_API int16_t WriteDevCfgToSecureFile(const char* path) {
    return kaveno::guarded<int16_t>(iUnsupportedProductErr, [&] { return saveSecure(path); });
}

KAVENO_API int16_t ReadDevCfgFromSecureFile(const char* path) {
    return kaveno::guarded<int16_t>(0, [&] { return loadSecure(path); });
}

}  // extern "C"
