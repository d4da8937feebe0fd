// Whole one-key runs of the real PraxaServer on a simulated cabinet: the staged images of a
// model, the run, and what the simulator, the status route and the service log show of it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ecsim/ecsim.h"
#include "route_checks.h"
#include "update_checks.h"

namespace wholecheck {

using namespace updatecheck;

// An SII image for the boards of a topology slave: its mailbox, with its own identity.
inline std::string siiImage(const ecsim::SlaveConfig& board, uint32_t product, uint32_t revision, int bytes = 256)
{
    ecsim::SlaveConfig c = board;
    c.product = product;
    c.revision = revision;
    c.eeprom_bytes = bytes;
    std::vector<uint8_t> e = ecsim::build_sii(c);
    return std::string(e.begin(), e.end());
}

// Firmware bytes that tell the files apart.
inline std::string firmware(const std::string& name, size_t size = 1500)
{
    uint32_t seed = 0;
    for (char c : name)
        seed = seed * 31 + static_cast<unsigned char>(c);
    return pattern(size + seed % 300, seed);
}

struct Step {
    std::string key;  // firmware name key or XML keyword
    int slave;
    int slot;
    bool operator==(const Step& o) const { return key == o.key && slave == o.slave && slot == o.slot; }
};
inline std::ostream& operator<<(std::ostream& out, const Step& s)
{
    return out << s.key << "@" << s.slave << "#" << s.slot;
}

struct Arrival {
    int slave, board;
    std::string name;
    bool operator==(const Arrival& o) const { return slave == o.slave && board == o.board && name == o.name; }
};
inline std::ostream& operator<<(std::ostream& out, const Arrival& a)
{
    return out << a.slave << "/" << a.board << "/" << a.name;
}

// The steps the run began, in their order, from the service log.
inline std::vector<Step> firmwareSteps(const std::string& log)
{
    std::vector<Step> out;
    static const std::regex re(R"(ready to update firmware of (\S+),slaveId=(\d+),index=(\d+))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3])});
    return out;
}

inline std::vector<Step> xmlSteps(const std::string& log)
{
    std::vector<Step> out;
    static const std::regex re(R"(update xml of slave (\S+), slaveId=(\d+), index=(\d+))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3])});
    return out;
}

// The files the simulated slaves took completely, in their order.
inline std::vector<Arrival> arrivals()
{
    std::vector<Arrival> out;
    std::istringstream in(vc::readFile(vc::scratch() + "/ecsim/files.log"));
    int slave, board, size, packets;
    std::string name, how;
    while (in >> slave >> board >> name >> size >> how >> packets) {
        if (how == "complete")
            out.push_back({slave, board, name});
    }
    return out;
}

inline std::string eeprom(int slave)
{
    return vc::readFile(vc::scratch() + "/ecsim/slave" + std::to_string(slave) + "/eeprom.bin");
}

// A whole start request; currentVersion holds "0.0.0.1" for every board (never a file's version)
// and "servo7" with the JSON value servo7 (not sent when empty).
inline std::string wholeBody(const std::string& cabType, const std::string& cabVersion,
                             const std::string& controlVersion = "4.5.1.0", const std::string& servo7 = "")
{
    std::string versions;
    for (const char* key :
         {"safeio", "feedback", "unio", "servo1", "servo2", "servo3", "servo4", "servo5", "servo6", "terminal", "control"})
        versions += std::string(versions.empty() ? "" : ",") + "\"" + key + "\":\"0.0.0.1\"";
    if (!servo7.empty())
        versions += R"(,"servo7":)" + servo7;
    return R"({"operationType":"start","cabType":")" + cabType + R"(","cabVersion":")" + cabVersion +
           R"(","updateControlVersion":")" + controlVersion + R"(","currentVersion":{)" + versions + "}}";
}

// Posts a whole start, expects it accepted and waits for the run's end.
inline All runWhole(const std::string& body, vc::Millis timeout = 120000ms)
{
    vc::HttpReply r = vc::post("/update/Halm/fwAndXml", body);
    EXPECT_EQ(r.body, result("success")) << body;
    EXPECT_TRUE(waitRunEnd(timeout));
    return allStatus();
}

inline std::vector<int> all(int value, size_t n)
{
    return std::vector<int>(n, value);
}

// Descending servo positions with their joint's key and slots: J6 (or J7) first.
inline std::vector<Step> servoSteps(const std::string& keyOrKeyword, int first, int last, bool xml, bool numbered)
{
    std::vector<Step> out;
    for (int p = last; p >= first; --p) {
        const int joint = p - first + 1;
        const int slot = xml ? (joint == 7 ? 10 : 2 + joint) : (joint == 7 ? 13 : 5 + joint);
        out.push_back({numbered ? keyOrKeyword + std::to_string(joint) : keyOrKeyword, p, slot});
    }
    return out;
}

