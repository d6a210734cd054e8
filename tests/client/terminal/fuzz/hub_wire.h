#pragma once
// The hub's side of the wire for the session's fuzz target, in a file of its own: the gob
// codec's templates are the slowest part of the target to compile.
#include <cstdint>
#include <span>
#include <vector>

#include "datahub/assethub/assethub.h"

namespace sessionfuzz {

// The bytes of one reply as the hub sends it.
std::vector<uint8_t> EncodeReply(const assethub::PacketHub& p);
// One request the session sent; false when it does not decode.
bool DecodeRequest(std::span<const uint8_t> data, assethub::PacketClient& out);

}  // namespace sessionfuzz
