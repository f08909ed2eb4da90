// Reading the ID of the card in front of a kaVeno reader: the active ID in
// its 8-byte and 32-byte forms, the queued ID and the raw card data.
#pragma once

#include <cstdint>

// Sizes of the module buffers.
constexpr int kActiveIdBufSize = 32;
constexpr int kActiveCardDataSize = 256;
constexpr int kQueuedIdSize = 48;

// Active ID into the caller's buffer of size bytes; the result is the ID's
// bit count, 0 when no ID was read (no card, or a failure that lLastLibErr
// tells apart). A negative size, or a missing buffer, reads nothing.
int16_t kaveno_GetActiveID(uint8_t* buffer, int16_t size);
int16_t kaveno_GetActiveID32(uint8_t* buffer, int16_t size);

// The same into activeIDBuf, remembering the size for getActiveID_byte.
int16_t kaveno_getActiveID(int16_t size);
int16_t kaveno_getActiveID32(int16_t size);

// Queued ID into QueuedID; 1 on success.
int16_t kaveno_GetQueuedID(int16_t first, int16_t second);
int64_t kaveno_GetQueuedID_index(int16_t index);

// Card data into activeCardDataBuf; 1 on success.
int16_t kaveno_getActiveCardData();