template <typename T>
std::vector<T> join(std::initializer_list<std::vector<T>> parts)
{
    std::vector<T> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One model of the factory on the segment in use: what is staged and what must come of it.
struct Model {
    std::string name;
    std::string arm;  // the controller's arm name
    std::string cabType, cabVersion;
    std::vector<std::string> firmwareFiles;
    std::map<std::string, std::string> xmlFiles;  // name -> image
    std::vector<Step> xml, fw;                    // steps in their order
    std::vector<Arrival> files;                   // files the slaves take, in their order
    std::map<int, std::string> eeproms;           // slave -> XML file in its EEPROM afterwards
    std::string servo7;                           // "servo7" of the request as JSON; none when empty
    bool sevenAxis = false;                       // J7 behind J6: 13 and 10 status slots
};

// The slave at a position of a topology of tools/ecsim.
inline ecsim::SlaveConfig topologySlave(const char* topology, int position)
{
    return ecsim::load_description(std::string(ECSIM_TOPOLOGY_DIR) + "/" + topology + ".seg").at(size_t(position - 1));
}

// The same file arriving at each servo position, the last first.
inline std::vector<Arrival> servoArrivals(const std::string& name, int first, int last)
{
    std::vector<Arrival> out;
    for (int p = last; p >= first; --p)
        out.push_back({p, 0, name});
    return out;
}

// The same XML image in each servo's EEPROM.
inline void servoEeproms(Model& m, const std::string& name, int first, int last)
{
    for (int p = first; p <= last; ++p)
        m.eeproms[p] = name;
}

// The Halm arm of the big cabinet, version V1: safety board 1, universal IO 2, J1..J6 on 3..8,
// terminal IO 9.
inline Model bigCabinetHalmV1()
{
    auto board = [](int position) { return topologySlave("big", position); };
    Model m;
    m.name = "VelmoUpdateHalmv1";
    m.arm = "Halm5";
    m.cabType = "big";
    m.cabVersion = "V1";
    m.firmwareFiles = {"Halm_TerminalIO_ST_FOE_v2.0.1.bin", "Halm5_Servo_ST_FOE_v2.0.1.bin",
                       "Halm_SafeIO_ST_FOE_v2.0.1.bin", "Halm_FeedBack_FOE_v2.0.1.bin", "Halm_UniIO_ST_FOE_v2.0.1.bin"};
    m.xmlFiles = {{"Halm_TerminalIO_ST_XML_v1.bin", siiImage(board(9), 0x1004, 0x20001)},
                  {"Halm_Servo_ST_XML_v1.bin", siiImage(board(3), 0x2001, 0x40001)},
                  {"Halm_SafeIO_ST_XML_v1.bin", siiImage(board(1), 0x1001, 0x30001)},
                  {"Halm_UniIO_ST_XML_v1.bin", siiImage(board(2), 0x1002, 0x30001)}};
    m.xml = join<Step>({{{"TerminalIO_ST_XML", 9, 9}},
                        servoSteps("Halm_Servo_ST_XML", 3, 8, true, false),
                        {{"Halm_SafeIO_ST_XML", 1, 2}, {"Halm_UniIO_ST_XML", 2, 1}}});
    m.fw = join<Step>({{{"terminal", 9, 12}},
                       servoSteps("servo", 3, 8, false, true),
                       {{"safeio", 1, 5}, {"feedback", 1, 3}, {"unio", 2, 1}}});
    m.files.push_back({9, 0, "Halm_TerminalIO_ST_FOE_v2.0.1.bin"});
    for (int p = 8; p >= 3; --p)
        m.files.push_back({p, 0, "Halm5_Servo_ST_FOE_v2.0.1.bin"});
    m.files.push_back({1, 0, "Halm_SafeIO_ST_FOE_v2.0.1.bin"});
    m.files.push_back({1, 0, "Halm_FeedBack_FOE_v2.0.1.bin"});
    m.files.push_back({2, 0, "Halm_UniIO_ST_FOE_v2.0.1.bin"});
    m.eeproms = {{9, "Halm_TerminalIO_ST_XML_v1.bin"}, {1, "Halm_SafeIO_ST_XML_v1.bin"}, {2, "Halm_UniIO_ST_XML_v1.bin"}};
    for (int p = 3; p <= 8; ++p)
        m.eeproms[p] = "Halm_Servo_ST_XML_v1.bin";
    return m;
}

inline void stageModel(const Model& m)
{
    clearFolder(kSlaveFolder);
    for (const std::string& f : m.firmwareFiles)
        stage(f, firmware(f));
    for (const auto& x : m.xmlFiles)
        stage(x.first, x.second);
    clearFolder(kControlFolder);
    vc::writeFile(std::string(kControlFolder) + "control-4.5.1.tar", "package");
}

// Runs the model from a fresh service and checks the order of its steps, what each slave got
// and that every slot ends at 2.
inline void expectModelRun(const Model& m)
{
    SCOPED_TRACE(m.name + (m.servo7.empty() ? "" : " servo7 " + m.servo7));
    routecheck::restartAs(m.arm);
    stageModel(m);
    clearReceived();
    vc::LogCursor cursor;
    All a = runWhole(wholeBody(m.cabType, m.cabVersion, "4.5.1.0", m.servo7));
    const size_t fwSlots = m.sevenAxis ? 13 : 12, xmlSlots = m.sevenAxis ? 10 : 9;
    EXPECT_EQ(a.fw, all(2, fwSlots));
    EXPECT_EQ(a.xml, all(2, xmlSlots));
    EXPECT_EQ(a.errorCode, 0);
    const std::string log = cursor.text();
    EXPECT_EQ(xmlSteps(log), m.xml);
    EXPECT_EQ(firmwareSteps(log), m.fw);
    EXPECT_EQ(arrivals(), m.files);
    for (const Arrival& f : m.files) {
        EXPECT_TRUE(received(f.slave, f.name, f.board) == firmware(f.name)) << f;
    }
    // The image fills the start of the slave's EEPROM.
    for (const auto& e : m.eeproms) {
        const std::string& image = m.xmlFiles.at(e.second);
        EXPECT_TRUE(eeprom(e.first).substr(0, image.size()) == image) << "EEPROM of slave " << e.first;
    }
    EXPECT_EQ(cursor.count("return " + m.name), 1);
}

}  // namespace wholecheck
