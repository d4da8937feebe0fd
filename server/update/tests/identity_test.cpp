// SII EEPROM images written by single XML runs of the real PraxaServer and verified by their
// read-back, and the slaves' identities of the XML version route (ten simulated slaves).
#include <gtest/gtest.h>

#include <chrono>

#include "whole_checks.h"

namespace {

using namespace wholecheck;

const char* kTopology = PRAXA_IDENTITY_TOPOLOGY;

std::vector<std::string> texts(const rapidjson::Value& array)
{
    std::vector<std::string> out;
    for (const auto& v : array.GetArray())
        out.push_back(v.GetString());
    return out;
}

ecsim::SlaveConfig slave(int position)
{
    return ecsim::load_description(kTopology).at(size_t(position - 1));
}

// The first nine slaves' product ids and revisions: the first five hexadecimal digits, each
// followed by '.' but the fifth.
TEST(Identities, TextFormsOfTheFirstNineSlaves)
{
    vc::HttpReply r = vc::get("/update/xmlVersion");
    ASSERT_EQ(r.status, 200);
    rapidjson::Document doc = json(r);
    ASSERT_TRUE(doc.IsObject()) << r.body;
    const std::vector<std::string> ids = {"1.a.2.b.", "2.", "1.0.0.0.0", "0.", "a.b.c.d.e",
                                          "2.0.0.1.", "2.0.0.1.", "2.0.0.1.", "2.0.0.1."};
    const std::vector<std::string> revisions = {"1.a.2.b.", "2.", "1.0.0.0.0", "0.", "1.2.3.4.5",
                                                "3.0.0.0.5", "3.0.0.0.5", "3.0.0.0.5", "3.0.0.0.5"};
    EXPECT_EQ(texts(doc["projectId"]), ids);
    EXPECT_EQ(texts(doc["version"]), revisions);
    EXPECT_EQ(vc::serviceLog().find("10 slaves found and configured") != std::string::npos, true);
}

// Each image is written whole and read back; a verification that fails costs a new attempt,
// four at most, and a failed write has its code. 4- and 8-byte EEPROM reads verify alike. A
// word that the EEPROM does not take ends the image at once. An image larger than the slave's
// EEPROM is refused before its first word, also after an image whose size word claimed more
// (2 KiB claiming 16 KiB: it never verifies). (A slave refusing every word write takes the
// master's 200 ms per word: that case is in the in-process test.)
TEST(Identities, ImagesAreWrittenAndVerified)
{
    struct Case {
        std::string name;
        int slave;
        int bytes;    // the image's declared size
        int extra;    // bytes beyond it
        int claimed;  // the size written into its size word instead (0: its own)
        int result, code;
        int writeFails, verifyFails;
    } cases[] = {
        {"8-byte reads", 2, 256, 0, 0, 2, 0, 0, 0},
        {"4-byte reads", 6, 256, 0, 0, 2, 0, 0, 0},
        {"three corrupted writes", 7, 256, 0, 0, 2, 0, 0, 3},
        {"four corrupted writes", 8, 256, 0, 0, -1, 0x7011, 0, 4},
        {"size other than its size word", 3, 256, 64, 0, -1, 0x7011, 0, 4},
        {"larger than the EEPROM", 5, 2048, 64, 0, -1, 0x7010, 0, 0},
        {"a word the EEPROM never takes", 4, 256, 0, 0, -1, 0x7011, 1, 0},
        {"2 KiB claiming 16 KiB", 5, 2048, 0, 16384, -1, 0x7011, 0, 4},
        {"16 KiB after it", 5, 16384, 0, 0, -1, 0x7010, 0, 0},
    };
    uint32_t revision = 0x40001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFolder(kSlaveFolder);
        clearReceived();
        std::string image = siiImage(slave(c.slave), 0x4321, revision++, c.bytes);
        image += std::string(size_t(c.extra), '\x5a');
        if (c.claimed) {
            image[124] = char(c.claimed / 128 - 1);
            image[125] = char((c.claimed / 128 - 1) >> 8);
        }
        const std::string before = eeprom(c.slave);
        stage("Board_XML_v1.bin", image);
        vc::LogCursor cursor;
        Single s = runSingle(singleBody(c.slave, "Board_XML_v1.bin", "xml"));
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.errorCode, c.code);
        EXPECT_EQ(allStatus().xml.at(size_t(c.slave - 1)), c.result);
        EXPECT_EQ(cursor.count("eeprom write fail, i = "), c.writeFails);
        EXPECT_EQ(cursor.count("eeprom read fail, i = "), c.verifyFails);
        if (c.result == 2) {
            EXPECT_TRUE(eeprom(c.slave).substr(0, image.size()) == image);
            EXPECT_TRUE(vc::readFile(std::string(kSlaveFolder) + "readXml") == image) << "the read-back, kept";
        }
        if (c.claimed) {
            EXPECT_TRUE(eeprom(c.slave).substr(0, image.size()) == image) << "written whole each time";
        }
        if (c.code == 0x7010) {
            EXPECT_TRUE(eeprom(c.slave) == before) << "not a word written";
        }
    }
    // The written identities show: product 0x4321 and revisions 0x40001 and 0x40002.
    rapidjson::Document doc = json(vc::get("/update/xmlVersion"));
    ASSERT_TRUE(doc.IsObject());
    EXPECT_EQ(texts(doc["projectId"]).at(1), "4.3.2.1.");
    EXPECT_EQ(texts(doc["version"]).at(1), "4.0.0.0.1");
    EXPECT_EQ(texts(doc["version"]).at(5), "4.0.0.0.2");
}

