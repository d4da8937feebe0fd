/*
 * Models robots and writes the files an update server and a controller would hold for them. A
 * builder such as tarn162() takes a release number and returns a Robot: the versions it runs
 * before an upgrade, its slaves, and the Package that brings newer ones. Package::entries() lays a
 * package out as archive entries, which writeServer() zips and writePackage() unpacks into a
 * folder, while controllerFiles() and controllerProfile() describe the robot's own side. The
 * parameter table kParams feeds both sides, so drives, packages and templates speak of the same
 * parameters. Contents are computed from names and versions, which keeps them the same from run to
 * run.
 */
#include "material.h"

#include "ecsim/ecsim.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace material {

namespace {

std::string topologyPath(const std::string &topology)
{
    if (topology.find('/') != std::string::npos)
        return topology;
    return std::string(ECSIM_TOPOLOGY_DIR "/") + topology + ".seg";
}

// An SII image for the slave at that position of the segment, with a revision of its own.
std::string siiImage(const std::string &topology, int position, uint32_t revision)
{
    // Positions count from 1, the list from 0. at() throws when the segment has no slave at that
    // position.
    ecsim::SlaveConfig c = ecsim::load_description(topologyPath(topology)).at(size_t(position - 1));
    c.revision = revision;
    c.eeprom_bytes = 256;
    const std::vector<uint8_t> e = ecsim::build_sii(c);
    return std::string(e.begin(), e.end());
}

// A firmware image: its name on the first line, then bytes of its own (the same at every build).
std::string firmware(const std::string &name, size_t size = 8192)
{
    std::string out = name + "\n";
    // An FNV-1a hash of the name seeds a 32-bit xorshift generator, so the bytes depend on the
    // name and on nothing else. A new version in a file name thus gives new contents as well.
    uint32_t x = 2166136261u;
    for (unsigned char c : name)
        x = (x ^ c) * 16777619u;
    // The name line counts towards the size: the whole image has 8192 bytes by default, not 8192
    // after the name.
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.push_back(char(x & 0xff));
    }
    return out;
}

// Both ends are included: range(3, 8) gives six positions. It is empty when last is below first,
// which addImages() does not accept.
std::vector<int> range(int first, int last)
{
    std::vector<int> out;
    for (int p = first; p <= last; ++p)
        out.push_back(p);
    return out;
}

// The servo parameter series folder of the controller type (the built-in rule of the desk).
std::string seriesOf(const std::string &type)
{
    // A case-sensitive search for a part of the text. The small "a" in "Halm" therefore does not
    // count as the "A" tested below.
    const auto has = [&](const char *s) { return type.find(s) != std::string::npos; };
    if (has("Halm")) {
        // The tests run from special to general. "Halm12A" ends here as HalmA, "Halm5" passes all
        // of them and falls through to Halm, and a type with V2 skips the plain V case.
        if (has("A") && !has("A-IS"))
            return "HalmA";
        if (has("A") && has("A-IS"))
            return "HalmAIS";
        if (has("V") && !has("V2"))
            return "HalmV";
        return has("V2") ? "HalmV2" : "Halm";
    }
    // "Orvik Jet6" gives Jet6. An unknown type gives an empty text, and addServoTables() then
    // leaves out the series folder.
    return has("Sela") ? "Sela" : has("Jet6") ? "Jet6" : "";
}

// The joint table file name of the controller type (the built-in rule of the desk).
std::string jointTableOf(const std::string &type)
{
    const auto has = [&](const char *s) { return type.find(s) != std::string::npos; };
    // Coarser than seriesOf(): "Halm12A", "Halm5" and the V2 types share Halm_prefix.csv. An empty
    // result means no joint table, and servoTemplates() skips it.
    if (has("Halm"))
        return has("V") && !has("V2") ? "HalmV_prefix.csv" : has("A-IS") ? "HalmA-IS_prefix.csv" : "Halm_prefix.csv";
    return has("Sela") ? "Sela_prefix.csv" : has("Jet6") ? "Jet6_prefix.csv" : "";
}

// The servo parameters the material knows: index text, name, value in the drives before an
// upgrade, value of the packages, dot-divided bits. The key parameters are the update
// script's groups 0x01 {0, 1} and 0x0A {4}.
struct Param {
    const char *index, *name;
    double drive, package;
    int bits;
};
// The first two rows are equal before and after an upgrade; the torque limit goes from 40 to 45
// and the speed gain from 12 to 13.5, so an upgrade has something to change.
const Param kParams[] = {
    {"H01.00", "电机编号", 1, 1, 0},
    {"H01.01", "额定电流", 3, 3, 0},
    {"H01.04", "转矩上限", 40, 45, 0},
    {"H0A.04", "速度增益", 12.0, 13.5, 1},
};

// The drives' key of a parameter: "addr", 0x2000 + group, index + 1 (H0A.04 is addr200a05).
std::string keyOf(const char *index)
{
    // The group is read as hexadecimal, the item as decimal, and the key prints the item in
    // decimal again: H0A.10 would become addr200a11.
    unsigned group = 0, item = 0;
    std::sscanf(index, "H%x.%u", &group, &item);
    char key[16];
    std::snprintf(key, sizeof key, "addr%04x%02u", 0x2000 + group, item + 1);
    return key;
}

