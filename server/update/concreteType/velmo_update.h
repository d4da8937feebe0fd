// Update strategies: which boards of a robot model get which firmware and SII images, under
// which keywords, on which slave positions, into which status slots and in which order. They
// combine the engine's steps only; a failing step ends the run itself.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "velmo_info.h"

class VelmoUpdateBase {
public:
    virtual ~VelmoUpdateBase() = default;
    virtual int execute() = 0;
    virtual int updateTerminal() = 0;
    virtual int updateServo() = 0;
    virtual int updateSafeIO() = 0;
    virtual int updateUniIO() = 0;
    virtual int updateControl() = 0;
    virtual int updateFeedback() = 0;
    virtual int updateAllXml() = 0;
};

// The defaults every strategy inherits; the factory never returns a plain VelmoUpdate.
class VelmoUpdate : public VelmoUpdateBase {
public:
    VelmoUpdate(std::string armType, std::string cabType, std::string cabVersion, std::string armName);

    int execute() override;
    int updateTerminal() override;
    int updateServo() override;
    int updateSafeIO() override;
    int updateUniIO() override;
    int updateControl() override;
    int updateFeedback() override;
    int updateAllXml() override;

protected:
    // Slave positions of the run (set per cabinet when the worker was started).
    static const UpdateRequest& positions();
    // The firmware step of one board, the XML step of one board, the two chips of the safety
    // board, the board select of the SelaLite gateway.
    static int fw(const char* key, int position, int slot);
    static int fw(const std::string& key, int position, int slot) { return fw(key.c_str(), position, slot); }
    static int xml(const char* keyword, int position, int slot);
    static int safetyChips(const char* chipA, const char* chipB);
    static int select(int value);
    // Slots of boards the model lacks: finished without EtherCAT work.
    static void skipFW(std::initializer_list<int> slots);
    static void skipXML(std::initializer_list<int> slots);
    static int skipSafety();   // firmware slots 5 and 4
    static int skipFeedback();  // firmware slot 3

    // Every servo position from the last to the first, with its joint number (J7 on a 7-axis
    // arm first) and its firmware and XML slots.
    static int forEachServo(const std::function<int(int position, int joint, int fwSlot, int xmlSlot)>& step);
    int servoLoop();
    int xmlServoLoop(const char* keyword);

    // The XML steps in their order: terminal, servos, then (after the universal IO's slot is
    // skipped when skipUniFirst) the safety board or its skipped slot, then the universal IO.
    struct XmlPlan {
        const char* terminal;
        std::function<int()> servos;
        const char* safety;  // nullptr: XML slot 2 skipped
        bool skipUniFirst;
        const char* uniio;  // nullptr: no universal IO image
        int uniPosition;
    };
    static int allXml(const XmlPlan& plan);

    std::string m_armType;
    std::string m_cabType;
    std::string m_cabVersion;
    std::string m_armName;
    std::string m_terminalXmlName;
    std::string m_servoXmlName;
    std::string m_uniIOXmlName;
    std::string m_safeIOXmlName;
};

// The strategy of the model; throws the string "updater not found!" when there is none.
std::shared_ptr<VelmoUpdate> updaterFactory(std::string armType, std::string cabType, std::string cabVersion,
                                            std::string armName);
