// What the run command checks after a one-key upgrade and the cabinet's restart (expect/versions)
// against what the robot's control service then reports: the slaves boot the firmware files the
// upgrade gave them (as tools/ecsim reads them) and the control service reports their versions
// (as tools/ctrlsim takes them from the boot record). Every board the upgrade changes is checked,
// with the version it then shows; and every package is newer than what the robot runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "boot.h"
#include "ecsim/ecsim.h"
#include "material.h"

namespace {

using Versions = std::map<std::string, std::string>;

Versions versionsOf(const std::string& profile)
{
    rapidjson::Document d;
    d.Parse(profile.c_str());
    Versions out;
    if (d.IsObject() && d.HasMember("versions") && d["versions"].IsObject())
        for (const auto& m : d["versions"].GetObject())
            if (m.value.IsString())
                out[m.name.GetString()] = m.value.GetString();
    return out;
}

// The control service's versions after the upgrade and a restart of the cabinet.
Versions afterRestart(const material::Robot& r)
{
    std::map<int, ecsim::BootedSlave> slaves;
    for (const auto& f : r.fw) {
        ecsim::BootedSlave& s = slaves[f.first];
        s.position = f.first;
        ecsim::BootedImage image;
        const material::Entry* file = r.package.file(f.second);
        EXPECT_NE(file, nullptr) << f.second;
        if (!file)
            continue;
        const std::vector<uint8_t> bytes(file->bytes.begin(), file->bytes.end());
        EXPECT_TRUE(ecsim::image_header(bytes, &image.kind, &image.version)) << f.second;
        image.file = f.second;
        if (image.kind.find("Servo") != std::string::npos)
            s.name = "Servo";
        s.images.push_back(image);
    }
    std::vector<ecsim::BootedSlave> record;
    for (auto& s : slaves)
        record.push_back(s.second);
    std::string control = r.package.version("mainControl"), profile, error;
    if (!control.empty() && control[0] == 'V')
        control.erase(0, 1);
    EXPECT_TRUE(ctrlsim::bootVersions(ecsim::boot_record(record, 1), control, profile, error)) << error;
    Versions after = versionsOf(r.controllerProfile());
    for (const auto& v : versionsOf(profile))
        after[v.first] = v.second;
    return after;
}

TEST(RunExpectations, EveryBoardTheUpgradeChangesIsCheckedWithWhatItShows)
{
    const material::Robot robots[] = {material::tarn162(), material::tarnBox(), material::tarn262("big7axis", 7),
                                      material::orvikJet6()};
    for (const material::Robot& r : robots) {
        SCOPED_TRACE(r.what + " with " + std::to_string(r.axes) + " axes");
        Versions expected;
        std::istringstream lines(r.upgradedVersions());
        std::string key, version;
        while (lines >> key >> version)
            expected[key] = version;
        const Versions before = versionsOf(r.controllerProfile());
        const Versions after = afterRestart(r);
        for (const auto& v : after) {
            if (v.second != before.at(v.first)) {
                EXPECT_EQ(expected.count(v.first) ? expected.at(v.first) : "(not checked)", v.second) << v.first;
            }
        }
        for (const auto& v : expected)
            EXPECT_EQ(v.second, after.count(v.first) ? after.at(v.first) : "(not reported)") << v.first;
    }
}

// a.b.c.d as four numbers; a leading V is no part of it.
std::vector<int> parts(std::string v)
{
    if (!v.empty() && (v[0] == 'V' || v[0] == 'v'))
        v.erase(0, 1);
    std::vector<int> out;
    std::istringstream in(v);
    for (std::string part; std::getline(in, part, '.');)
        out.push_back(std::atoi(part.c_str()));
    out.resize(4);
    return out;
}

// The update server offers every release of a robot's package as newer than what the robot runs:
// each board the package names, compared one by one.
TEST(RunExpectations, EveryPackageIsNewerThanWhatTheRobotRunsForEachBoard)
{
    using Model = material::Robot (*)(int);
    const std::pair<const char*, Model> models[] = {
        {"Tarn162", material::tarn162},
        {"TarnBOX", material::tarnBox},
        {"Tarn262 with 7 axes", [](int release) { return material::tarn262("big7axis", 7, release); }},
        {"Tarn262", [](int release) { return material::tarn262("big", 6, release); }},
        {"Orvik Jet6", material::orvikJet6},
    };
    for (const auto& model : models) {
        for (int release = 1; release <= material::kNewest; ++release) {
            const material::Robot r = model.second(release);
            SCOPED_TRACE(std::string(model.first) + ", package " + r.package.name);
            const Versions before = versionsOf(r.controllerProfile());
            ASSERT_FALSE(r.reports.empty());
            for (const auto& board : r.reports) {
                const std::string key = board.first == "servo" ? "servo1" : board.first;
                const std::string offered = r.package.version(board.second);
                ASSERT_TRUE(before.count(key)) << key;
                EXPECT_GT(parts(offered), parts(before.at(key)))
                    << key << ": the package brings " << offered << ", the robot runs " << before.at(key);
            }
        }
    }
}

}  // namespace