// The mapping index text of the tables: 0x2000 + group * 0x100 + index + 1.
std::string mapIndexOf(const char *index)
{
    // H0A.04 gives 0x2000 + 0xa00 + 5 = 0x2a05, and H01.00 gives 0x2101. Unlike in keyOf(), the
    // item ends up as hexadecimal digits here.
    unsigned group = 0, item = 0;
    std::sscanf(index, "H%x.%u", &group, &item);
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", 0x2000 + group * 0x100 + item + 1);
    return text;
}

std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// J1.csv .. Jn.csv of a package for the servo firmware version.
void addServoTables(Package &p, const std::string &type, const std::string &servo, int axes)
{
    const std::string series = seriesOf(type);
    const std::string folder = (series.empty() ? std::string() : series + "/") + "servo_" + servo + "/";
    for (int j = 1; j <= axes; ++j) {
        std::string csv = "Version = 100121,,,,\nParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly\n";
        // Tables carry the display value, such as 13.5 for H0A.04; the raw form with the decimal
        // multiplied away appears just in controllerProfile(). All joints get the same rows.
        for (const Param &param : kParams)
            csv += std::string(param.index) + "," + mapIndexOf(param.index) + "," + param.name + "," + number(param.package)
                   + ",FALSE\n";
        p.servoCsv.push_back({folder + "J" + std::to_string(j) + ".csv", csv});
    }
}

// The servo template table of one servo firmware version (the desk's 13-field table). Every
// parameter is a 16-bit register; its limits are in the table's units (0..6553.5 with one
// decimal).
std::string templateTable()
{
    std::string t = "Version = 100121,,,,,,,,,,,,\n"
                    "勾选,参数组,安全等级,参数索引,参数值,最小值,最大值,单位,默认值,参数名称,映射索引,小数位,只读\n";
    for (const Param &param : kParams) {
        const std::string index = param.index;
        // The largest 16-bit value moved by the number of decimals: one decimal gives 6553.5, none
        // leaves 65535.
        double maximum = 65535;
        for (int b = 0; b < param.bits; ++b)
            maximum /= 10;
        // Each row must have the 13 fields of the header. The package value stands in twice, as
        // the value and as the default; H0A.04 starts with TRUE,P0A,1,H0A.04,13.5,0,6553.5.
        t += std::string("TRUE,P") + index.substr(1, 2) + ",1," + index + "," + number(param.package) + ",0,"
             + number(maximum) + ",-," + number(param.package) + "," + param.name + "," + mapIndexOf(param.index) + ","
             + std::to_string(param.bits) + ",FALSE\n";
    }
    return t;
}

// Each pair holds the Chinese text and then the English one, and both lists are numbered in step.
// The package name goes into the headings, so it has to be set before this call.
void notes(Package &p, const std::vector<std::pair<std::string, std::string>> &parts)
{
    p.notesZh = "版本 " + p.name + " 更新内容：\n";
    p.notesEn = "What is new in " + p.name + ":\n";
    int n = 1;
    for (const auto &part : parts) {
        p.notesZh += std::to_string(n) + ". " + part.first + "\n";
        p.notesEn += std::to_string(n) + ". " + part.second + "\n";
        ++n;
    }
}

// Firmware files (named, made here) and SII images for the slaves listed.
void addFirmware(Robot &r, const std::vector<std::string> &names)
{
    for (const std::string &n : names)
        r.package.files.push_back({n, firmware(n)});
}

// Makes one image file for each name and assigns it to all slaves in its list. The first slave of
// the list supplies the description, so a list must not be empty and its slaves should be of one
// kind. The topology has to be set before.
void addImages(Robot &r, uint32_t revision, const std::vector<std::pair<std::string, std::vector<int>>> &images)
{
    for (const auto &image : images) {
        // The revision goes up with each image, so the order of the list decides the numbers: in
        // release 1 the first image gets 0x70001 and the second 0x70002. In the next release each
        // is one higher.
        r.package.files.push_back({image.first, siiImage(r.topology, image.second.front(), revision++)});
        for (int slave : image.second)
            r.eeproms[slave] = image.first;
    }
}

// Appends one pair for each slave from first to last, all with the same file. The builders assign
// r.fw as a whole first and call this afterwards, since a later assignment would drop these pairs.
void addServos(Robot &r, const std::string &file, int first, int last)
{
    for (int p = first; p <= last; ++p)
        r.fw.push_back({p, file});
}

// The control software of a version as its archive holds it (installed below /velmo/control/).
std::vector<Entry> controlSoftware(const std::string &version)
{
    // Used for the package archive, the installed files of controllerFiles() and the list of
    // fileList(). Adding a file here keeps the three in agreement.
    return {{"control/version", version + "\n"}, {"control/bin/robotcontrol", firmware("robotcontrol " + version, 4096), true}};
}

// Control software: an archive with its version and the files the update script needs.
Entry controlArchive(const std::string &name, const std::string &version) { return {name, tarGz(controlSoftware(version))}; }

// The control version a controller reports, without the "V" of a package's version.
std::string reported(std::string control)
{
    if (!control.empty() && (control[0] == 'V' || control[0] == 'v'))
        control.erase(0, 1);
    return control;
}

std::string hex(const unsigned char *d, unsigned n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += digits[d[i] >> 4];
        out += digits[d[i] & 15];
    }
    return out;
}

// The digest as 32 lower-case hexadecimal digits, the form updateconfig.json carries.
std::string md5(const std::string &bytes)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
    return hex(d, n);
}

// The folders above path.
void makeParents(const std::string &path)
{
    // Starts at position 1, so the root slash of an absolute path is not taken for a folder. What
    // follows the last slash is not created, which is why callers that want the folder itself end
    // the path with one. Results are ignored: a folder that exists already is the usual case, and
    // other trouble shows when the file is opened.
    for (size_t cut = path.find('/', 1); cut != std::string::npos; cut = path.find('/', cut + 1))
        mkdir(path.substr(0, cut).c_str(), 0755);
}

} // namespace

