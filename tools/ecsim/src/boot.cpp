// A power-on of the segment: every slave starts anew and runs the newest complete firmware
// image of each kind it holds; its identity is what its EEPROM holds.
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>

#include "ecsim/ecsim.h"

namespace ecsim {

namespace {

// Works out what a segment's slaves run after a power-on and writes it down as text. power_cycle
// waits for storage, restarts the slaves under the segment's lock and then calls booted, which
// takes that lock itself. booted reads the identity and device name from each EEPROM image and
// picks the firmware by passing the held files through image_header; boot_record formats the
// result. The byte readers give 0 past the end of an image, so short content yields zeros.
uint16_t rd16(const std::vector<uint8_t> &e, size_t at) {
  return at + 1 < e.size() ? uint16_t(e[at] | (e[at + 1] << 8)) : 0;
}

uint32_t rd32(const std::vector<uint8_t> &e, size_t at) { return uint32_t(rd16(e, at)) | uint32_t(rd16(e, at + 2)) << 16; }

// Text fit for one word of the record: no blanks, nothing unprintable.
std::string word(const std::string &s) {
  std::string out = s.empty() ? "-" : s;
  for (char &c : out)
    if (!std::isgraph(static_cast<unsigned char>(c))) c = '_';
  return out;
}

// The device name of an SII image: the string its general category names.
std::string sii_name(const std::vector<uint8_t> &e) {
  std::vector<std::string> strings;
  int name_index = 0;
  // Categories start at byte 0x80 with a type and a length in words: 5 words at 0x80 put the data
  // at 0x84 and the end at 0x8E. The 4-byte header alone moves the walk on, so an empty category
  // cannot stall it.
  for (size_t o = 0x80; o + 4 <= e.size();) {
    uint16_t type = rd16(e, o), words = rd16(e, o + 2);
    if (type == 0xFFFF) break;
    size_t data = o + 4, end = data + size_t(words) * 2;
    if (end > e.size()) break;
    if (type == 10 && data < end) {
      size_t p = data + 1;
      for (int n = e[data]; n > 0 && p < end; n--) {
        size_t len = e[p++];
        if (p + len > end) break;
        strings.emplace_back(e.begin() + long(p), e.begin() + long(p + len));
        p += len;
      }
    } else if (type == 30 && end - data > 3) {
      name_index = e[data + 3];
    }
    o = end;
  }
  // Looked up after the walk, so the two categories may come in either order. Strings count from
  // 1; index 0 or one beyond the list gives an empty name.
  return name_index > 0 && size_t(name_index) <= strings.size() ? strings[size_t(name_index - 1)] : std::string();
}

}  // namespace

bool image_header(const std::vector<uint8_t> &data, std::string *kind, std::string *version) {
  std::string line;
  for (size_t i = 0; i < data.size() && i < 256 && data[i] != '\n'; i++) {
    if (!std::isgraph(data[i])) return false;
    line += char(data[i]);
  }
  // The loop also stops at the end of the data or after 256 characters, so the newline itself has
  // to be checked here.
  if (line.empty() || line.size() >= data.size() || data[line.size()] != '\n') return false;
  size_t v = std::string::npos;
  for (size_t i = 0; i + 2 < line.size(); i++)
    if (line[i] == '_' && (line[i + 1] == 'v' || line[i + 1] == 'V') && std::isdigit(static_cast<unsigned char>(line[i + 2])))
      v = i;
  if (v == std::string::npos) return false;
  std::vector<std::string> parts(1);
  // A dot opens a new part only before a digit: "_v1.2.3.bin" gives 1, 2 and 3, and ".bin" ends
  // the version.
  for (size_t i = v + 2; i < line.size(); i++) {
    char c = line[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      parts.back() += c;
    } else if (c == '.' && !parts.back().empty() && i + 1 < line.size() &&
               std::isdigit(static_cast<unsigned char>(line[i + 1]))) {
      parts.emplace_back();
    } else {
      break;
    }
  }
  if (parts.size() > 4) return false;
  while (parts.size() < 4) parts.push_back("0");
  *version = parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
  size_t foe = line.find("_FOE");
  *kind = line.substr(0, foe != std::string::npos && foe < v ? foe : v);
  return !kind->empty();
}

std::vector<BootedSlave> booted(Segment &seg) {
  std::lock_guard<std::mutex> l(seg.mutex());
  std::vector<BootedSlave> out;
  for (int pos = 1; pos <= seg.size(); pos++) {
    Slave &s = seg.slave(pos);
    const std::vector<uint8_t> &e = s.eeprom();
    BootedSlave b;
    b.position = pos;
    b.name = sii_name(e);
    b.vendor = rd32(e, 0x10);
    b.product = rd32(e, 0x14);
    b.revision = rd32(e, 0x18);
    b.serial = rd32(e, 0x1C);
    // The newest complete image of each kind (per board) replaces what was there before.
    std::map<std::pair<uint32_t, std::string>, size_t> at;
    // Files further back in the deque count as newer. A cut file is skipped, so the image before
    // it stays in effect.
    for (const FoeFile &f : s.files()) {
      BootedImage img;
      if (!f.complete || !image_header(f.data, &img.kind, &img.version)) continue;
      img.board = f.board;
      img.file = f.name;
      auto key = std::make_pair(img.board, img.kind);
      auto it = at.find(key);
      // The map holds indexes because push_back may move the images.
      if (it == at.end()) {
        at[key] = b.images.size();
        b.images.push_back(img);
      } else {
        b.images[it->second] = img;
      }
    }
    out.push_back(b);
  }
  return out;
}

std::vector<BootedSlave> power_cycle(Segment &seg) {
  // Flushed before locking, since finishing a record needs the lock too.
  seg.flush();
  {
    // The block releases the lock before booted takes it again; the mutex is not recursive.
    std::lock_guard<std::mutex> l(seg.mutex());
    for (int pos = 1; pos <= seg.size(); pos++) seg.slave(pos).power_on();
  }
  return booted(seg);
}

std::string boot_record(const std::vector<BootedSlave> &slaves, unsigned generation) {
  std::ostringstream out;
  out << "boot " << generation << "\n";
  char ids[96];
  for (const BootedSlave &s : slaves) {
    std::snprintf(ids, sizeof ids, "vendor=0x%08x product=0x%08x revision=0x%08x serial=%u", s.vendor, s.product,
                  s.revision, s.serial);
    out << "slave " << s.position << " name=" << word(s.name) << ' ' << ids << "\n";
    for (const BootedImage &i : s.images)
      out << "image " << s.position << " board=" << i.board << " kind=" << word(i.kind) << " version=" << word(i.version)
          << " file=" << word(i.file) << "\n";
  }
  return out.str();
}

}  // namespace ecsim
