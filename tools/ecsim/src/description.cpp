// Topology description files.
//
//   # comment
//   slave name=Servo product=0x2001 revision=0x10000 mbx=0x1000:128,0x1080:128 eeprom=2048
//         objects=0x5003:07/4,0x5801:00/4 gateway=1 dc=1 eep8=1 eepread_us=20 eepwrite_us=200
//         mbxanswer_us=0
//   fault slave=3 foe=error match=NAME at=0 code=0x8001
//   fault slave=3 foe=busy match=NAME at=1 count=501
//   fault slave=3 foe=wrongack|silence|badopcode|badtype|short match=NAME at=2
//   fault slave=3 foe=slow match=NAME at=-1 us=300000
//   fault slave=2 refuse=3 code=0x0011 | sticky=1 | sm0full=1 | eepwrite=2 | eepcorrupt=0x40:1
//         | eepdeadwrite=0x40 | eepdeadread=0x40 | reboot_us=50000 | dcactive=1 dcblocks=1
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ecsim/ecsim.h"

namespace ecsim {

namespace {

// Turns topology text into one SlaveConfig per slave, faults included. parse_description takes the
// first word of a line as its kind and has fields collect the rest as a key=value map. A slave
// line fills a fresh config through parse_slave, so keys left out keep the defaults of
// SlaveConfig; a fault line goes through parse_fault into slaves already listed and must therefore
// come after them. The helpers throw without knowing where they are, and parse_description adds
// the line number.
std::map<std::string, std::string> fields(std::istringstream &in) {
  std::map<std::string, std::string> f;
  std::string tok;
  while (in >> tok) {
    size_t eq = tok.find('=');
    if (eq == std::string::npos) throw std::runtime_error("expected key=value, got '" + tok + "'");
    // The first '=' splits, so a value may hold further ones. A repeated key keeps its last value.
    f[tok.substr(0, eq)] = tok.substr(eq + 1);
  }
  return f;
}

uint32_t num(const std::string &s) {
  size_t used = 0;
  // Base 0 takes the base from the prefix: 0x10 is 16, 010 is 8 and 10 is 10. Reading stops at the
  // first character that does not fit, so the length check below refuses "12x", and "08" as well.
  unsigned long v = std::stoul(s, &used, 0);
  if (used != s.size()) throw std::runtime_error("bad number '" + s + "'");
  return uint32_t(v);
}

// "0x1000:128" -> offset and length
void area(const std::string &s, uint16_t &off, uint16_t &len) {
  size_t c = s.find(':');
  if (c == std::string::npos) throw std::runtime_error("bad mailbox area '" + s + "'");
  off = uint16_t(num(s.substr(0, c)));
  len = uint16_t(num(s.substr(c + 1)));
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  // Empty pieces are dropped, so "a,,b" gives two pieces and a trailing comma does not change the
  // count that mbx and bootmbx check.
  while (std::getline(in, cur, sep))
    if (!cur.empty()) out.push_back(cur);
  return out;
}

void parse_slave(SlaveConfig &c, const std::map<std::string, std::string> &f) {
  // The map yields keys in alphabetical order, not in the order of the line. That is harmless
  // because each key sets fields of its own.
  for (auto &kv : f) {
    const std::string &k = kv.first, &v = kv.second;
    if (k == "name") c.name = v;
    else if (k == "vendor") c.vendor = num(v);
    else if (k == "product") c.product = num(v);
    else if (k == "revision") c.revision = num(v);
    else if (k == "serial") c.serial = num(v);
    else if (k == "alias") c.alias = uint16_t(num(v));
    else if (k == "mbx") {
      auto a = split(v, ',');
      if (a.size() != 2) throw std::runtime_error("mbx needs out,in");
      area(a[0], c.mbx_out, c.mbx_out_len);
      area(a[1], c.mbx_in, c.mbx_in_len);
    } else if (k == "bootmbx") {
      auto a = split(v, ',');
      if (a.size() != 2) throw std::runtime_error("bootmbx needs out,in");
      area(a[0], c.boot_out, c.boot_out_len);
      area(a[1], c.boot_in, c.boot_in_len);
    } else if (k == "proto") c.mbx_proto = uint16_t(num(v));
    else if (k == "eeprom") {
      c.eeprom_bytes = int(num(v));
      // A power of two shares no bit with the number below it: 2048 & 2047 is 0, while 3000 & 2999
      // is not.
      if (c.eeprom_bytes < 256 || c.eeprom_bytes > 0x80000 || (c.eeprom_bytes & (c.eeprom_bytes - 1)))
        throw std::runtime_error("eeprom needs a power of two from 256 to 524288 bytes");
    }
    else if (k == "eep8") c.eeprom_8byte = num(v) != 0;
    else if (k == "eepread_us") c.eep_read_busy_us = num(v);
    else if (k == "eepwrite_us") c.eep_write_busy_us = num(v);
    else if (k == "mbxanswer_us") c.mbx_answer_us = num(v);
    else if (k == "dc") c.dc = num(v) != 0;
    else if (k == "gateway") c.gateway = num(v) != 0;
    else if (k == "objects") {
      for (auto &o : split(v, ',')) {
        size_t colon = o.find(':'), slash = o.find('/');
        // The slash has to follow the colon, as the sub-index is cut out between the two.
        if (colon == std::string::npos || slash == std::string::npos || slash < colon)
          throw std::runtime_error("object needs index:sub/size, got '" + o + "'");
        // "0x5003:07/4" gives index 0x5003 and sub 7, stored under key 0x500307 with size 4.
        uint32_t idx = num(o.substr(0, colon)), sub = num(o.substr(colon + 1, slash - colon - 1));
        c.objects[idx << 8 | sub] = int(num(o.substr(slash + 1)));
      }
    } else {
      throw std::runtime_error("unknown slave key '" + k + "'");
    }
  }
}

void parse_fault(SlaveFaults &ft, const std::map<std::string, std::string> &f) {
  // Optional keys fall back to a default given by the caller, since it depends on the fault: code
  // is 0x8000 for a FoE fault but 0x0011 for a refusal.
  auto get = [&](const char *k, const std::string &def) {
    auto it = f.find(k);
    return it == f.end() ? def : it->second;
  };
  if (f.count("foe")) {
    FoeFault x;
    const std::string &kind = f.at("foe");
    if (kind == "error") x.kind = FoeFault::Error;
    else if (kind == "busy") x.kind = FoeFault::Busy;
    else if (kind == "wrongack") x.kind = FoeFault::WrongAck;
    else if (kind == "silence") x.kind = FoeFault::Silence;
    else if (kind == "badopcode") x.kind = FoeFault::BadOpcode;
    else if (kind == "badtype") x.kind = FoeFault::BadType;
    else if (kind == "short") x.kind = FoeFault::Short;
    else if (kind == "slow") x.kind = FoeFault::Slow;
    else throw std::runtime_error("unknown foe fault '" + kind + "'");
    x.match = get("match", "");
    // Read as a signed decimal number, because -1 stands for every packet from at_from.
    x.at = std::stoi(get("at", "0"));
    x.code = num(get("code", "0x8000"));
    x.count = int(num(get("count", "1")));
    x.us = num(get("us", "0"));
    // FoE faults add up over several lines for the same slave, whereas the plain settings below
    // are overwritten by a later line.
    ft.foe.push_back(x);
  }
  // One entry per requested state: further lines can refuse other states, and the same state again
  // replaces its code.
  if (f.count("refuse")) ft.refuse[int(num(f.at("refuse")))] = uint16_t(num(get("code", "0x0011")));
  if (f.count("sticky")) ft.sticky_error = num(f.at("sticky")) != 0;
  if (f.count("sm0full")) ft.sm0_never_empty = num(f.at("sm0full")) != 0;
  if (f.count("eepwrite")) ft.eep_write_errors = int(num(f.at("eepwrite")));
  if (f.count("eepslow")) ft.eep_slow_reads = int(num(f.at("eepslow")));
  if (f.count("eepcorrupt")) {
    // Borrows the "offset:length" form for word and count: 0x40:1 corrupts word 0x40 once.
    uint16_t w, n;
    area(f.at("eepcorrupt"), w, n);
    ft.eep_corrupt_word = w;
    ft.eep_corrupt_count = n;
  }
  if (f.count("eepdeadwrite")) ft.eep_dead_write_word = num(f.at("eepdeadwrite"));
  if (f.count("eepdeadread")) ft.eep_dead_read_word = num(f.at("eepdeadread"));
  if (f.count("reboot_us")) ft.reboot_silence_us = num(f.at("reboot_us"));
  if (f.count("dcactive")) ft.dc_active = num(f.at("dcactive")) != 0;
  if (f.count("dcblocks")) ft.dc_blocks = num(f.at("dcblocks")) != 0;
}

}  // namespace

std::vector<SlaveConfig> parse_description(const std::string &text) {
  std::vector<SlaveConfig> slaves;
  std::istringstream lines(text);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in the text.
    n++;
    size_t hash = line.find('#');
    // Cuts at the first '#' wherever it stands, so no value can contain one.
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string kind;
    if (!(in >> kind)) continue;
    try {
      if (kind == "slave") {
        SlaveConfig c;
        parse_slave(c, fields(in));
        slaves.push_back(c);
      } else if (kind == "fault") {
        auto f = fields(in);
        if (!f.count("slave")) throw std::runtime_error("fault needs slave=N");
        std::string who = f.at("slave");
        f.erase("slave");
        if (who == "*") {
          // "*" reaches the slaves listed so far; those on later lines stay without the fault.
          for (auto &s : slaves) parse_fault(s.faults, f);
        } else {
          size_t pos = num(who);
          // Positions count from 1 in bus order, hence the index pos - 1 below.
          if (pos < 1 || pos > slaves.size()) throw std::runtime_error("no slave " + who);
          parse_fault(slaves[pos - 1].faults, f);
        }
      } else {
        throw std::runtime_error("unknown line kind '" + kind + "'");
      }
    } catch (const std::runtime_error &e) {
      throw std::runtime_error("line " + std::to_string(n) + ": " + e.what());
    } catch (const std::logic_error &e) {
      throw std::runtime_error("line " + std::to_string(n) + ": bad value");
    }
  }
  return slaves;
}

std::vector<SlaveConfig> load_description(const std::string &path) {
  std::ifstream f(path);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  // The whole file is read before parsing starts. An empty one gives an empty list, not an error.
  ss << f.rdbuf();
  return parse_description(ss.str());
}

}  // namespace ecsim
