/*
 * Gob-encodes the hub's replies and gob-decodes the session's requests for the session's fuzz
 * target.
 */
#include "hub_wire.h"

#include "modules/gob/gob.h"

namespace sessionfuzz {

std::vector<uint8_t> EncodeReply(const assethub::PacketHub& p) { return gob::Encode(p); }

bool DecodeRequest(std::span<const uint8_t> data, assethub::PacketClient& out) {
  // gob::Decode's result is truthy when decoding fails, so negating it gives true on success.
  return !gob::Decode(data, out);
}

}  // namespace sessionfuzz
