/*
 * Simulates a kaVeno reader that answers reports one at a time. handleReport treats a report as a
 * request, whose answer waits in answer_ for answer(), unless the request before it announced a
 * write, in which case the report is that write's data. Reads and writes act on the selected
 * configuration of the working set. Block, extended-block, hash-key and LUID writes are staged and
 * take effect only on a commit whose mask has the matching bits. Card type, beeper volume and BLE
 * setting take effect at once. The working, user-default and factory-default sets all start from
 * the profile's factory configurations. moveSet copies one set over another, and factoryReset
 * restores the working set from the factory set. saveState and loadState write and read the sets
 * and device settings as keyed items.
 */
#include "sim/kaveno_reader.h"

#include "core/product_ids.h"
#include "sim/sim_state_file.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kaveno::sim {

using namespace reader_cmd;

namespace {

// Chunks of 8 bytes in which the device strings are read: the firmware file
// name has 8, every other text 3.
constexpr int kTextChunks = 3;
constexpr int kFileNameChunks = 8;
constexpr int kEsnChunks = 4;
constexpr int kCardDataChunks = 5;
constexpr int kIdChunks = 4;
constexpr int kQueuedChunks = 5;
// Only whole 8-byte chunks are counted, so the tail of an extended block whose size is not a
// multiple of 8 could not be reached.
constexpr int kExtendedChunks = static_cast<int>(kExtendedSize / 8);
// Hash-key slot numbers; slot 1 writes from offset 0 of hashKeys and slot 17 from offset 16.
constexpr uint8_t kHashKeySlot1 = 1;
constexpr uint8_t kHashKeySlot17 = 17;
// The top bit of the BLE answer says BLE is present; the low two bits carry the setting.
constexpr uint8_t kBtlePresent = 0x80;

// Chunk c of a text, zero padded; nothing past the last chunk.
void textChunk(const std::string& text, int chunk, int chunks, Report& out) {
    out.fill(0);
    // A chunk that is negative or not below chunks reads as all zeros, so text longer than
    // chunks×8 is cut. For example, with 3 chunks only characters 0..23 of a 30-character text can
    // be read.
    if (chunk < 0 || chunk >= chunks) return;
    const size_t start = static_cast<size_t>(chunk) * 8;
    for (size_t i = 0; i < 8 && start + i < text.size(); ++i) {
        out[i] = static_cast<uint8_t>(text[start + i]);
    }
}

template <size_t N>
void bytesChunk(const std::array<uint8_t, N>& bytes, int chunk, Report& out) {
    out.fill(0);
    const size_t start = static_cast<size_t>(chunk) * 8;
    // A chunk that lies only partly inside the array also reads as zeros. With N = 40, chunk 4
    // copies bytes 32..39 and chunk 5 copies nothing.
    if (chunk < 0 || start + 8 > N) return;
    std::copy_n(bytes.begin() + start, 8, out.begin());
}

// Gives the first part of the state keys, for example "set" plus the set's numeric value, followed
// in saveState by ".cfg0.block2".
std::string setName(StoredSet which) { return "set" + std::to_string(static_cast<int>(which)); }

}  // namespace

// Compares all five stored members; pending writes live outside ConfigData and are not compared.
bool ConfigData::operator==(const ConfigData& other) const {
    return blocks == other.blocks && extended == other.extended && cardType == other.cardType &&
           cardPriority == other.cardPriority && hashKeys == other.hashKeys;
}

KaVenoReader::KaVenoReader(std::string modelName, ReaderProfile profile)
    : SimulatedDevice(std::move(modelName), ids::kKaVenoDefaultVid, ids::kKaVenoDefaultPid),
      profile_(std::move(profile)),
      working_(profile_.factory),
      user_(profile_.factory),
      factory_(profile_.factory),
      pending_(profile_.factory.size()),
      luid_(profile_.luid),
      did_(profile_.did),
      partNumber_(profile_.partNumber),
      strings_(profile_.strings),
      esn_(profile_.esn),
      beeperVolume_(profile_.beeperVolume),
      btleConfig_(profile_.btleConfig) {
    // pending_ has already been sized to one Pending per factory configuration by the time this
    // check runs.
    if (profile_.factory.empty()) throw std::invalid_argument("a reader holds a configuration");
}

std::vector<ConfigData>& KaVenoReader::set(StoredSet which) {
    switch (which) {
        case StoredSet::Working: return working_;
        case StoredSet::UserDefaults: return user_;
        case StoredSet::FactoryDefaults: return factory_;
    }
    // Reached only for a StoredSet value outside the three enumerators.
    throw std::out_of_range("no such configuration set");
}

const std::vector<ConfigData>& KaVenoReader::set(StoredSet which) const {
    // The const overload reuses the switch above and changes nothing.
    return const_cast<KaVenoReader*>(this)->set(which);
}

