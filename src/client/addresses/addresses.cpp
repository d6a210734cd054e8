/*
 * Returns the hub and download addresses fixed by the build configuration.
 */
#include "client/addresses/addresses.h"

#include "build_config.h"

namespace addresses {

std::string HubUrl() { return buildcfg::kHubUrl; }

std::string DownloadHost() { return buildcfg::kDownloadHost; }

}  // namespace addresses
