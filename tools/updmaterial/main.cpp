// updmaterial: writes the update material of a modelled robot (see material.h).
//
//   updmaterial kernel RUN_SH OUT
//       the kernel package of the service package, with RUN_SH as its run.sh
//   updmaterial robot NAME OUT --service DIR --service-version N --sources DIR --server URL
//       for the robot NAME (big, small, 7axis), below OUT:
//       server/      the update server's files (tools/updsrv --root OUT/server): every release
//                    of the robot's package, the catalogue, the update configuration, the
//                    update script, the service package (DIR zipped), the servo templates and
//                    the controller scripts
//       controller.json   the control service's profile of the robot (tools/ctrlsim --profile)
//       fixture/     the robot's own files on the controller (vc-run --fixture): its arm, the
//                    control software with its start script and settings, configuration
//                    templates, a user project with scripts and logs, and the service's lists
//                    of files of the control versions it runs and installs
//       topology     its EtherCAT segment (a name of tools/ecsim/topologies)
//       newest       family, name and place in its family of the newest package
//       expect/      what a one-key upgrade to the newest package leaves in each slave:
//                    slaveN/FILE for each firmware file, slaveN/eeprom.bin the SII image;
//                    versions: what the control service reports after it and a restart of the
//                    cabinet, for the versions the package names ("KEY VERSION" lines)
#include "material.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

int usage()
{
    std::cerr << "usage: updmaterial kernel RUN_SH OUT\n"
                 "       updmaterial robot big|small|7axis OUT --service DIR --service-version N --sources DIR --server URL\n";
    return 2;
}

std::vector<material::Robot> releases(const std::string &name)
{
    std::vector<material::Robot> out;
    for (int release = 1; release <= material::kNewest; ++release) {
        if (name == "big")
            out.push_back(material::tarn162(release));
        else if (name == "small")
            out.push_back(material::tarnBox(release));
        else if (name == "7axis")
            out.push_back(material::tarn262("big7axis", 7, release));
    }
    return out;
}

int robot(const std::string &name, const std::string &out, const std::map<std::string, std::string> &opt)
{
    const std::vector<material::Robot> robots = releases(name);
    if (robots.empty()) {
        std::cerr << "updmaterial: no robot " << name << " (big, small, 7axis)\n";
        return 2;
    }
    for (const char *key : {"--service", "--service-version", "--sources", "--server"})
        if (!opt.count(key))
            return usage();
    // Nothing of an earlier release stays.
    std::error_code ignored;
    for (const char *part : {"/server", "/expect", "/fixture"})
        std::filesystem::remove_all(out + part, ignored);
    const std::string failed = material::writeServer(out + "/server", robots, opt.at("--service"),
                                                     std::atoi(opt.at("--service-version").c_str()), opt.at("--sources"),
                                                     opt.at("--server"));
    if (!failed.empty()) {
        std::cerr << "updmaterial: " << failed << "\n";
        return 1;
    }
    const material::Robot &newest = robots.back();
    int place = 0;
    for (const material::Robot &r : robots)
        if (r.package.family == newest.package.family)
            ++place;
    bool ok = material::writeFile(out + "/controller.json", newest.controllerProfile())
              && material::writeFile(out + "/fixture/velmo/userdata/project/properties/controllerType.json",
                       "{\"name\": \"" + newest.arm + "\"}\n")
              && material::writeFile(out + "/topology", newest.topology + "\n")
              && material::writeFile(out + "/newest", newest.package.family + " " + newest.package.name + " " + std::to_string(place) + "\n")
              && material::writeFile(out + "/expect/versions", newest.upgradedVersions());
    for (const material::Entry &e : material::controllerFiles(newest))
        ok = ok && material::writeFile(out + "/fixture/" + e.path, e.bytes, e.executable);
    for (const auto &f : newest.fw)
        ok = ok && material::writeFile(out + "/expect/slave" + std::to_string(f.first) + "/" + f.second, newest.package.file(f.second)->bytes);
    for (const auto &e : newest.eeproms)
        ok = ok && material::writeFile(out + "/expect/slave" + std::to_string(e.first) + "/eeprom.bin", newest.package.file(e.second)->bytes);
    if (!ok) {
        std::cerr << "updmaterial: cannot write below " << out << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "kernel") == 0) {
        std::string runSh;
        if (!material::readFile(argv[2], &runSh)) {
            std::cerr << "updmaterial: cannot read " << argv[2] << "\n";
            return 1;
        }
        if (!material::writeFile(argv[3], material::kernelArchive(runSh))) {
            std::cerr << "updmaterial: cannot write " << argv[3] << "\n";
            return 1;
        }
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "robot") == 0 && argc % 2 == 0) {
        std::map<std::string, std::string> opt;
        for (int i = 4; i + 1 < argc; i += 2)
            opt[argv[i]] = argv[i + 1];
        return robot(argv[2], argv[3], opt);
    }
    return usage();
}