// The EEPROM of slave 9 from the simulator once the write of `image` is under way (the slave
// takes 20 ms a word), and whether that came.
bool writeUnderWay(const std::string& image)
{
    std::string during;
    const bool came = poll([&] { return !(during = eeprom(9)).empty(); }, 60000ms);
    EXPECT_FALSE(during.substr(0, image.size()) == image) << "the write was over before the stop";
    return came;
}

// What a stopped write of a 1 KiB image leaves in slave 9: the whole image, the rest as built.
void expectWholeImage(const std::string& image)
{
    const std::vector<uint8_t> built = ecsim::build_sii(slave(9));
    const std::string after = eeprom(9);
    EXPECT_TRUE(after.substr(0, image.size()) == image) << "the whole new image, never a mix";
    EXPECT_TRUE(after.substr(image.size()) == std::string(built.begin() + long(image.size()), built.end()));
}

// A stop posted while an image is written: the image is written to its end, never cut; the run
// then stops without a read-back, with the stop's code.
TEST(Identities, StopDuringAnImageWrite)
{
    clearFolder(kSlaveFolder);
    clearReceived();
    const std::string image = siiImage(slave(9), 0x4321, 0x40005, 1024);
    stage("Board_XML_v3.bin", image);
    vc::LogCursor cursor;
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml", singleBody(9, "Board_XML_v3.bin", "xml")).body, result("success"));
    ASSERT_TRUE(writeUnderWay(image)) << "no word of the image was written";
    EXPECT_EQ(vc::post("/update/Halm/singleFwAndXml", R"({"operationType":"stop"})").body, result("success"));
    ASSERT_TRUE(waitRunEnd());
    Single s = singleStatus();
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.errorCode, 0x7014);
    EXPECT_EQ(cursor.count("eeprom write success, i = 0"), 1);
    EXPECT_EQ(cursor.count("read addr 0x0000 eeprom success"), 0) << "no read-back after the stop";
    EXPECT_EQ(cursor.count("eeprom write fail, i = "), 0);
    expectWholeImage(image);
}

// In a whole run the same: the terminal's image (the first of a Halm arm's big cabinet, V1, on
// slave 9) is written whole, its slot fails with the stop's code and no further step begins.
TEST(Identities, StopDuringAnImageWriteOfAWholeRun)
{
    routecheck::restartAs("Halm5");
    clearFolder(kSlaveFolder);
    clearReceived();
    const std::string image = siiImage(slave(9), 0x4321, 0x40006, 1024);
    stage("Halm_TerminalIO_ST_XML_v1.bin", image);
    vc::LogCursor cursor;
    ASSERT_EQ(vc::post("/update/Halm/fwAndXml", wholeBody("big", "V1")).body, result("success"));
    ASSERT_TRUE(writeUnderWay(image)) << "no word of the image was written";
    EXPECT_EQ(vc::post("/update/Halm/fwAndXml", R"({"operationType":"stop"})").body, result("success"));
    ASSERT_TRUE(waitRunEnd());
    All a = allStatus();
    std::vector<int> xml = all(0, 9);
    xml[8] = -1;
    EXPECT_EQ(a.xml, xml);
    EXPECT_EQ(a.fw, all(0, 12));
    EXPECT_EQ(a.errorCode, 0x7014);
    EXPECT_EQ(xmlSteps(cursor.text()), (std::vector<Step>{{"TerminalIO_ST_XML", 9, 9}}));
    EXPECT_EQ(cursor.count("eeprom write success, i = 0"), 1);
    expectWholeImage(image);
}

// While a run owns the EtherCAT master (held at its bring-up) the identities are not read: the
// read waits a few seconds for the run's end, then gives up.
TEST(Identities, RefusedDuringARun)
{
    clearFolder(kSlaveFolder);
    stage("Board_XML_v2.bin", siiImage(slave(2), 0x4321, 0x40009));
    BringUpGate gate;
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml", singleBody(2, "Board_XML_v2.bin", "xml")).body,
              result("success"));
    ASSERT_TRUE(gate.waitReached());
    const auto start = std::chrono::steady_clock::now();
    vc::HttpReply r = vc::get("/update/xmlVersion");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5000ms);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, result("failed to read all xml."));
    gate.open();
    ASSERT_TRUE(waitRunEnd());
    EXPECT_EQ(singleStatus().result, 2);
    EXPECT_EQ(json(vc::get("/update/xmlVersion"))["version"][1].GetString(), std::string("4.0.0.0.9"));
}

}  // namespace
