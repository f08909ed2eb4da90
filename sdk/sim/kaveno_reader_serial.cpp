// The reader's side of the serial byte frames. A frame starts with the class
// byte 0xFA, then INS, P1, P2 and P3 (the block move adds two header bytes).
// The reader answers as a smart card does:
// - read: the procedure byte (INS), the answer data, the status word;
// - write: the procedure byte, then it takes P3 data bytes, then the status word;
// - command: the status word alone;
// - short read: the procedure byte and the data, no status word;
// - card type page: INS, P1, P2, eight data bytes, the status word.
// A refused frame is answered with a status word in place of the procedure
// byte and nothing else.
#include "sim/kaveno_reader.h"

#include <algorithm>

namespace kaveno::sim {

namespace {

// While no frame is open, only this byte starts one; every other byte goes to the text protocol.
constexpr uint8_t kClassByte = 0xFA;
constexpr size_t kHeaderLength = 5;      // class byte and four header bytes
constexpr size_t kMoveHeaderLength = 7;  // the block move sends two more

// Status words.
constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwWrongLength = 0x6700;
constexpr uint16_t kSwNotSupported = 0x6A81;
constexpr uint16_t kSwNoCard = 0x6A82;
constexpr uint16_t kSwWrongParameters = 0x6A86;
constexpr uint16_t kSwUnknownInstruction = 0x6D00;

// Instructions.
constexpr uint8_t kInsActiveId = 0x00;
constexpr uint8_t kInsReadBlock = 0x01;
constexpr uint8_t kInsCommit = 0x02;
constexpr uint8_t kInsFactoryReset = 0x03;
constexpr uint8_t kInsReadLuid = 0x04;
constexpr uint8_t kInsWriteLuid = 0x06;
constexpr uint8_t kInsPlus = 0x09;           // P1 0: extended block read
constexpr uint8_t kInsExtended = 0x0A;       // read with extended output, else write
constexpr uint8_t kInsWriteBlock = 0x81;     // P1 0..3 blocks, 4 card type
constexpr uint8_t kInsWriteExtended = 0x8A;  // P2 0 extended block, 1 and 17 hash keys
constexpr uint8_t kInsDevice = 0x0C;
constexpr uint8_t kInsBaud = 0x0D;

// The LUID read accepts P1 and P2 both zero or both this value; any other pair is refused with
// 0x6A86.
constexpr uint8_t kProbeParameter = 0xED;
constexpr uint8_t kCardTypeBlock = 4;
constexpr uint8_t kHashKeySlot1 = 1;
constexpr uint8_t kHashKeySlot17 = 17;
constexpr size_t kHashKeyLength = 16;
constexpr uint8_t kBaudCodes = 5;
// With P3 between kIdHeader and kLongestId, the answer holds P3 - 4 ID bytes, at most 32 (the size
// of Card::id); P3 10 gives six.
constexpr size_t kIdHeader = 4;  // answer bytes before the ID: 0, bit count, card type
constexpr size_t kLongestId = 36;

// Status words go out high byte first: 0x6A82 becomes 0x6A, 0x82.
void putStatus(std::vector<uint8_t>& bytes, uint16_t status) {
    bytes.push_back(static_cast<uint8_t>(status >> 8));
    bytes.push_back(static_cast<uint8_t>(status));
}

std::vector<uint8_t> statusBytes(uint16_t status) {
    std::vector<uint8_t> bytes;
    putStatus(bytes, status);
    return bytes;
}

// These answers carry the procedure byte and data but no status word; the baud read is INS 0x0D
// with P1 1.
bool isShortRead(uint8_t ins, uint8_t p1) {
    if (ins == kInsDevice) {
        return p1 == reader_cmd::kDevPartNumber || p1 == reader_cmd::kDevQueuedId ||
               p1 == reader_cmd::kDevString || p1 == reader_cmd::kDevVolume;
    }
    return ins == kInsBaud && p1 == 0x01;
}

// Commit, factory reset and beep are answered with the status word alone, with no procedure byte.
bool isCommand(uint8_t ins, uint8_t p1) {
    return ins == kInsCommit || ins == kInsFactoryReset ||
           (ins == kInsDevice && p1 == reader_cmd::kDevBeep);
}

}  // namespace

// Bytes are fed one at a time, so a frame may arrive split over several calls; its progress is
// kept in frameState_ and frame_.
void KaVenoReader::handleSerial(const uint8_t* bytes, size_t count, SerialOutput& out) {
    for (size_t i = 0; i < count; ++i) serialByte(bytes[i], out);
}

// Drops a frame in the making so the next byte is read afresh; the text line in the making is left
// as it is.
void KaVenoReader::handleSerialQuiet() {
    frameState_ = FrameState::Idle;
    frame_.clear();
}

void KaVenoReader::serialByte(uint8_t byte, SerialOutput& out) {
    switch (frameState_) {
        case FrameState::Idle:
            if (byte == kClassByte) {
                frame_.assign(1, byte);
                frameWanted_ = kHeaderLength;
                frameState_ = FrameState::Header;
            } else {
                textByte(byte, out);
            }
            return;
        case FrameState::Header:
            frame_.push_back(byte);
            if (frame_.size() == frameWanted_) frameHeaderDone(out);
            return;
        // Data bytes of a write are passed to appendSerialRequest one by one as they arrive; the
        // header went to beginSerialExchange when it was complete.
        case FrameState::Data:
            frame_.push_back(byte);
            appendSerialRequest(&byte, 1);
            if (frame_.size() == frameWanted_) frameDataDone(out);
            return;
    }
}

// An uncommitted block 1 counts ahead of the stored one, so a written extended-output bit decides
// how 0x0A is read before any commit.
const Block& KaVenoReader::effectiveBlock1() {
    const std::optional<Block>& pending = pendingOfSelected().blocks[1];
    return pending ? *pending : selected().blocks[1];
}

// Bit 0x40 of byte 7 of block 1 turns INS 0x0A from a write into a read.
bool KaVenoReader::extendedOutput() { return (effectiveBlock1()[7] & 0x40) != 0; }

void KaVenoReader::frameHeaderDone(SerialOutput& out) {
    const uint8_t ins = frame_[1];
    const uint8_t p1 = frame_[2];
    // The size check makes the move header grow only once: at seven bytes this function is called
    // again and goes on past this point.
    if (frame_.size() == kHeaderLength && ins == kInsPlus && p1 == reader_cmd::kPlusMove) {
        frameWanted_ = kMoveHeaderLength;
        return;
    }
    // The parser goes back to idle before any answer, so a refused frame leaves it ready for the
    // next class byte.
    frameState_ = FrameState::Idle;
    if (!beginSerialExchange(false, frame_, ins, p1, {}, out)) return;
    const uint8_t* header = frame_.data();
    const uint8_t p3 = frame_[4];

    // INS 0x0A is a write only while extended output is off; with it on, it falls through to the
    // read path.
    const bool write = ins == kInsWriteBlock || ins == kInsWriteLuid || ins == kInsWriteExtended ||
                       (ins == kInsExtended && !extendedOutput());
    if (write) {
        // A call with null data checks the header alone and stores nothing; a refusal is sent in
        // place of the procedure byte.
        const uint16_t check = serialWrite(header, nullptr, 0);
        if (check != kSwOk) {
            sendSerial(statusBytes(check), out);
            return;
        }
        sendSerial({ins}, out);
        // The frame is complete after the header and P3 data bytes: a block write with P3 8 ends
        // at 13 bytes.
        frameWanted_ = kHeaderLength + p3;
        frameState_ = FrameState::Data;
        // With P3 0 no data byte will come, so the write finishes at once with an empty payload.
        if (p3 == 0) frameDataDone(out);
        return;
    }
    if (isCommand(ins, p1)) {
        sendSerial(statusBytes(serialCommand(header)), out);
        return;
    }
    std::vector<uint8_t> data;
    uint16_t status = kSwOk;
    if (!serialRead(header, data, status)) {
        sendSerial(statusBytes(status), out);
        return;
    }
    std::vector<uint8_t> answer{ins};
    // The card type page echoes P1 and P2 after the procedure byte, before its data.
    if (ins == kInsPlus && p1 == reader_cmd::kPlusCardTypes) {
        answer.push_back(p1);
        answer.push_back(frame_[3]);
    }
    answer.insert(answer.end(), data.begin(), data.end());
    if (!isShortRead(ins, p1)) putStatus(answer, status);
    sendSerial(answer, out);
}

// Only the bytes after the five header bytes are handed over as data; the status word then closes
// the write.
void KaVenoReader::frameDataDone(SerialOutput& out) {
    frameState_ = FrameState::Idle;
    const uint16_t status =
        serialWrite(frame_.data(), frame_.data() + kHeaderLength, frame_.size() - kHeaderLength);
    sendSerial(statusBytes(status), out);
}

bool KaVenoReader::serialRead(const uint8_t* header, std::vector<uint8_t>& data, uint16_t& status) {
    const uint8_t ins = header[1], p1 = header[2], p2 = header[3], p3 = header[4];
    status = kSwOk;
    const auto refuse = [&status](uint16_t word) {
        status = word;
        return false;
    };
    switch (ins) {
        case kInsActiveId: {
            // Byte 1 the bit count, bytes 2..3 the card type, then the ID.
            if (p3 < kIdHeader || p3 > kLongestId) return refuse(kSwWrongLength);
            data.assign(p3, 0);
            // Without a card the read still succeeds: P3 zero bytes follow the procedure byte,
            // then status 0x6A82.
            if (!card_) {
                status = kSwNoCard;
                return true;
            }
            data[1] = card_->bitCount;
            // The card type bytes are the first two bytes of the raw card data.
            data[2] = card_->data[0];
            data[3] = card_->data[1];
            std::copy_n(card_->id.begin(), p3 - kIdHeader, data.begin() + kIdHeader);
            return true;
        }
        case kInsReadBlock:
            if (p1 > 3) return refuse(kSwWrongParameters);
            if (p3 != 8) return refuse(kSwWrongLength);
            // Reads the committed block of the selected configuration; a pending write is not
            // visible here.
            data.assign(selected().blocks[p1].begin(), selected().blocks[p1].end());
            return true;
        case kInsReadLuid:
            if (!((p1 == 0 && p2 == 0) || (p1 == kProbeParameter && p2 == kProbeParameter))) {
                return refuse(kSwWrongParameters);
            }
            if (p3 != 4) return refuse(kSwWrongLength);
            // LUID then DID, each low byte first: LUID 0x1234 gives 0x34, 0x12.
            data = {static_cast<uint8_t>(luid_), static_cast<uint8_t>(luid_ >> 8),
                    static_cast<uint8_t>(did_), static_cast<uint8_t>(did_ >> 8)};
            return true;
        case kInsExtended:
        case kInsPlus:
            // P1 0 is the extended block read under both 0x0A and 0x09; a reader that does not
            // keep the block answers P3 zero bytes.
            if (p1 == 0) {
                if (p3 > kExtendedSize) return refuse(kSwWrongLength);
                data.assign(p3, 0);
                if (profile_.keepsExtendedBlock) {
                    std::copy_n(selected().extended.begin(), p3, data.begin());
                }
                return true;
            }
            if (ins == kInsPlus) {
                const Report request = {reader_cmd::kPlus, p1, p2, p3, header[5], header[6]};
                const bool known = p1 == reader_cmd::kPlusState || p1 == reader_cmd::kPlusSelect ||
                                   p1 == reader_cmd::kPlusMove || p1 == reader_cmd::kPlusVersion ||
                                   p1 == reader_cmd::kPlusCardTypes;
                // The secure transfers have no serial form.
                if (!known) return refuse(kSwWrongParameters);
                Report answer{};
                // A reader whose handlePlus refuses, such as one with a single configuration,
                // answers 0x6D00.
                if (!handlePlus(request, answer)) return refuse(kSwUnknownInstruction);
                switch (p1) {
                    case reader_cmd::kPlusState:
                        // The state answer takes two bytes from the report answer and adds the
                        // selected configuration's card type, low byte first, and bit 0 of its
                        // priority.
                        data = {0x01,
                                answer[2],
                                answer[3],
                                0x00,
                                static_cast<uint8_t>(selected().cardType),
                                static_cast<uint8_t>(selected().cardType >> 8),
                                static_cast<uint8_t>(selected().cardPriority & 1)};
                        return true;
                    case reader_cmd::kPlusSelect:
                        // The select is refused unless the report answer echoes the select
                        // sub-code in its byte 1.
                        if (answer[1] != reader_cmd::kPlusSelect) return refuse(kSwWrongParameters);
                        data = {p1, p2, 0, 0, 0, 0, 0};
                        return true;
                    case reader_cmd::kPlusMove:
                        data = {p1, p2, p3, header[5], header[6]};
                        return true;
                    case reader_cmd::kPlusVersion:
                        data = {0x03, p2, p3, answer[4], answer[5], answer[6], answer[7]};
                        return true;
                    default:  // card type page
                        data.assign(answer.begin(), answer.end());
                        return true;
                }
            }
            return refuse(kSwWrongParameters);
        case kInsDevice: {
            // Beep goes the command path; sub-codes not listed here, such as ESN and BTLE, are
            // refused with 0x6A86.
            const bool known = p1 == reader_cmd::kDevPartNumber || p1 == reader_cmd::kDevQueuedId ||
                               p1 == reader_cmd::kDevString || p1 == reader_cmd::kDevVolume ||
                               p1 == reader_cmd::kDevSetVolume;
            if (!known) return refuse(kSwWrongParameters);
            Report answer{};
            if (!handleDevice({reader_cmd::kDevice, p1, p2, p3}, answer)) {
                return refuse(kSwNotSupported);
            }
            // The volume read yields one byte, answer byte 2; a volume set yields no data, only
            // the status word.
            if (p1 == reader_cmd::kDevVolume) {
                data = {answer[2]};
            } else if (p1 != reader_cmd::kDevSetVolume) {
                data.assign(answer.begin(), answer.end());
            }
            return true;
        }
        case kInsBaud:
            // P1 1 reads the speed code, P1 0x81 sets it from P2 (0..4) and marks the state
            // stored; the simulated line runs at any speed either way.
            if (p1 == 0x01) {
                data = {baudCode_};
                return true;
            }
            if (p1 == 0x81) {
                if (p2 >= kBaudCodes) return refuse(kSwWrongParameters);
                baudCode_ = p2;
                stored();
                return true;
            }
            return refuse(kSwWrongParameters);
        default: return refuse(kSwUnknownInstruction);
    }
}

// Called twice per write: first with null data to check the header, then with the received data;
// its status word answers both steps.
uint16_t KaVenoReader::serialWrite(const uint8_t* header, const uint8_t* data, size_t count) {
    const uint8_t ins = header[1], p1 = header[2], p2 = header[3], p3 = header[4];
    const bool checkOnly = data == nullptr;
    Pending& pending = pendingOfSelected();
    switch (ins) {
        case kInsWriteBlock:
            if (p1 > kCardTypeBlock) return kSwWrongParameters;
            if (p3 != 8) return kSwWrongLength;
            // A block write whose data count is not 8 is accepted and stores nothing.
            if (checkOnly || count != 8) return kSwOk;
            // The card type page is stored at once in the selected configuration, not kept
            // pending: data 00 1A 00 01 gives type 0x001A, priority 1.
            if (p1 == kCardTypeBlock) {
                selected().cardType = static_cast<uint16_t>(data[1] | data[2] << 8);
                selected().cardPriority = data[3] & 1;
                stored();
            } else {
                Block block;
                std::copy_n(data, 8, block.begin());
                // Blocks 0..3 wait in the pending set until a commit stores them.
                pending.blocks[p1] = block;
            }
            return kSwOk;
        case kInsWriteLuid:
            if (p3 != 2) return kSwWrongLength;
            if (!checkOnly && count == 2)
                pendingLuid_ = static_cast<uint16_t>(data[0] | data[1] << 8);
            return kSwOk;
        case kInsExtended:
        case kInsWriteExtended:
            if (p1 != 0) return kSwWrongParameters;
            if (p2 == 0) {
                if (p3 > kExtendedSize) return kSwWrongLength;
                // A reader that does not keep the extended block accepts the write and drops it.
                if (checkOnly || !profile_.keepsExtendedBlock) return kSwOk;
                // The pending copy starts from the committed block, so a 16-byte write changes
                // only bytes 0..15 and keeps the rest.
                if (!pending.extended) pending.extended = selected().extended;
                std::copy_n(data, std::min<size_t>(count, kExtendedSize),
                            pending.extended->begin());
                return kSwOk;
            }
            // Slot 1 fills key bytes 0..15 and slot 17 bytes 16..31; only INS 0x8A writes hash
            // keys, 0x0A with a nonzero P2 is refused.
            if (ins == kInsWriteExtended && (p2 == kHashKeySlot1 || p2 == kHashKeySlot17)) {
                if (p3 != kHashKeyLength) return kSwWrongLength;
                if (checkOnly || !profile_.keepsExtendedBlock || count != kHashKeyLength) {
                    return kSwOk;
                }
                if (!pending.hashKeys) pending.hashKeys = selected().hashKeys;
                std::copy_n(data, kHashKeyLength,
                            pending.hashKeys->begin() + (p2 == kHashKeySlot1 ? 0 : kHashKeyLength));
                return kSwOk;
            }
            return kSwWrongParameters;
        default: return kSwUnknownInstruction;
    }
}

// P1 is the commit mask; the beep is forwarded to handleDevice and its result ignored, so every
// command answers 0x9000.
uint16_t KaVenoReader::serialCommand(const uint8_t* header) {
    const uint8_t ins = header[1], p1 = header[2], p2 = header[3], p3 = header[4];
    switch (ins) {
        case kInsCommit: commit(p1); return kSwOk;
        case kInsFactoryReset: factoryReset(); return kSwOk;
        default: {  // beep
            Report answer{};
            handleDevice({reader_cmd::kDevice, p1, p2, p3}, answer);
            return kSwOk;
        }
    }
}

}  // namespace kaveno::sim
