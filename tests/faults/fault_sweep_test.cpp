// A fault swept through every exchange of every reader operation. Each
// operation runs once clean on a fresh simulated reader, which counts its
// exchanges; then, for every exchange k and every fault kind, it runs again on
// a fresh reader with that one fault at exchange k. Each faulted run must
// either fail the way the operation reports failure (its result and its error
// word, no file at the target path) or give exactly the clean run's outcome
// (result, error word, reader state, records, saved file), unless the case is
// one of the listed ones where the operation succeeds with data it could not
// check. Afterwards the same operation, run clean, must give the clean result.
#include "usb_sim_env.h"

#include "kaVenoAPI.h"
#include "sim/kaveno_reader.h"
#include "sim/zarn_reader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kaveno::sim::Report;
using Fault = kaveno::sim::SimulatedDevice::ExchangeFault;

const Fault kFaults[] = {Fault::RefuseRequest, Fault::MissingAnswer, Fault::CorruptAnswer,
                         Fault::WrongEcho, Fault::Unplug};

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::RefuseRequest: return "request refused";
        case Fault::MissingAnswer: return "answer missing";
        case Fault::CorruptAnswer: return "answer corrupted";
        case Fault::WrongEcho: return "echo wrong";
        case Fault::Unplug: return "unplugged";
    }
    return "?";
}

// CRC-32 (reflected, polynomial 0xEDB88320), written out here so the test
// files do not depend on the library's own checksum code.
uint32_t crc32Of(const std::string& text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : text) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string iniFile() {
    const std::string blobs =
        "[Blob1]\r\nhdr=01 02 03 03\r\ndata=A1 A2 A3\r\n"
        "[Blob2]\r\nhdr=05 06 05 07\r\ndata=C1 C2 C3 C4 C5\r\n";
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", crc32Of(blobs));
    return blobs + "[EOF]\r\niEndOfIniFile=" + crc + "\r\n";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::set<std::string> listDir(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(d);
    }
    return names;
}

