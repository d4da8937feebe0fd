// The simulated control service of a robot controller (port 22000): its state and the answer
// to each request. No transport here; SimServer feeds it requests.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

namespace ctrlsim {

struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class Model {
public:
    Model();

    // Merges a profile (JSON object) over the built-in controller and makes the result the
    // state that reset() returns to. False with a reason when the text is no JSON object.
    bool loadProfile(const std::string& text, std::string& error);
    // Merges a JSON object into the current state (objects member by member, other values replaced).
    bool merge(const std::string& text, std::string& error);
    // Back to the loaded profile; pending servo jobs are dropped.
    void reset();
    std::string stateJson() const;

    // Answers one request; 404 with an empty body when no route matches.
    Reply handle(const std::string& method, const std::string& path, const std::string& body);
    // The controller's own files (its root, "/" inside the virtual controller), which a restore
    // of factory defaults rewrites; without them that restore is refused.
    void setFiles(const std::string& root) { m_files = root; }

private:
    using Handler = Reply (Model::*)(const std::string& body);
    struct ServoJob {
        bool started = false;    // a request was posted since the last reset
        int pendingGets = 0;     // GETs still answered with an empty body
        std::string result;      // the reply once finished
    };

    Reply connectionState(const std::string&);
    Reply settingsVersion(const std::string&);
    Reply axis(const std::string&);
    Reply controllerType(const std::string&);
    Reply cabinetType(const std::string&);
    Reply postControlMode(const std::string& body);
    Reply getControlMode(const std::string&);
    Reply hardwareInfo(const std::string&);
    Reply getControllerSn(const std::string&);
    Reply postControllerSn(const std::string& body);
    Reply postRobotArmSn(const std::string& body);
    Reply clearAlarms(const std::string&);
    Reply getWifi(const std::string&);
    Reply postWifi(const std::string& body);
    Reply protocolExchange(const std::string&);
    Reply postReadServo(const std::string& body);
    Reply getReadServo(const std::string&);
    Reply postWriteServo(const std::string& body);
    Reply getWriteServo(const std::string&);
    Reply postProcessData(const std::string& path, const std::string& body);
    Reply postFactoryDefault(const std::string& body);

    // Alarm 0x1010: raised (before every request and after every change of the state) while the
    // arm's serial number (RealArmSNCode) differs from the one the cabinet is bound to
    // (RobotArmSNCode); a clear leaves it then.
    static constexpr int kSerialNumberAlarm = 0x1010;
    bool serialNumbersDiffer();
    void raiseSerialNumberAlarm();

    Reply postServoJob(ServoJob& job, const std::string& body, bool write);
    Reply getServoJob(ServoJob& job);
    // Finds the stored parameter an item addresses: joint name and canonical key; false when
    // the item addresses nothing on this controller.
    bool servoTarget(const std::string& servoNum, const std::string& key, std::string& joint,
                     std::string& canonical) const;

    rapidjson::Value& section(const char* name);
    int axisCount() const;

    rapidjson::Document m_base;
    rapidjson::Document m_state;
    ServoJob m_readJob;
    ServoJob m_writeJob;
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
    std::string m_files;
};

// Serialises a RapidJSON value compactly.
std::string toJson(const rapidjson::Value& value);

}  // namespace ctrlsim
