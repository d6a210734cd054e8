/*
 * Builds a command's clickable-object identifier "Mode|<number>" from its numeric value.
 */
#include "client/terminal/commands.h"

namespace client {

std::string CommandID(Command c) { return "Mode|" + std::to_string(static_cast<uint32_t>(c)); }

}  // namespace client