// A private folder with the input files of the load operations.
class Folder {
public:
    Folder() {
        char name[] = "/tmp/kaveno-sweep-XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    ~Folder() {
        for (const std::string& name : listDir(path_)) unlink((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What an operation leaves behind.
struct Outcome {
    int64_t result = 0;
    int64_t libErr = 0;
    int64_t connectErr = 0;
    std::optional<std::string> file;      // the output file, when there is one
    kaveno::sim::StateItems readerState;  // what the reader keeps
    std::string records;                  // the device entry's configuration records

    bool operator==(const Outcome& o) const {
        return result == o.result && libErr == o.libErr && connectErr == o.connectErr &&
               file == o.file && readerState == o.readerState && records == o.records;
    }
};

struct Operation {
    const char* name;
    // Runs the operation; out is the output file path (empty for none).
    std::function<int64_t(const std::string& out)> run;
    bool writesFile;
    bool connects;         // the connect itself: no connect before it
    int64_t failedResult;  // the result that reports failure
    int64_t errorBits;     // the error word bits a failure shows (0: none checked)
    bool connectErrWord;   // the error word is lLastCnctErr rather than lLastLibErr
};

// Input files made by clean runs: the protected configuration file and the
// BLE data file saved from each model, and the INI file.
struct Inputs {
    std::string secureFile;
    std::string bleFile;
    std::string iniFile;
};

std::string recordsOf(const tsDevDat& dev) {
    std::string bytes(reinterpret_cast<const char*>(dev.sCfg), sizeof dev.sCfg);
    bytes.append(reinterpret_cast<const char*>(dev.iCardTypeList), sizeof dev.iCardTypeList);
    char line[96];
    std::snprintf(line, sizeof line, "|%d %u %u %u %u", dev.iPlusState, dev.iMaxConfig,
                  dev.iActConfig, dev.iLUID, dev.iDID);
    return bytes + line;
}

std::vector<Operation> operations(const Inputs& in) {
    auto beepID = [] { return static_cast<int16_t>(getCfgFlags2_bBeepID() ? 0 : 1); };
    return {
        {"connect",
         [](const std::string&) {
             int64_t id = 0;
             return int64_t{USBConnect(&id)};
         },
         false, true, 0, KV_CNCT_ERR_NOT_FOUND_OR_READ, true},
        {"configuration read", [](const std::string&) { return int64_t{ReadCfg()}; }, false, false,
         0, KV_ERR_READ_FAILED, false},
        {"configuration write",
         [beepID](const std::string&) {
             setCfgFlags2_bBeepID(beepID());
             return int64_t{WriteCfg()};
         },
         false, false, 0, 0, false},
        {"secure save",
         [](const std::string& out) { return int64_t{WriteDevCfgToSecureFile(out.c_str())}; }, true,
         false, 0, KV_ERR_READ_FAILED, false},
        {"secure load",
         [in](const std::string&) {
             return int64_t{ReadDevCfgFromSecureFile(in.secureFile.c_str())};
         },
         false, false, 0, 0, false},
        {"INI load", [in](const std::string&) { return int64_t{LoadIniFile(in.iniFile.c_str())}; },
         false, false, 0, 0, false},
        {"BLE save",
         [](const std::string& out) { return int64_t{WriteBLEDataToFile(out.c_str())}; }, true,
         false, 0, 0, false},
        {"BLE load",
         [in](const std::string&) { return int64_t{WriteBLEDataToReader(in.bleFile.c_str())}; },
         false, false, 0, 0, false},
        {"factory reset", [](const std::string&) { return int64_t{ResetFactoryDflts()}; }, false,
         false, 0, 0, false},
        {"dump", [](const std::string& out) { return int64_t{DumpRawFeatureReports(out.c_str())}; },
         true, false, 0, 0, false},
        {"beep", [](const std::string&) { return int64_t{BeepNow(2, 0)}; }, false, false, 0,
         0x1000000, false},
        {"card ID",
         [](const std::string&) {
             uint8_t buffer[8] = {};
             return int64_t{GetActiveID(buffer, 8)};
         },
         false, false, 0, 0x1000000, false},
    };
}

// One run of an operation on a fresh simulated reader, optionally with one
// fault at exchange k. Reports the outcome and the request at exchange k.
class Trial {
public:
    Trial(const std::string& model, const Folder& folder) : env_(model), folder_(folder) {
        kaveno::sim::Card card;
        card.bitCount = 26;
        card.id = {0x12, 0x34, 0x56, 0x78};
        reader().presentCard(card);
    }

    kaveno::sim::KaVenoReader& reader() { return env_.reader(0); }
    kaveno::sim::SimulatedDevice& device() { return env_.sim->device(0); }

    bool connect() { return env_.connect() == 1; }

    Outcome perform(const Operation& op, std::optional<std::pair<int, Fault>> fault = {}) {
        device().resetExchangeCount();
        device().clearTraffic();
        if (fault) device().faultAtExchange(fault->first, fault->second);
        const std::string out = op.writesFile ? folder_.file("out.file") : std::string();
        Outcome o;
        o.result = op.run(out);
        if (fault) faultedRequest_ = requestAt(fault->first);
        o.libErr = iDevsFnd > 0 ? DevDat[0].lLastLibErr : 0;
        o.connectErr = lLastCnctErr;
        if (op.writesFile && access(out.c_str(), F_OK) == 0) o.file = readFile(out);
        reader().saveState(o.readerState);
        o.records = recordsOf(DevDat[0]);
        exchanges_ = device().exchangeCount();
        device().clearFaults();
        return o;
    }

    int exchanges() const { return exchanges_; }
    const std::optional<Report>& faultedRequest() const { return faultedRequest_; }

private:
    // The report the device received as exchange k (k from 1).
    std::optional<Report> requestAt(int k) {
        int seen = 0;
        for (const kaveno::sim::TrafficRecord& r : env_.sim->device(0).traffic()) {
            if (r.direction != kaveno::sim::TrafficRecord::Direction::ToDevice) continue;
            if (++seen == k) return r.bytes;
        }
        return std::nullopt;
    }

    kaveno::test::UsbSimEnv env_;
    const Folder& folder_;
    int exchanges_ = 0;
    std::optional<Report> faultedRequest_;
};

// Cases in which an operation succeeds although an exchange failed or an
// answer was damaged, because the reader protocol gives no way to tell or
// the operation goes on with what it has. Returns the reason, or nullptr
// when the case is not one of them.
const char* allowedSuccess(const Operation& op, Fault fault, const Report& request) {
    const uint8_t cmd = request[0];
    const uint8_t sub = request[1];
    const bool answerDamaged = fault == Fault::CorruptAnswer || fault == Fault::WrongEcho;
    const bool dataBlock = (cmd >= 0x80 && cmd <= 0x85) || cmd == 0x8A;
    const std::string name = op.name;
    if (name == "connect" && (cmd == 0x84 || (cmd == 0x89 && sub == 0x01)))
        return "the connect's first state query tells single- from multi-configuration readers: a "
               "refused "
               "one makes a single-configuration reader, an unreadable one leaves it to the next "
               "read";
    if (fault == Fault::MissingAnswer && cmd == 0x85 && name != "secure save")
        return "an extended-block chunk that does not arrive is read as zeros and the read goes on";
    if (answerDamaged && dataBlock)
        return "configuration blocks, the extended block and LUID/DID carry no check: a damaged "
               "answer is "
               "read as the reader's data";
    if (cmd == 0x89 && sub == 0x04)
        return "the card type list is read as far as the pages arrive; a refused page is skipped "
               "and a "
               "missing one ends the list";
    if (cmd == 0x89 && sub == 0x03)
        return "a firmware version word the reader does not give leaves the version text shorter";
    if (cmd == 0x8C && (sub == 0x01 || sub == 0x04 || sub == 0x05))
        return "identity texts (part number, device strings, ESN) are optional: a missing one is "
               "left "
               "empty and later reads stop asking for the part number";
    if (cmd == 0x8C && sub == 0x06)
        return "the beeper volume query only tells newer readers from older ones";
    if (name == "dump" && answerDamaged)
        return "the dump records each answer as it came, damaged ones too";
    if ((cmd == 0x8D || cmd == 0x8E || cmd == 0x8F) && answerDamaged)
        return "card ID answers carry no check";
    if (cmd == 0x89 && sub == 0x10 && answerDamaged)
        return "secure data chunks carry no check of their own";
    return nullptr;
}

class FaultSweep : public ::testing::TestWithParam<const char*> {};

TEST_P(FaultSweep, EveryFaultAtEveryExchangeFailsCleanlyOrChangesNothing) {
    const std::string model = GetParam();
    Folder folder;
    Inputs inputs;
    inputs.secureFile = folder.file("in.hwg+");
    inputs.bleFile = folder.file("in.ble");
    inputs.iniFile = folder.file("in.ini");
    writeFile(inputs.iniFile, iniFile());
    {
        Trial prepare(model, folder);
        ASSERT_TRUE(prepare.connect());
        WriteDevCfgToSecureFile(inputs.secureFile.c_str());
        if (model == "zarn") {
            ASSERT_EQ(WriteBLEDataToFile(inputs.bleFile.c_str()), 1);
        }
        USBDisconnect();
    }
    const std::set<std::string> inputFiles = listDir(folder.path());

    std::map<std::string, int> allowedSeen;
    std::map<std::string, std::vector<int>> unexplained;
    for (const Operation& op : operations(inputs)) {
        SCOPED_TRACE(std::string(op.name) + " on " + model);
        Outcome clean;
        int exchanges = 0;
        {
            Trial run(model, folder);
            if (!op.connects) {
                ASSERT_TRUE(run.connect());
            }
            clean = run.perform(op);
            exchanges = run.exchanges();
            if (op.writesFile) std::remove(folder.file("out.file").c_str());
        }
        // An operation that does not apply to this reader exchanges nothing.
        if (exchanges == 0) continue;
        for (int k = 1; k <= exchanges; ++k) {
            for (Fault fault : kFaults) {
                Trial run(model, folder);
                if (!op.connects) {
                    ASSERT_TRUE(run.connect());
                }
                const Outcome got = run.perform(op, std::make_pair(k, fault));
                const Report request = run.faultedRequest().value_or(Report{});
                std::string where = std::string(faultName(fault)) + " at exchange " +
                                    std::to_string(k) + " (request " + std::to_string(request[0]) +
                                    "/" + std::to_string(request[1]) + ")";
                SCOPED_TRACE(where);

                if (!(got == clean)) {
                    const int64_t word = op.connectErrWord ? got.connectErr : got.libErr;
                    const bool failed = got.result == op.failedResult &&
                                        got.result != clean.result &&
                                        (word & op.errorBits) == op.errorBits;
                    if (failed) {
                        EXPECT_FALSE(got.file.has_value()) << "a failed save left a file";
                    } else if (const char* reason = allowedSuccess(op, fault, request);
                               reason &&
                               (got.result == clean.result || std::strstr(reason, "card ID"))) {
                        ++allowedSeen[reason];
                    } else {
                        std::ostringstream what;
                        what << op.name << ": " << faultName(fault) << " at request " << std::hex
                             << int(request[0]) << "/" << int(request[1]) << ": result " << std::dec
                             << got.result << " (clean " << clean.result << "), error word "
                             << std::hex << got.libErr << "/" << got.connectErr << std::dec
                             << (got.file == clean.file ? "" : ", file differs")
                             << (got.readerState == clean.readerState ? ""
                                                                      : ", reader state differs")
                             << (got.records == clean.records ? "" : ", records differ");
                        unexplained[what.str()].push_back(k);
                    }
                }
                // Nothing but the output of a successful save is left behind.
                std::set<std::string> left = listDir(folder.path());
                left.erase("out.file");
                EXPECT_EQ(left, inputFiles) << "a temporary file was left behind";

                // The same operation run clean afterwards works.
                const Outcome again = run.perform(op);
                EXPECT_EQ(again.result, clean.result) << "the next clean call";
                std::remove(folder.file("out.file").c_str());
            }
        }
    }
    for (const auto& [what, at] : unexplained) {
        std::string exchangesText;
        for (int k : at) exchangesText += " " + std::to_string(k);
        ADD_FAILURE() << what << "; at exchanges" << exchangesText;
    }
    for (const auto& [reason, count] : allowedSeen)
        std::printf("allowed %4d x: %s\n", count, reason.c_str());
}

INSTANTIATE_TEST_SUITE_P(Readers, FaultSweep, ::testing::Values("singleband", "zarn"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
