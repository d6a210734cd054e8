#include "client/client/client.h"
#include "modules/logger/logger.h"

namespace client {

void Client::DownloadUpdate() {
  // Installing a newer build is not part of this program yet; the caller then just ends.
  logger::Warn("a newer version is published; self-update is not available in this build");
}

}  // namespace client