// Replaces the file, making its folders first. It returns false when the data or the permissions
// could not be set.
bool writeFile(const std::string &path, const std::string &bytes, bool executable)
{
    makeParents(path);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the test below also catches a write that fails at the very
    // end, as on a full disk.
    f.close();
    if (!f)
        return false;
    // Set explicitly, because the umask shapes the mode of a new file and an existing one keeps
    // its old mode.
    return chmod(path.c_str(), executable ? 0755 : 0644) == 0;
}

// Reads the whole file as bytes; when it cannot be opened, the result is false and *bytes stays as
// it was.
bool readFile(const std::string &path, std::string *bytes)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    // For an empty file this puts s into a failed state, yet its text is still the empty string,
    // so an empty file reads as success.
    s << f.rdbuf();
    *bytes = s.str();
    return true;
}

namespace {

// The files below a folder, relative to it, with their permissions.
bool collect(const std::string &root, const std::string &rel, std::vector<Entry> *out);

} // namespace

// Keeps the order of versions, one KEY=VALUE line each, for example servoV4=4.1.3.4.
std::string Package::ini() const
{
    std::string out = "[version]\n";
    for (const auto &v : versions)
        out += v.first + "=" + v.second + "\n";
    return out;
}

// The first match wins. An empty text means that the package does not name the key, and callers
// such as upgradedVersions() and servoTemplates() skip it on that sign.
std::string Package::version(const std::string &key) const
{
    for (const auto &v : versions)
        if (v.first == key)
            return v.second;
    return std::string();
}

// The pointer leads into files and is void once that list grows. It is null for an unknown name;
// main reads through it for the names in fw and eeproms, so each of those has to be in files.
const Entry *Package::file(const std::string &name) const
{
    for (const Entry &e : files)
        if (e.path == name)
            return &e;
    return nullptr;
}

std::vector<Entry> Package::entries() const
{
    std::vector<Entry> out = {{name + "upgrade.ini", ini()},
                              {name + "detailChinese.txt", notesZh},
                              {name + "detailEnglish.txt", notesEn},
                              {"files/", {}},
                              {"servoCSV/", {}}};
    for (const Entry &e : files)
        out.push_back({"files/" + e.path, e.bytes, e.executable});
    for (const Entry &e : servoCsv)
        out.push_back({"servoCSV/" + e.path, e.bytes, e.executable});
    // The control software sits in a folder of its own, below src. Without a controlEntry the
    // package has no such part and controlFiles are not looked at.
    if (!controlEntry.empty()) {
        out.push_back({controlEntry + "/src/", {}});
        for (const Entry &e : controlFiles)
            out.push_back({controlEntry + "/src/" + e.path, e.bytes, e.executable});
    }
    return out;
}

// Describes the robot before an upgrade as JSON. Texts are inserted as they are, without escaping,
// so they must not contain quotes or backslashes.
std::string Robot::controllerProfile() const
{
    std::ostringstream s;
    s << "{\n  \"axis\": " << axes << ",\n"
      << "  \"cabinetType\": {\"name\": \"" << cabinet << "\", \"power\": \"1000\"},\n"
      << "  \"controllerType\": {\"name\": \"" << type << "\", \"controllerTypeExt\": \"\", \"version\": 3},\n"
      << "  \"versions\": {\"control\": \"" << control << "\", \"terminal\": \"" << terminal
      << "\", \"safeio\": \"" << safeio << "\", \"feedback\": \"" << feedback << "\", \"unio\": \"" << unio
      << "\", \"boost\": \"\"";
    // Seven servo keys are written whatever the robot has; on a six-axis robot servo7 is an empty
    // text.
    for (int j = 1; j <= 7; ++j)
        s << ", \"servo" << j << "\": \"" << (j <= axes ? servo : std::string()) << "\"";
    s << "},\n  \"exchange\": {\"prjState\": \"stopped\", \"controlMode\": \"disable\", \"alarms\": [[0, 0]]},\n"
      << "  \"servo\": {\"params\": {";
    for (int j = 1; j <= 7; ++j) {
        s << (j > 1 ? ", " : "") << "\"J" << j << "\": {";
        bool first = true;
        for (const Param &p : kParams) {
            // The drives hold the raw value: the display value times ten per dot-divided bit.
            double raw = p.drive;
            // H0A.04 with 12 and one decimal becomes 120 under addr200a05.
            for (int b = 0; b < p.bits; ++b)
                raw *= 10;
            s << (first ? "" : ", ") << "\"" << keyOf(p.index) << "\": " << number(raw);
            first = false;
        }
        s << "}";
    }
    s << "}}\n}\n";
    return s.str();
}

// Each pair in reports holds the name the control service uses and the package key that brings its
// version. Lines come out in the order of reports, and a key the package does not name gives no
// line.
std::string Robot::upgradedVersions() const
{
    std::string out;
    for (const auto &r : reports) {
        std::string v = package.version(r.second);
        if (r.first == "control" && !v.empty() && (v[0] == 'V' || v[0] == 'v'))
            v.erase(0, 1);
        if (v.empty())
            continue;
        if (r.first != "servo") {
            out += r.first + " " + v + "\n";
            continue;
        }
        // One package version stands for all joints, so it is repeated as servo1 up to the number
        // of axes.
        for (int j = 1; j <= axes; ++j)
            out += "servo" + std::to_string(j) + " " + v + "\n";
    }
    return out;
}