std::optional<Block> KaVenoReader::pendingBlock(int config, int block) const {
    // at() throws for a bad configuration or block index; an empty optional means block has no
    // uncommitted write.
    return pending_.at(config).blocks.at(block);
}

std::string KaVenoReader::deviceString(int number) const {
    const auto it = strings_.find(number);
    // An unknown string number gives an empty string, which reads as chunks of zeros.
    return it == strings_.end() ? std::string() : it->second;
}

void KaVenoReader::presentCard(const Card& card) {
    card_ = card;
    // The card becomes both the active card and the queued one that kDevQueuedId reads.
    queued_ = card;
}

Card KaVenoReader::demoCard() {
    Card card;
    // data holds the card type 0x0101 low byte first, then the bit count, then the four id bytes
    // at 3..6.
    card.bitCount = 26;
    const uint8_t id[] = {0x02, 0xF6, 0x23, 0xAF};
    std::copy(std::begin(id), std::end(id), card.id.begin());
    card.data[0] = 0x01;  // card type, low byte first
    card.data[1] = 0x01;
    card.data[2] = card.bitCount;
    std::copy(std::begin(id), std::end(id), card.data.begin() + 3);
    return card;
}

std::vector<uint8_t> KaVenoReader::commitMasks() const {
    std::vector<uint8_t> masks;
    // Collects the mask byte of each kCommit request that requests() returns, in the order it
    // returns them.
    for (const Report& request : requests(kCommit)) masks.push_back(request[1]);
    return masks;
}

bool KaVenoReader::handleReport(const Report& report) {
    // The report after an announced write is its data, whatever its first
    // byte: chunks of the extended block and hash keys carry their bytes as
    // they stand.
    if (target_ != WriteTarget::None) return handleData(report);
    target_ = WriteTarget::None;
    // Cleared first, so answer bytes a request does not set read as zero.
    answer_.fill(0);
    return handleRequest(report, answer_);
}

bool KaVenoReader::awaitsData() const { return target_ != WriteTarget::None; }

void KaVenoReader::endAnnouncedWrite() { target_ = WriteTarget::None; }

bool KaVenoReader::answer(Report& out) {
    // After a data report, this is all zeros, because handleData clears answer_.
    out = answer_;
    return true;
}

bool KaVenoReader::handleRequest(const Report& request, Report& answer) {
    const uint8_t code = request[0];
    switch (code) {
        case kBlock0:
        case kBlock0 + 1:
        case kBlock0 + 2:
        case kBlock0 + 3:
            // Answers block k of the selected configuration. If a data report follows, it becomes
            // the pending block k.
            answer = selected().blocks[code - kBlock0];
            target_ = WriteTarget::Block;
            targetIndex_ = code - kBlock0;
            return true;
        case kCardTypePriority:
            // The card type goes low byte first, followed by only bit 0 of the priority.
            answer = {kCardTypePriority, static_cast<uint8_t>(selected().cardType),
                      static_cast<uint8_t>(selected().cardType >> 8),
                      static_cast<uint8_t>(selected().cardPriority & 1)};
            target_ = WriteTarget::CardType;
            return true;
        case kExtended: {
            const int chunk = request[1];
            const uint8_t slot = request[2];
            // Slot 0 is the extended block, and a chunk past its end is refused. A profile that
            // does not keep the block answers zeros and accepts the write, but handleData then
            // drops the data.
            if (slot == 0) {
                if (chunk >= kExtendedChunks) return false;
                if (profile_.keepsExtendedBlock) bytesChunk(selected().extended, chunk, answer);
                target_ = WriteTarget::Extended;
                targetIndex_ = chunk;
                return true;
            }
            if ((slot == kHashKeySlot1 || slot == kHashKeySlot17) && chunk < 2) {
                // Hash keys can be written, never read back.
                target_ = WriteTarget::HashKey;
                targetIndex_ = chunk;
                // The offset is the slot base plus 8 per chunk, so slot 17, chunk 1 writes
                // hashKeys 24..31.
                targetSlot_ = slot == kHashKeySlot1 ? 0 : 16;
                return true;
            }
            return false;
        }
        case kInfo87: answer = {kInfo87, 0x01, 0x00, 0x02}; return true;
        case kInfo8B: answer = {kInfo8B, 0x00, 0x10}; return true;
        case kCardData:
            // With the chunk sub-code, chunk request[2] of the card data is read; it is zeros with
            // no card or for a chunk of 5 or more. Any other sub-code is answered by echoing the
            // code and sub-code.
            if (request[1] == kCardDataChunk) {
                if (request[2] < kCardDataChunks && card_)
                    bytesChunk(card_->data, request[2], answer);
            } else {
                answer = {kCardData, request[1]};
            }
            return true;
        case kPlus: return handlePlus(request, answer);
        case kLuid:
            // LUID then DID, each low byte first. A following data report stages a new LUID from
            // its bytes 1..2.
            answer = {static_cast<uint8_t>(luid_), static_cast<uint8_t>(luid_ >> 8),
                      static_cast<uint8_t>(did_), static_cast<uint8_t>(did_ >> 8)};
            target_ = WriteTarget::Luid;
            return true;
        case kDevice: return handleDevice(request, answer);
        case kActiveId32:
            if (card_ && request[1] < kIdChunks) bytesChunk(card_->id, request[1], answer);
            return true;
        // The bit count reads 0 while no card is present.
        case kBitCount: answer[0] = card_ ? card_->bitCount : 0; return true;
        case kActiveId:
            if (card_) bytesChunk(card_->id, 0, answer);
            return true;
        case kCommit: commit(request[1]); return true;
        case kFactoryReset: factoryReset(); return true;
        default: return false;
    }
}

