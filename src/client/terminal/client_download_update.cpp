/*
 * Runs the updater's download and install on behalf of the Client.
 */
#include "client/terminal/client.h"
#include "client/update/update.h"

namespace client {

void Client::DownloadUpdate() { update::Updater().DownloadUpdate(); }

}  // namespace client