// The parts of a robot common to the models.
Robot robot(const char *what, const char *cabinet, const char *type, const char *arm, const std::string &topology, int axes)
{
    Robot r;
    r.what = what;
    r.cabinet = cabinet;
    r.type = type;
    r.arm = arm;
    r.topology = topology;
    r.axes = axes;
    return r;
}

// The staged files: the firmware files the slaves take, then the SII images.
void stageTaken(Robot &r)
{
    // A file that several slaves take is staged once, at its first use. This has to run after fw
    // and eeproms are complete; package files that no slave takes are left out.
    for (const auto &f : r.fw)
        if (std::find(r.staged.begin(), r.staged.end(), f.second) == r.staged.end())
            r.staged.push_back(f.second);
    std::set<std::string> images;
    for (const auto &e : r.eeproms)
        if (images.insert(e.second).second)
            r.staged.push_back(e.second);
}

// Tarn262: Halm V2 on the big cabinet (safety board 1, universal IO 2, joints 3.., terminal after them).
Robot tarn262(const std::string &topology, int axes, int release)
{
    const std::string n = std::to_string(release);
    const std::string version = "4.5.1." + std::to_string(release - 1);
    const std::string servo = "6." + std::to_string(release + 1) + ".0.0";
    const std::string fw = "v6." + std::to_string(release + 1);
    // Joints begin at slave 3: six axes end at 8 with the terminal at 9, seven end at 9 with the
    // terminal at 10.
    const int last = 2 + axes;
    const int terminal = last + 1;
    Robot r = robot("Tarn262", "Tarn262", "Halm12A", "Halm5", topology, axes);
    r.control = "4.5.0.0";
    r.servo = "6.1.0.0";
    r.terminal = "6.1.0.0";
    Package &p = r.package;
    p.family = "4.5";
    p.name = "HalmA" + version;
    const std::string board = "2." + n + ".0.0";
    p.versions = {{"mainControl", "V" + version}, {"RXServo", servo}, {"RXTerminal", servo}, {"safeIO", board},
                  {"uniIO", board}, {"feedback", board}};
    // Left the control service's name, right the key in versions above. A key missing there would
    // silently drop the line from upgradedVersions().
    r.reports = {{"control", "mainControl"}, {"servo", "RXServo"}, {"terminal", "RXTerminal"},
                 {"safeio", "safeIO"},       {"unio", "uniIO"},     {"feedback", "feedback"}};
    const std::string servoFile = "Halm_Servo_RX_FOE_" + fw + ".bin", terminalFile = "Halm_TerminalIO_RX_FOE_" + fw + ".efw",
                      scbA = "HalmV2_SCBA_ST_FOE_v2." + n + ".bin", scbB = "HalmV2_SCBB_ST_FOE_v2." + n + ".bin",
                      feedback = "Halm_FeedBack_FOE_v2." + n + ".bin", unio = "HalmV2_UniIO_RX_FOE_v2." + n + ".bin";
    // The last two are not for this controller.
    addFirmware(r, {terminalFile, servoFile, scbA, scbB, feedback, unio, "Halm5_Servo_ST_FOE_v4." + n + ".bin",
                    "Halm20_TerminalIO_RX_FOE_" + fw + ".efw"});
    p.controlEntry = "Halm_x86_64_update_" + version;
    p.controlFiles = {controlArchive("update.tar.gz", version)};
    // A slave may appear several times: slave 1 takes three files here. Its SII image, in
    // contrast, is a single one, as eeproms holds one name for each slave.
    r.fw = {{terminal, terminalFile}, {1, scbA}, {1, scbB}, {1, feedback}, {2, unio}};
    addServos(r, servoFile, 3, last);
    addImages(r, 0x70000 + uint32_t(release),
              {{"Halm_TerminalIO_RX_XML_v" + n + ".bin", {terminal}}, {"Halm_Servo_RX_XML_V2_v" + n + ".bin", range(3, last)},
               {"HalmV2_SCB_ST_XML_v" + n + ".bin", {1}}, {"HalmV2_UniIO_RX_XML_v" + n + ".bin", {2}}});
    stageTaken(r);
    addServoTables(p, r.type, servo, axes);
    notes(p, {{"伺服与末端 IO 固件 " + servo, "Servo and terminal IO firmware " + servo},
              {"安全板、能量回馈与通用 IO 固件 2." + n, "Safety board, feedback and universal IO firmware 2." + n},
              {"主控 " + version, "Main control " + version}});
    return r;
}