bool KaVenoReader::handleDevice(const Report& request, Report& answer) {
    const uint8_t sub = request[1];
    switch (sub) {
        case kDevPartNumber: textChunk(partNumber_, request[2], kTextChunks, answer); return true;
        case kDevQueuedId: {
            const int chunk = request[2];
            // Chunks 0..3 read the queued id and chunk 4 reads the summary below; any other chunk
            // answers zeros.
            if (chunk < kIdChunks) {
                bytesChunk(queued_.id, chunk, answer);
            } else if (chunk == kQueuedChunks - 1) {
                // Bit count, reads kept, age in tenths of a second, the flags asked.
                answer = {queued_.bitCount,
                          0x00,
                          static_cast<uint8_t>(queued_.bitCount ? 1 : 0),
                          0x00,
                          0x00,
                          0x00,
                          0x00,
                          request[3]};
            }
            return true;
        }
        case kDevBeep:
            // Each beep request is logged with its byte and echoed back.
            beeps_.push_back(request[2]);
            answer = {kDevice, kDevBeep, request[2]};
            return true;
        case kDevString: {
            const int number = request[2];
            const int chunks =
                number == device_string::kFirmwareFileName ? kFileNameChunks : kTextChunks;
            textChunk(deviceString(number), request[3], chunks, answer);
            return true;
        }
        case kDevEsn: textChunk(esn_, request[2], kEsnChunks, answer); return true;
        case kDevVolume:
            // A reader without beeper volume refuses both the read and the set.
            if (!profile_.hasBeeperVolume) return false;
            answer = {kDevice, kDevVolume, beeperVolume_};
            return true;
        case kDevSetVolume:
            if (!profile_.hasBeeperVolume) return false;
            beeperVolume_ = request[2];
            answer = {kDevice, kDevSetVolume, beeperVolume_};
            stored();
            return true;
        case kDevBtle:
            answer = {
                kDevice, kDevBtle,
                static_cast<uint8_t>(profile_.hasBtle ? kBtlePresent | (btleConfig_ & 3) : 0)};
            return true;
        case kDevSetBtle:
            if (!profile_.hasBtle) return false;
            // Only the low two bits are kept, so 0x07 is stored as 3.
            btleConfig_ = request[2] & 3;
            answer = {kDevice, kDevSetBtle, btleConfig_};
            stored();
            return true;
        // Unknown sub-codes are acknowledged by echoing the code and sub-code, not refused.
        default: answer = {kDevice, sub}; return true;
    }
}

bool KaVenoReader::handleData(const Report& data) {
    const WriteTarget target = target_;
    // Clearing the target first means one data report fulfils exactly one announced write; the
    // report after it is a request again.
    target_ = WriteTarget::None;
    answer_.fill(0);
    Pending& pending = pendingOfSelected();
    switch (target) {
        case WriteTarget::None:
            // A data report that no write request announced.
            return false;
        // The block stays pending until a commit with its block bit, or until a factory reset
        // discards it.
        case WriteTarget::Block: pending.blocks[targetIndex_] = data; return true;
        case WriteTarget::CardType:
            // Card type and priority change the configuration at once, with no commit.
            selected().cardType = static_cast<uint16_t>(data[1] | data[2] << 8);
            selected().cardPriority = data[3] & 1;
            stored();
            return true;
        case WriteTarget::Extended:
            if (profile_.keepsExtendedBlock) {
                // The first chunk written copies the current block into the pending one, so chunks
                // not written keep their values. Chunk n goes to offset 8n.
                if (!pending.extended) pending.extended = selected().extended;
                std::copy(data.begin(), data.end(), pending.extended->begin() + 8 * targetIndex_);
            }
            return true;
        case WriteTarget::HashKey:
            if (profile_.keepsExtendedBlock) {
                if (!pending.hashKeys) pending.hashKeys = selected().hashKeys;
                std::copy(data.begin(), data.end(),
                          pending.hashKeys->begin() + targetSlot_ + 8 * targetIndex_);
            }
            return true;
        case WriteTarget::Luid:
            // Only bytes 1..2 are used, low byte first; the DID bytes of the data are ignored.
            pendingLuid_ = static_cast<uint16_t>(data[1] | data[2] << 8);
            return true;
    }
    return false;
}

