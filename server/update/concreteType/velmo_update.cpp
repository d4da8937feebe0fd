#include "velmo_update.h"

#include "jungleLog.h"

std::shared_ptr<VelmoUpdate> updaterFactory(std::string armType, std::string cabType, std::string cabVersion,
                                            std::string armName)
{
    LOGE("updater not found! armType=%s, cabType=%s, cabVersion=%s, armName=%s", armType.c_str(), cabType.c_str(),
         cabVersion.c_str(), armName.c_str());
    throw std::string("updater not found!");
}