// Tarn162: Halm V1 on the big cabinet, control software V3 with its kernel.
Robot tarn162(int release)
{
    const std::string n = std::to_string(release);
    const std::string version = "3.5.8." + n;
    const std::string servo = "4.1.3." + std::to_string(release + 3);
    const std::string board = "2.0." + n;
    Robot r = robot("Tarn162", "Tarn162", "Halm5", "Halm5", "big", 6);
    r.control = "3.5.6.0";
    r.servo = "4.1.3.3";
    r.terminal = "2.0.0.0";
    Package &p = r.package;
    p.family = "3.5";
    p.name = "Halm" + version;
    // File names carry the three-part board version, while the package reports it with a fourth
    // part: 2.0.1 and 2.0.1.0.
    p.versions = {{"mainControl", "V" + version}, {"servoV4", servo}, {"terminalIO", board + ".0"}, {"safeIO", board + ".0"},
                  {"uniIO", board + ".0"}, {"feedback", board + ".0"}};
    r.reports = {{"control", "mainControl"}, {"servo", "servoV4"}, {"terminal", "terminalIO"},
                 {"safeio", "safeIO"},       {"unio", "uniIO"},     {"feedback", "feedback"}};
    const std::string servoFile = "Halm5_Servo_ST_FOE_V4_v" + servo + ".bin", terminalFile = "Halm_TerminalIO_ST_FOE_v" + board + ".bin",
                      safeio = "Halm_SafeIO_ST_FOE_v" + board + ".bin", feedback = "Halm_FeedBack_FOE_v" + board + ".bin",
                      unio = "Halm_UniIO_ST_FOE_v" + board + ".bin";
    // The last one is not for a V4 servo.
    addFirmware(r, {terminalFile, servoFile, safeio, feedback, unio, "Halm5_Servo_ST_FOE_V3_v3.3.1." + std::to_string(release + 1) + ".bin"});
    p.controlEntry = "Halm_update_" + version;
    p.controlFiles = {controlArchive("bin.tar.gz", version),
                      {"afterUpdate.sh", "#!/bin/sh\n# Runs once the control software is in place.\nexit 0\n", true}};
    r.fw = {{9, terminalFile}, {1, safeio}, {1, feedback}, {2, unio}};
    // Slaves 3 to 8 are the six joints, between the boards at 1 and 2 and the terminal at 9.
    addServos(r, servoFile, 3, 8);
    addImages(r, 0x70000 + uint32_t(release),
              {{"Halm_TerminalIO_ST_XML_v" + n + ".bin", {9}}, {"Halm_Servo_ST_XML_3.0.0_v" + n + ".bin", range(3, 8)},
               {"Halm_SafeIO_ST_XML_v" + n + ".bin", {1}}, {"Halm_UniIO_ST_XML_v" + n + ".bin", {2}}});
    stageTaken(r);
    addServoTables(p, r.type, servo, 6);
    notes(p, {{"伺服固件 " + servo + "：修复编码器报警", "Servo firmware " + servo + ": fixes the encoder alarm"},
              {"安全 IO、通用 IO、能量回馈与末端 IO 固件 " + board, "Safety IO, universal IO, feedback and terminal IO firmware " + board},
              {"主控 " + version + "，含内核更新", "Main control " + version + " with its kernel update"}});
    return r;
}

// TarnBOX: Halm V1 on the small cabinet (cabinet IO board 1, joints 2..7, terminal 8).
Robot tarnBox(int release)
{
    // Family and package name follow the same scheme as in tarn162(), such as Halm3.5.8.2.
    // writeServer() tells packages apart by these two, so robots of both kinds in one call would
    // share the first one's package.
    const std::string n = std::to_string(release);
    const std::string version = "3.5.8." + n;
    const std::string servo = "4.1.3." + std::to_string(release + 3);
    Robot r = robot("TarnBOX", "TarnBOX", "Halm5", "Halm5", "small", 6);
    r.control = "3.5.6.0";
    r.servo = "4.1.3.3";
    r.terminal = "6.0.0.0";
    r.unio = "3.0.0.0";
    Package &p = r.package;
    p.family = "3.5";
    p.name = "Halm" + version;
    // A Halm controller on this cabinet reads its servo and terminal versions from the RX keys.
    p.versions = {{"mainControl", "V" + version}, {"servoV4", servo}, {"RXServo", servo}, {"RXTerminal", "6." + n + ".0.0"},
                  {"TarnBOX", "3." + n + ".0.0"}};
    // The servo version stands in the package under two keys with the same value, and the report
    // takes it from servoV4.
    r.reports = {{"control", "mainControl"}, {"servo", "servoV4"}, {"terminal", "RXTerminal"}, {"unio", "TarnBOX"}};
    const std::string servoFile = "Halm5_Servo_ST_FOE_V4_v" + servo + ".bin", terminalFile = "SVX_TerminalIO_RX_FOE_v6." + n + ".efw",
                      io = "TarnBOX_IO_FOE_v3." + n + ".bin";
    // The last one is not a firmware file of this cabinet.
    addFirmware(r, {terminalFile, servoFile, io, "Halm_Servo_ST_XML_v" + n + ".bin"});
    p.controlEntry = "Halm_update_" + version;
    p.controlFiles = {controlArchive("bin.tar.gz", version),
                      {"afterUpdate.sh", "#!/bin/sh\n# Runs once the control software is in place.\nexit 0\n", true}};
    // The cabinet's single IO board is slave 1, so the joints start at 2 and no safeio or feedback
    // line is reported.
    r.fw = {{8, terminalFile}, {1, io}};
    addServos(r, servoFile, 2, 7);
    addImages(r, 0x70000 + uint32_t(release),
              {{"SVX_TerminalIO_ST_XML_v" + n + ".bin", {8}}, {"SVX_Halm_Servo_ST_XML_V2_v" + n + ".bin", range(2, 7)},
               {"TarnBOX_IO_XML_v" + n + ".bin", {1}}});
    stageTaken(r);
    addServoTables(p, r.type, servo, 6);
    notes(p, {{"伺服固件 " + servo, "Servo firmware " + servo}, {"控制柜 IO 固件 3." + n, "Cabinet IO firmware 3." + n},
              {"主控 " + version, "Main control " + version}});
    return r;
}