void KaVenoReader::commit(uint8_t mask) {
    Pending& pending = pendingOfSelected();
    ConfigData& config = selected();
    for (int k = 0; k < 4; ++k) {
        // Bit kCommitBlock0<<k commits block k only if it has a pending write; a set bit with
        // nothing pending changes nothing.
        if ((mask & (kCommitBlock0 << k)) && pending.blocks[k]) {
            config.blocks[k] = *pending.blocks[k];
            pending.blocks[k].reset();
        }
    }
    // The extended bit commits both the extended block and the hash keys, and discards both
    // pending copies.
    if (mask & kCommitExtended) {
        if (pending.extended) config.extended = *pending.extended;
        if (pending.hashKeys) config.hashKeys = *pending.hashKeys;
        pending.extended.reset();
        pending.hashKeys.reset();
    }
    if ((mask & kCommitLuid) && pendingLuid_) {
        luid_ = *pendingLuid_;
        pendingLuid_.reset();
    }
    // stored() runs on every commit, even when no bit matched a pending write.
    stored();
}

void KaVenoReader::factoryReset() {
    // User defaults and the committed LUID are left as they are; pending writes and the staged
    // LUID are discarded.
    working_ = factory_;
    for (Pending& pending : pending_) pending = Pending{};
    pendingLuid_.reset();
    stored();
}

// Requests with the plus code are refused here.
bool KaVenoReader::handlePlus(const Report&, Report&) { return false; }

bool KaVenoReader::selectConfig(int index) {
    // An index outside 0..configurations()-1 is refused and leaves the selection unchanged.
    if (index < 0 || index >= configurations()) return false;
    selected_ = index;
    return true;
}

void KaVenoReader::moveSet(StoredSet from, StoredSet to) {
    // Copies the whole set. Moving a set onto itself copies nothing but still calls stored().
    if (from != to) set(to) = set(from);
    stored();
}

void KaVenoReader::saveState(StateItems& items) const {
    putU16(items, "luid", luid_);
    putBytes(items, "volume", &beeperVolume_, 1);
    putBytes(items, "btle", &btleConfig_, 1);
    for (StoredSet which :
         {StoredSet::Working, StoredSet::UserDefaults, StoredSet::FactoryDefaults}) {
        const std::vector<ConfigData>& configs = set(which);
        for (size_t c = 0; c < configs.size(); ++c) {
            // Keys follow the form "set<n>.cfg<c>.<field>", for example "set<n>.cfg0.block2".
            const std::string prefix = setName(which) + ".cfg" + std::to_string(c) + ".";
            const ConfigData& config = configs[c];
            for (size_t k = 0; k < config.blocks.size(); ++k) {
                putBytes(items, prefix + "block" + std::to_string(k), config.blocks[k].data(), 8);
            }
            putBytes(items, prefix + "extended", config.extended.data(), config.extended.size());
            putU16(items, prefix + "cardtype", config.cardType);
            putBytes(items, prefix + "priority", &config.cardPriority, 1);
            putBytes(items, prefix + "hashkeys", config.hashKeys.data(), config.hashKeys.size());
        }
    }
}

void KaVenoReader::loadState(const StateItems& items) {
    getU16(items, "luid", luid_);
    getBytes(items, "volume", &beeperVolume_, 1);
    getBytes(items, "btle", &btleConfig_, 1);
    for (StoredSet which :
         {StoredSet::Working, StoredSet::UserDefaults, StoredSet::FactoryDefaults}) {
        std::vector<ConfigData>& configs = set(which);
        // Only as many configurations as this reader holds are read back, under the same keys that
        // saveState writes.
        for (size_t c = 0; c < configs.size(); ++c) {
            const std::string prefix = setName(which) + ".cfg" + std::to_string(c) + ".";
            ConfigData& config = configs[c];
            for (size_t k = 0; k < config.blocks.size(); ++k) {
                getBytes(items, prefix + "block" + std::to_string(k), config.blocks[k].data(), 8);
            }
            getBytes(items, prefix + "extended", config.extended.data(), config.extended.size());
            getU16(items, prefix + "cardtype", config.cardType);
            getBytes(items, prefix + "priority", &config.cardPriority, 1);
            getBytes(items, prefix + "hashkeys", config.hashKeys.data(), config.hashKeys.size());
        }
    }
}

}  // namespace kaveno::sim
