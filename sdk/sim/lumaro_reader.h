// A simulated luMaro magnetic-stripe reader. It takes 24-character ASCII
// command frames (over 24-byte feature reports, or as a byte stream on a
// serial line) and answers each with a 24-byte frame: 'R' when it accepts
// the command, the command's second and third characters, data as
// upper-case hexadecimal pairs, '0' up to the last byte, a carriage return.
//
// It keeps working settings (changed by the "S" commands, read by the "G"
// commands), stores them with "FW", returns to factory settings with "FD",
// holds the tracks of the last swiped card, the queue age and its counters.
#pragma once

#include "sim/simulated_device.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaveno::sim {

class LuMaroReader : public SimulatedDevice {
public:
    static constexpr size_t kFrameSize = 24;
    using Frame = std::array<uint8_t, kFrameSize>;
    static constexpr int kUserFields = 11;
    static constexpr int kLeds = 5;

    struct UserField {
        bool enable = false;
        bool skip = false;
        uint8_t keyCount = 0;  // 0..63
        std::array<uint8_t, 16> keys{};
        bool ignoreLrc = false;
        bool showLrc = false;
        bool showSepSen = false;
        uint8_t track = 0;  // 0..3
        uint8_t field = 0;
        uint8_t offset = 0;
        uint8_t length = 0;
        uint8_t terminator = 0;
    };

    struct Settings {
        std::array<UserField, kUserFields> fields{};
        bool haltKeyboard = false;
        bool numericKeypad = false;
        uint8_t trackEnables = 0;     // 0..7
        uint8_t keyPressUnits = 0;    // 4 ms each
        uint8_t keyReleaseUnits = 0;  // 4 ms each
        uint16_t luid = 0;
        uint8_t beeper = 0;                 // good read high nibble, bad read low
        std::array<uint8_t, kLeds> leds{};  // 0 off, 1 red, 2 green, 3 amber
    };

    struct Beep {
        bool longBeep;
        int count;
    };

    LuMaroReader();

    static Settings factorySettings();
    static const char* identityText() { return "MSR3-USB LM2 FW2.140"; }
    static constexpr uint16_t kFirmwareWord = 0x0214;
    static constexpr uint16_t kAuxFirmwareWord = 0x0103;

    // The settings the reader works with, and the ones it keeps in flash.
    const Settings& settings() const { return working_; }
    Settings& settings() { return working_; }
    const Settings& storedSettings() const { return stored_; }
    int stores() const { return stores_; }
    int factoryResets() const { return factoryResets_; }
    // Power cycle: the working settings return to the stored ones.
    void powerCycle() { working_ = stored_; }

    // A card swipe: the three tracks as text (empty: the track holds
    // nothing). Track 1 takes the characters 0x20..0x5F, tracks 2 and 3 the
    // characters 0x30..0x3F. Throws std::invalid_argument for others or for
    // text longer than the track holds.
    void presentSwipe(const std::string& track1, const std::string& track2,
                      const std::string& track3);
    static void demoSwipe(LuMaroReader& reader);
    // Overrides the count byte that block 0 of a track reports.
    void setTrackCountByte(int track, uint8_t value);
    const std::vector<uint8_t>& encodedTrack(int track) const { return tracks_.at(track - 1); }
    uint8_t dataAvailable() const { return dataAvailable_; }
    void setQueue(uint16_t age, uint8_t count) {
        queueAge_ = age;
        queueCount_ = count;
    }
    void setInternalCounters(const std::array<uint16_t, 4>& counters) { counters_ = counters; }
    void setUptime(uint32_t uptime) { uptime_ = uptime; }
    uint32_t cardsRead() const { return cardsRead_; }
    const std::vector<Beep>& beeps() const { return beeps_; }
    int overrunClears() const { return overrunClears_; }

    // Faults for commands whose text begins with `prefix` (empty: any): the
    // answer does not accept ('E' in place of 'R'); no answer comes at all;
    // the answer is replaced by these bytes (24, padded with zero bytes).
    void refuseCommand(const std::string& prefix, int count = 1);
    void dropAnswer(const std::string& prefix, int count = 1);
    void replaceAnswer(const std::string& prefix, const std::string& bytes, int count = 1);
    void clearCommandFaults() { faults_.clear(); }

    // Every request frame the reader received, and the text of each (the
    // frame up to the carriage return, '0' fill included).
    const std::vector<Frame>& frames() const { return frames_; }
    std::vector<std::string> commandTexts() const;
    void clearFrames() { frames_.clear(); }

    // Transport-neutral exchange: one request frame in, its answer out (none
    // when the answer is dropped).
    std::optional<Frame> exchange(const Frame& request);

    bool receiveFrame(const uint8_t* data, size_t length) override;
    bool produceFrame(uint8_t* data, size_t length) override;

    void saveState(StateItems& items) const override;
    void loadState(const StateItems& items) override;

protected:
    // Eight-byte reports are not the luMaro protocol.
    bool handleReport(const Report&) override { return false; }
    bool answer(Report&) override { return false; }
    // The serial line: 23 bytes and a carriage return make a frame. A
    // carriage return that comes early ends nothing but the bytes before it
    // (so the host's wake-up "\r\r" clears a broken frame), and a stalled
    // frame is dropped.
    void handleSerial(const uint8_t* bytes, size_t count, SerialOutput& out) override;
    void handleSerialQuiet() override { serialFrame_.clear(); }

private:
    enum class FaultKind { Refuse, Drop, Replace };
    struct Fault {
        FaultKind kind;
        std::string prefix;
        int remaining;
        Frame bytes{};
    };
    std::optional<Fault> takeFault(FaultKind kind, const std::string& text);

    // Builds the answer of an accepted or refused command.
    Frame accept(const std::string& text, const std::vector<uint8_t>& data = {}, size_t at = 3);
    Frame refuse(const std::string& text);
    Frame handle(const std::string& text);
    Frame handleGet(const std::string& text);
    Frame handleSet(const std::string& text);

    Settings working_;
    Settings stored_;
    int stores_ = 0;
    int factoryResets_ = 0;
    std::array<std::vector<uint8_t>, 3> tracks_;
    std::array<int, 3> countOverride_{-1, -1, -1};
    uint8_t dataAvailable_ = 0;
    uint16_t queueAge_ = 0;
    uint8_t queueCount_ = 0;
    std::array<uint16_t, 4> counters_{};
    uint32_t uptime_ = 0;
    uint32_t cardsRead_ = 0;
    std::vector<Beep> beeps_;
    int overrunClears_ = 0;
    std::vector<Fault> faults_;
    std::vector<Frame> frames_;
    std::optional<Frame> pending_;
    std::vector<uint8_t> serialFrame_;
};

}  // namespace kaveno::sim