// Orvik Jet6: the Tesk6 arm on the small cabinet.
Robot orvikJet6(int release)
{
    const std::string n = std::to_string(release);
    const std::string version = "4.5.1." + std::to_string(release - 1);
    const std::string servo = "2." + std::to_string(release + 1) + ".0.0";
    Robot r = robot("Orvik Jet6", "Orvik Jet6", "Orvik Jet6", "Tesk6", "small", 6);
    r.control = "4.5.0.0";
    r.servo = "2.1.0.0";
    r.terminal = "1.0.0.0";
    r.unio = "1.0.0.0";
    Package &p = r.package;
    p.family = "4.5";
    p.name = "JetD6" + version;
    const std::string board = "1." + std::to_string(release + 3) + ".0.0";
    p.versions = {{"mainControl", "V" + version}, {"JetD6ServoV2", servo}, {"JetD6Terminal", board}, {"uniIO", board}};
    r.reports = {{"control", "mainControl"}, {"servo", "JetD6ServoV2"}, {"terminal", "JetD6Terminal"}, {"unio", "uniIO"}};
    const std::string servoFile = "Tesk6_Servo_RX_FOE_V2_v2." + std::to_string(release + 1) + ".efw",
                      terminalFile = "Tesk6_TerminalIO_RX_FOE_v1." + std::to_string(release + 3) + ".efw",
                      unio = "Tesk6_UniIO_RX_FOE_v1." + std::to_string(release + 3) + ".efw";
    // The last one is for the other servo generation.
    addFirmware(r, {terminalFile, servoFile, unio, "Tesk6_Servo_RX_FOE_V3_v3." + n + ".efw"});
    p.controlEntry = "Halm_x86_64_update_" + version;
    // Both archives have the same contents; they differ in name alone.
    p.controlFiles = {controlArchive("update.tar.gz", version), controlArchive("python_env.tar.gz", version)};
    r.fw = {{8, terminalFile}, {1, unio}};
    addServos(r, servoFile, 2, 7);
    addImages(r, 0x70000 + uint32_t(release),
              {{"Tesk6_TerminalIO_RX_XML_v" + n + ".bin", {8}}, {"Tesk6_Servo_RX_XML_V2_v" + n + ".bin", range(2, 7)},
               {"Tesk6_UniIO_RX_XML_v" + n + ".bin", {1}}});
    // An image for the other servo generation: never staged for a servo 2.
    p.files.push_back({"Tesk6_Servo_RX_XML_V3_v" + n + ".bin", "not for a servo 2"});
    stageTaken(r);
    addServoTables(p, r.type, servo, 6);
    notes(p, {{"伺服固件 " + servo, "Servo firmware " + servo}, {"主控 " + version, "Main control " + version}});
    return r;
}

std::string controlFamily(const std::string &control)
{
    size_t at = std::string::npos;
    for (int dots = 0; dots < 3; ++dots) {
        at = control.find('.', at + 1);  // from 0 first
        if (at == std::string::npos)
            return control;
    }
    return control.substr(0, at);
}

namespace {

// The arm's configuration as it leaves the factory: its properties (default.json) and its safety
// limits (safeLimit.json).
std::string armProperties(const Robot &r)
{
    // Shared by controllerFiles() and factoryDefaults(), so that a restore from the server brings
    // back just what the controller had at first. The same holds for the safety limits below.
    return "{\n  \"arm\": \"" + r.arm + "\",\n  \"axis\": " + std::to_string(r.axes)
           + ",\n  \"speedRatio\": 30,\n  \"payload\": {\"mass\": 0.0, \"center\": [0, 0, 0]}\n}\n";
}

std::string armSafeLimit(const Robot &r)
{
    std::string limits = "{\n  \"joints\": [";
    for (int j = 1; j <= r.axes; ++j)
        limits += std::string(j > 1 ? ", " : "") + "{\"min\": -170, \"max\": 170}";
    return limits + "],\n  \"tcpSpeed\": 250\n}\n";
}

} // namespace

std::string fileListName(const std::string &control)
{
    // The six-character form the service passes to its file check (3.5.8.2 and V3.5.8.2 give
    // 3.5.8.), without the trailing dot.
    std::string version = control;
    if (version.size() > 6 && version[0] == 'V')
        version = version.substr(1, 6);
    else if (version.size() > 5)
        version = version.substr(0, 6);
    if (!version.empty() && version.back() == '.')
        version.pop_back();
    return version + ".list";
}

std::string fileList(const std::string &control)
{
    // Absolute paths on the controller, for the same files controllerFiles() puts there without
    // the leading slash. The start script is named by hand, because it does not belong to
    // controlSoftware().
    std::string out = "# The files of control software " + reported(control) + " on the controller.\n/velmo/bin/velmo.sh\n";
    for (const Entry &e : controlSoftware(reported(control)))
        out += "/velmo/control/" + e.path + "\n";
    return out;
}

