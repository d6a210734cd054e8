#pragma once
// The two addresses built into the program. Nothing else decides where it connects: the
// production variant of this library carries the configured ones, the end-to-end variant
// loopback ones, and each program links exactly one of them.
#include <string>

namespace addresses {

// The market data hub, "wss://<host>:<port>".
std::string HubUrl();
// Scheme and host of the download server, "https://<host>[:<port>]", no trailing "/".
std::string DownloadHost();

}  // namespace addresses
