// The strategies of the robot models the factory knows.
#pragma once

#include "velmo_update.h"

#define VELMO_UPDATE_CONSTRUCTOR(Class, Base)                                                      \
    Class(std::string armType, std::string cabType, std::string cabVersion, std::string armName) \
        : Base(std::move(armType), std::move(cabType), std::move(cabVersion), std::move(armName))  \
    {                                                                                              \
    }

// Halm arm, big cabinet, V1.
class VelmoUpdateHalmv1 : public VelmoUpdate {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateHalmv1, VelmoUpdate)
    int updateSafeIO() override;
    int updateUniIO() override;
    int updateAllXml() override;
};

// Halm arm, small cabinet, V1.
class VelmoUpdateHalmv1Tarnbox : public VelmoUpdateHalmv1 {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateHalmv1Tarnbox, VelmoUpdateHalmv1)
    int updateSafeIO() override;
    int updateUniIO() override;
    int updateFeedback() override;
    int updateAllXml() override;
};

// Halm arm, big cabinet, V2.
class VelmoUpdateHalmv2 : public VelmoUpdate {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateHalmv2, VelmoUpdate)
    int updateSafeIO() override;
    int updateUniIO() override;
    int updateAllXml() override;

protected:
    // The terminal keyword of the V2 Halm arms (the Halm20A's two terminal boards included).
    const char* halmV2TerminalXml() const;
};

// Halm H arm (Halm, digits, H), big cabinet: servo drives with two CPU images.
class VelmoUpdateHalmH : public VelmoUpdateHalmv2 {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateHalmH, VelmoUpdateHalmv2)
    static bool isHalmHRobot(const std::string& armName);
    int execute() override;
    int updateServo() override;
    int updateAllXml() override;
};

// Halm arm, small cabinet, V2.
class VelmoUpdateHalmV2TarnBOX : public VelmoUpdate {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateHalmV2TarnBOX, VelmoUpdate)
    int updateSafeIO() override;
    int updateFeedback() override;
    int updateAllXml() override;
};

// Halm arm, VRAX cabinet.
class VelmoUpdateHalmv2VRAX : public VelmoUpdateHalmv2 {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateHalmv2VRAX, VelmoUpdateHalmv2)
    int updateSafeIO() override;
    int updateUniIO() override;
    int updateAllXml() override;
    // The servo keyword of the VRAX Halm arms by the arm name.
    static const char* servoXmlName(const std::string& armName);
};

// KIBO arm, YELT cabinet: one drive carries all axes.
class VelmoUpdateKIBO : public VelmoUpdate {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateKIBO, VelmoUpdate)
    int execute() override;
    int updateServo() override;
    int updateSafeIO() override;
    int updateUniIO() override;
    int updateAllXml() override;
};

// Tesk6 arm, small cabinet.
class VelmoUpdateTesk6 : public VelmoUpdate {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateTesk6, VelmoUpdate)
    int updateSafeIO() override;
    int updateFeedback() override;
    int updateAllXml() override;
};

// Sela arm, small cabinet (SelaLite arms too).
class VelmoUpdateSela : public VelmoUpdate {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateSela, VelmoUpdate)
    int updateSafeIO() override;
    int updateFeedback() override;
    int updateAllXml() override;
};

// Sela arm, VRAX cabinet.
class VelmoUpdateSelaVRAX : public VelmoUpdateHalmv2 {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateSelaVRAX, VelmoUpdateHalmv2)
    int updateSafeIO() override;
    int updateUniIO() override;
    int updateAllXml() override;
};

// SelaLite arm, VRAX cabinet: the safety board is the one slave, in front of every other
// board; files reach a board after it is selected through the safety board.
class VelmoUpdateSelaLiteVRAX : public VelmoUpdateHalmv2 {
public:
    VELMO_UPDATE_CONSTRUCTOR(VelmoUpdateSelaLiteVRAX, VelmoUpdateHalmv2)
    int updateTerminal() override;
    int updateServo() override;
    int updateSafeIO() override;
    int updateUniIO() override;
    int updateAllXml() override;
};

#undef VELMO_UPDATE_CONSTRUCTOR