std::vector<Entry> controllerFiles(const Robot &r)
{
    // Tests whether the text begins with "4."; this picks the form of the network settings at the
    // end.
    const bool v4 = r.control.rfind("4.", 0) == 0;
    const std::string sys = "velmo/userdata/" + r.arm + "_sys_files/project/";
    const std::string user = "velmo/userdata/user_project/";
    // The system copy and the user project's copy start out equal, as both take these two texts.
    const std::string defaults = armProperties(r), limits = armSafeLimit(r);
    std::vector<Entry> files = {
        {"velmo/bin/velmo.sh",
         "#!/bin/sh\n# Starts the control software.\n"
         "dhcpflag=$(sed -n 's/^eth2_dhcp=//p' /velmo/userdata/project/settings/tolven.conf 2>/dev/null)\n"
         "if [ \"$dhcpflag\" = true ]; then\n    udhcpc -b -i eth2\nfi\n"
         "exec /velmo/bin/velmoControl\n",
         true},
        {sys + "properties/default.json", defaults},
        {sys + "settings/function/safeLimit.json", limits},
        {user + "properties/default.json", defaults},
        {user + "settings/function/safeLimit.json", limits},
        {"velmo/userdata/project/project/demo/main.lua", "-- pick and place\nmovej(p1)\nmovel(p2)\n"},
        {"velmo/userdata/project/project/demo/logs/run.log", "run 1: ok\n"},
        {"velmo/userdata/project/logs/controller.log", "controller started\n"},
    };
    // Taken by value, because the path is rewritten: control/version ends up as
    // velmo/control/control/version, matching the line in fileList().
    for (Entry e : controlSoftware(r.control)) {
        e.path = "velmo/control/" + e.path;
        files.push_back(e);
    }
    // The service's file check knows the files of the version it runs and of the one its
    // package installs.
    for (const std::string &control : {r.control, reported(r.package.version("mainControl"))})
        if (!control.empty())
            files.push_back({"PraxaServer/control/fileLists/" + fileListName(control), fileList(control)});
    // Version 4 keeps the address in etc/eth2.conf and gets no tolven.conf. The start script then
    // finds no DHCP flag, discards the error of sed and starts no DHCP client.
    if (v4)
        files.push_back({"etc/eth2.conf", "is_dhcp_server=1\nis_dhcp_client=0\nis_static_ip=1\nip=192.168.5.1\n"
                                          "mask=255.255.255.0\ngateway=192.168.5.1\ndns=192.168.5.1\n"
                                          "broadcast=192.168.5.255\ndhcp_server_ip_start=192.168.5.100\n"
                                          "dhcp_server_ip_end=192.168.5.250\n"});
    else
        files.push_back({"velmo/userdata/project/settings/tolven.conf",
                         "eth2_dhcp=false\neth2_ip=192.168.5.1\neth2_gw=192.168.5.1\neth2_mask=255.255.255.0\n"});
    return files;
}

bool writePackage(const Package &p, const std::string &dir)
{
    for (const Entry &e : p.entries()) {
        if (e.path.back() == '/') {
            // writeFile() creates the folders above a file, so a file is written into the folder
            // and removed again to leave the folder empty.
            if (!writeFile(dir + "/" + e.path + ".keep", std::string()) || std::remove((dir + "/" + e.path + ".keep").c_str()) != 0)
                return false;
        } else if (!writeFile(dir + "/" + e.path, e.bytes, e.executable)) {
            return false;
        }
    }
    return true;
}

// The folder kernel/ comes in through tarGz(), which adds the folders above each entry.
std::string kernelArchive(const std::string &runSh) { return tarGz({{"kernel/run.sh", runSh, true}}); }

