// Update strategies: which boards of a robot model get which images, in which order.
#pragma once

#include <memory>
#include <string>

class VelmoUpdateBase {
public:
    virtual ~VelmoUpdateBase() = default;
    virtual int execute() = 0;
};

using VelmoUpdate = VelmoUpdateBase;

// The strategy of the model; throws the string "updater not found!" when there is none.
std::shared_ptr<VelmoUpdate> updaterFactory(std::string armType, std::string cabType, std::string cabVersion,
                                            std::string armName);
