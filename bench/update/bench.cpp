// Whole one-key run of the big cabinet with the production waits (run inside the virtual
// controller by run.sh): the total time, the part spent in the engine's waits, and the rest,
// which must stay within 1.3 x the EtherCAT traffic the run needs (its FoE data packets and
// EEPROM frames, counted in the run's own frame capture, at the times per packet and per frame
// that bench/ethercat measured). The waits are the fixed ones (the engine's and a second after
// each kill of the PLC runtime) and the state checks the slaves can only end by their time-out:
// after a file the engine checks for INIT before it asks for it, and the simulated slaves stay
// in BOOT until asked. Every slave must hold its images afterwards.
//
//   update_bench FRAME_US PACKET_US
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "ecsim/ecsim.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kTarget = 1.3;
const std::string kSlaveFolder = "/tmp/tUpdate/slave/";

std::string bytes(size_t n, uint32_t seed)
{
    std::string b(n, '\0');
    uint32_t x = seed;
    for (char& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return b;
}

std::string sii(int position, uint32_t revision)
{
    ecsim::SlaveConfig c = ecsim::load_description(std::string(ECSIM_TOPOLOGY_DIR) + "/big.seg").at(size_t(position - 1));
    c.revision = revision;
    c.eeprom_bytes = 2048;
    std::vector<uint8_t> e = ecsim::build_sii(c);
    return std::string(e.begin(), e.end());
}

// Frames in the capture that match a display filter; each is there going out and coming back.
long frames(const std::string& pcap, const std::string& filter)
{
    vc::RunResult r = vc::shell("tshark -r " + pcap + " -Y '" + filter + "' 2>/dev/null | wc -l");
    return std::atol(r.output.c_str()) / 2;
}

// The time the matching frames kept the link busy: the spans of their bursts (a pause of more
// than 50 ms starts a new burst).
double busySeconds(const std::string& pcap, const std::string& filter)
{
    vc::RunResult r = vc::shell("tshark -r " + pcap + " -Y '" + filter + "' -T fields -e frame.time_relative 2>/dev/null");
    double busy = 0, first = -1, last = -1;
    size_t at = 0;
    while (at < r.output.size()) {
        size_t end = r.output.find('\n', at);
        if (end == std::string::npos)
            end = r.output.size();
        const double t = std::atof(r.output.substr(at, end - at).c_str());
        at = end + 1;
        if (first < 0 || t - last > 0.05) {
            if (first >= 0)
                busy += last - first;
            first = t;
        }
        last = t;
    }
    return first >= 0 ? busy + last - first : 0;
}

bool idle()
{
    return vc::get("/tool/status").body == R"({"status":"idle"})" && !vc::fileExists("/tmp/isDoingUpdate");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || !vc::inside()) {
        std::fprintf(stderr, "usage (inside the virtual controller): update_bench FRAME_US PACKET_US\n");
        return 2;
    }
    const double frameUs = std::atof(argv[1]), packetUs = std::atof(argv[2]);

    // Firmware of 256 KiB to 1 MiB; one servo image for all six drives.
    struct File {
        std::string name;
        size_t size;
        std::vector<int> slaves;
    } firmware[] = {
        {"Halm_TerminalIO_ST_FOE_v2.0.1.bin", 256 << 10, {9}},
        {"Halm5_Servo_ST_FOE_v2.0.1.bin", 1 << 20, {8, 7, 6, 5, 4, 3}},
        {"Halm_SafeIO_ST_FOE_v2.0.1.bin", 512 << 10, {1}},
        {"Halm_FeedBack_FOE_v2.0.1.bin", 384 << 10, {1}},
        {"Halm_UniIO_ST_FOE_v2.0.1.bin", 768 << 10, {2}},
    };
    struct Image {
        std::string name;
        std::string sii;
        std::vector<int> slaves;
    } images[] = {
        {"Halm_TerminalIO_ST_XML_v1.bin", sii(9, 0x20001), {9}},
        {"Halm_Servo_ST_XML_v1.bin", sii(3, 0x40001), {3, 4, 5, 6, 7, 8}},
        {"Halm_SafeIO_ST_XML_v1.bin", sii(1, 0x30001), {1}},
        {"Halm_UniIO_ST_XML_v1.bin", sii(2, 0x30001), {2}},
    };
    uint32_t seed = 1;
    for (const File& f : firmware)
        vc::writeFile(kSlaveFolder + f.name, bytes(f.size, seed++));
    for (const Image& i : images)
        vc::writeFile(kSlaveFolder + i.name, i.sii);
    // The host's disk is no part of the controller's work: its flush is left out.
    vc::Stub sync("sync");
    sync.answer(0);

    vc::LogCursor cursor;
    const std::string body =
        R"({"operationType":"start","cabType":"big","cabVersion":"V1","updateControlVersion":"","currentVersion":{)"
        R"("safeio":"0","feedback":"0","unio":"0","servo1":"0","servo2":"0","servo3":"0","servo4":"0","servo5":"0",)"
        R"("servo6":"0","terminal":"0","control":"0"}})";
    const auto start = Clock::now();
    if (vc::post("/update/Halm/fwAndXml", body).body != R"({"result":"success"})") {
        std::printf("the run was not accepted\n");
        return 1;
    }
    while (!idle() && Clock::now() - start < 30min)
        std::this_thread::sleep_for(200ms);
    const double totalS = std::chrono::duration<double>(Clock::now() - start).count();

    // The outcome: every slot finished, every slave holding its images.
    rapidjson::Document status;
    status.Parse(vc::get("/update/Halm/status").body.c_str());
    bool ok = status.IsObject();
    for (const char* key : {"fwUpdateResult", "xmlUpdateResult"}) {
        for (const auto& v : status[key].GetArray())
            ok = ok && v.GetInt() == 2;
    }
    const std::string received = vc::scratch() + "/ecsim/";
    seed = 1;
    for (const File& f : firmware) {
        const std::string expected = bytes(f.size, seed++);
        for (int s : f.slaves)
            ok = ok && vc::readFile(received + "slave" + std::to_string(s) + "/" + f.name) == expected;
    }
    for (const Image& i : images) {
        for (int s : i.slaves)
            ok = ok && vc::readFile(received + "slave" + std::to_string(s) + "/eeprom.bin").substr(0, i.sii.size()) == i.sii;
    }
    if (!ok) {
        std::printf("wrong result: %s\n", vc::get("/update/Halm/status").body.c_str());
        return 1;
    }

    // Fixed waits: the engine's own, and a second after each round of kills of the PLC runtime.
    const std::string log = cursor.text();
    std::smatch m;
    double fixedS = 0;
    if (std::regex_search(log, m, std::regex(R"(fixed waits of the run: (\d+) ms)")))
        fixedS = std::stod(m[1]) / 1000;
    fixedS += cursor.count("sent kill -9 to codesyscontrol ");
    // An INIT check after a file that ran its 2 s out: the master's next check line says so.
    int expiredChecks = 0;
    bool afterFile = false;
    for (const std::string& line : cursor.lines()) {
        if (line.find("after write file, changing slave") != std::string::npos) {
            afterFile = true;
        } else if (afterFile && line.find("reqstate=1,isTimeout=") != std::string::npos) {
            expiredChecks += line.find("isTimeout=1") != std::string::npos;
            afterFile = false;
        }
    }
    const double checksS = expiredChecks * 2.0;
    std::string pcap = vc::shell("ls -t /PraxaServer/result_*.pcap | head -1").output;
    pcap.erase(pcap.find_last_not_of("\n") + 1);
    const long packets = frames(pcap, "ecat_mailbox.foe_opmode == 3");
    const long eepromFrames = frames(pcap, "ecat.ado >= 0x500 && ecat.ado <= 0x50f");
    const double trafficS = (double(packets) * packetUs + double(eepromFrames) * frameUs) / 1e6;
    const double restS = totalS - fixedS - checksS;
    std::printf("whole run of the big cabinet:        %.1f s\n", totalS);
    std::printf("  in the fixed waits:                %.1f s\n", fixedS);
    std::printf("  in %2d INIT checks after a file:    %.1f s (their time-out)\n", expiredChecks, checksS);
    std::printf("  the rest:                          %.1f s\n", restS);
    std::printf("FoE data packets %ld x %.1f us + EEPROM frames %ld x %.1f us = %.1f s of traffic\n", packets, packetUs,
                eepromFrames, frameUs, trafficS);
    const double seenS = busySeconds(pcap, "ecat_mailbox.foe_opmode == 3") +
                         busySeconds(pcap, "ecat.ado >= 0x500 && ecat.ado <= 0x50f");
    std::printf("(the same traffic took %.1f s in this run's capture)\n", seenS);
    std::printf("rest / traffic: %.2f (target <= %.1f)\n", restS / trafficS, kTarget);
    const bool met = restS <= kTarget * trafficS;
    std::printf("%s\n", met ? "target met" : "target NOT met");
    return met ? 0 : 3;
}