namespace {

// Walks the tree depth first and appends to out, with each folder before its contents. The paths
// are relative to root; rel is empty at the top. After a failure out may hold a part of the tree.
bool collect(const std::string &root, const std::string &rel, std::vector<Entry> *out)
{
    // Sorted names, so that the archives are the same from build to build.
    std::vector<std::string> names;
    if (auto *dir = opendir((rel.empty() ? root : root + "/" + rel).c_str())) {
        while (dirent *e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        // Closed before going deeper, so that the depth of the tree does not add up open folders.
        closedir(dir);
    } else {
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        // stat follows links, so a linked file is stored with its contents. The owner's execute
        // bit alone decides whether the entry counts as executable.
        if (stat((root + "/" + path).c_str(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            out->push_back({path + "/", {}});
            if (!collect(root, path, out))
                return false;
        } else {
            Entry e{path, {}, (st.st_mode & 0100) != 0};
            if (!readFile(root + "/" + path, &e.bytes))
                return false;
            out->push_back(e);
        }
    }
    return true;
}

} // namespace

// The update server's factory default file of a control version family of a robot's arm: the
// user project's configuration as it leaves the factory (the control service restores it).
std::string factoryDefaults(const Robot &r, const std::string &family)
{
    return "{\n\"control\": \"" + family + "\",\n\"arm\": \"" + r.arm + "\",\n\"properties\": " + armProperties(r)
           + ",\n\"safeLimit\": " + armSafeLimit(r) + "}\n";
}

std::vector<Entry> servoTemplates(const std::vector<Robot> &robots)
{
    // Servo templates of every servo version the robots report or their packages bring, and
    // the joint table of each controller type.
    // The all-write leaves the torque limit (H01.04) a site has set on every arm as it is; it is
    // no key parameter, so a kept value does not make the package check differ.
    std::vector<Entry> templates = {{"HalmContinueParam.json", "{\"ALL\": [\"addr200105\"]}\n"}};
    // The set and the map collect over all robots first, so a version or table that several
    // releases share appears once. They also sort as text, which gives the archive a fixed order.
    std::set<std::string> versions;
    std::map<std::string, std::string> jointTables;
    for (const Robot &r : robots) {
        for (const std::string &v : {r.servo, r.package.version("servoV4"), r.package.version("RXServo"),
                                     r.package.version("JetD6ServoV2")})
            if (!v.empty())
                versions.insert(v);
        const std::string table = jointTableOf(r.type);
        if (!table.empty())
            jointTables[table] = "servo version,param version\n";
    }
    for (const std::string &v : versions) {
        templates.push_back({"paramVersion/Halm/" + v + "/T/template.csv", templateTable()});
        for (auto &t : jointTables)
            t.second += v + "," + v + "\n";
    }
    for (const auto &t : jointTables)
        templates.push_back({"ServoJointConfig/" + t.first, t.second});

    return templates;
}

// Writes the server's whole folder and returns an empty text on success, otherwise a message. The
// sources are read first, so a missing one is reported before anything is written below root.
std::string writeServer(const std::string &root, const std::vector<Robot> &robots, const std::string &serviceDir,
                        int serviceVersion, const std::string &sourceDir, const std::string &serverUrl)
{
    std::string script, deleteSh;
    if (!readFile(sourceDir + "/updatefirmware.lua", &script))
        return "cannot read " + sourceDir + "/updatefirmware.lua";
    // The script's release, as its getVersion answers it.
    const std::string marker = "function getVersion() return \"";
    const size_t at = script.find(marker);
    // atoi stops at the closing quote, so a script that answers "12" gives 12. A missing marker or
    // a text without a number gives 0 and is refused below.
    const int scriptVersion = at == std::string::npos ? 0 : std::atoi(script.c_str() + at + marker.size());
    if (scriptVersion <= 0)
        return "updatefirmware.lua names no release (function getVersion() return \"N\" end)";
    if (!readFile(sourceDir + "/robotfile/delete.sh", &deleteSh))
        return "cannot read " + sourceDir + "/robotfile/delete.sh";
    std::vector<Entry> service;
    if (!collect(serviceDir, std::string(), &service))
        return "cannot read the service package folder " + serviceDir;
    for (Entry &e : service)
        e.path = "startServer/" + e.path;

    const std::vector<Entry> templates = servoTemplates(robots);
    const std::vector<Entry> scripts = {Entry{"delete.sh", deleteSh, true}};

    // The release prefix; the debug prefix serves the same files.
    const std::string base = root + "/PraxaSuiteRelease/";
    // serverUrl is expected without a slash at its end, as one is added here.
    const std::string url = serverUrl + "/PraxaSuiteRelease";
    makeParents(base);
    std::string catalogue;
    std::map<std::string, std::vector<std::string>> families;
    // families sorts its keys, so the order in which families are first met is kept apart; the
    // catalogue follows it.
    std::vector<std::string> order;
    for (const Robot &r : robots) {
        const Package &p = r.package;
        if (!families.count(p.family))
            order.push_back(p.family);
        auto &names = families[p.family];
        // A name already listed in its family is neither zipped nor listed again.
        if (std::find(names.begin(), names.end(), p.name) != names.end())
            continue;
        names.push_back(p.name);
        std::vector<Entry> entries;
        for (const Entry &e : p.entries())
            entries.push_back({p.name + "/" + e.path, e.bytes, e.executable});
        // writeZip() creates no folders, unlike writeFile(), so the family's folder has to exist
        // before.
        makeParents(base + p.family + "/");
        if (!writeZip(base + p.family + "/" + p.name + ".zip", entries))
            return "cannot write the package " + p.name;
    }
    for (const std::string &f : order) {
        catalogue += "[" + f + "]\n";
        for (const std::string &n : families[f])
            catalogue += n + "=1\n";
    }
    if (!writeFile(base + "allVersion.ini", catalogue) || !writeFile(base + "softWareInfo.ini", "[software]\nversion=1.0.0\nurl=\n")
        || !writeFile(base + "updatefirmware.lua", script) || !writeZip(base + "startServer.zip", service)
        || !writeZip(base + "ServoTemplateJointConfig.zip", templates)
        || !writeZip(base + "ControllerScriptFile.zip", scripts))
        return "cannot write the bundles below " + base;
    // The factory defaults of each control version the robots run, before and after an upgrade.
    for (const Robot &r : robots) {
        std::string upgraded = r.package.version("mainControl");
        // Without this the folder would be called V3.5.8 and not 3.5.8. Releases of one robot
        // often lead to the same folder and then write the same contents again.
        if (!upgraded.empty() && upgraded[0] == 'V')
            upgraded.erase(0, 1);
        for (const std::string &control : {r.control, upgraded}) {
            const std::string family = controlFamily(control);
            if (!family.empty() && !writeFile(base + family + "/backdefault.json", factoryDefaults(r, family)))
                return "cannot write the factory defaults of " + control;
        }
    }
    std::string zip;
    // The digest has to be that of the file as served, so the finished ZIP is read back instead of
    // being computed from its entries.
    if (!readFile(base + "startServer.zip", &zip))
        return "cannot read " + base + "startServer.zip";
    const std::string config = "{\n  \"updatefirmware\": {\"version\": " + std::to_string(scriptVersion) + ", \"filemd5\": \"" + md5(script) + "\", \"url\": \"" + url
                               + "/updatefirmware.lua\"},\n  \"startServer\": {\"version\": " + std::to_string(serviceVersion)
                               + ", \"filemd5\": \"" + md5(zip) + "\", \"url\": \"" + url + "/startServer.zip\"}\n}\n";
    if (!writeFile(base + "updateconfig.json", config))
        return "cannot write " + base + "updateconfig.json";
    // symlink fails when the name is taken, so a link of an earlier run goes first. Its target is
    // relative, which keeps it valid when the whole root is moved.
    std::remove((root + "/PraxaSuiteDebug").c_str());
    if (symlink("PraxaSuiteRelease", (root + "/PraxaSuiteDebug").c_str()) != 0)
        return "cannot link " + root + "/PraxaSuiteDebug";
    return std::string();
}

} // namespace material
