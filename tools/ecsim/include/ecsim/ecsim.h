// A simulated EtherCAT slave segment: answers raw EtherCAT frames like a line of slaves with
// their ESC register space, AL state machine, SII EEPROM, mailbox SyncManagers, FoE and CoE
// servers, DC registers, and injectable faults.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ecsim {

using Now = std::function<int64_t()>;  // microseconds
int64_t monotonic_us();

// What goes wrong with FoE writes whose file name contains `match` ("" matches every name).
struct FoeFault {
  // Short: the answer's mailbox length is cut to 2 bytes, its FoE header stays behind it.
  // Slow: the ACK is readable only `us` after the packet was taken (a slave that writes its
  // flash as the file comes).
  enum Kind { Error, Busy, WrongAck, Silence, BadOpcode, BadType, Short, Slow };
  Kind kind = Error;
  std::string match;
  int at = 0;          // 0: the write request; n: data packet n; -1: every packet from `at_from`
  uint32_t code = 0x8000;
  int count = 1;       // BUSY answers before the packet is taken (Busy)
  int64_t us = 0;      // delay of the ACK (Slow)
};

struct SlaveFaults {
  std::vector<FoeFault> foe;
  bool sm0_never_empty = false;      // the slave never takes a mailbox write
  std::map<int, uint16_t> refuse;    // requested state -> AL status code of the refusal
  bool sticky_error = false;         // error acknowledge does not clear the error
  int eep_write_errors = 0;          // this many word writes fail with an acknowledge error
  int eep_slow_reads = 0;            // this many reads keep the interface busy 30 ms (a stall)
  int eep_corrupt_word = -1;         // word address whose writes are stored with a flipped bit
  int eep_corrupt_count = 0;         // ... this many times
  int64_t eep_dead_write_word = -1;  // word address whose writes always fail (acknowledge error)
  int64_t eep_dead_read_word = -1;   // word address that no read can cover (acknowledge error)
  int64_t reboot_silence_us = 0;     // after a completed file: silent this long, then power-on
  bool dc_active = false;            // SYNC0 active at power-on
  bool dc_blocks = false;            // no state change but to INIT while SYNC0 is active
};

struct SlaveConfig {
  std::string name = "slave";
  uint32_t vendor = 0x00000A5E;
  uint32_t product = 0x00001000;
  uint32_t revision = 0x00010000;
  uint32_t serial = 0;
  uint16_t alias = 0;
  uint16_t mbx_out = 0x1000, mbx_out_len = 128;    // master -> slave (SM0)
  uint16_t mbx_in = 0x1080, mbx_in_len = 128;      // slave -> master (SM1)
  uint16_t boot_out = 0, boot_out_len = 0;         // 0: same as the standard mailbox
  uint16_t boot_in = 0, boot_in_len = 0;
  uint16_t mbx_proto = 0x000C;                     // CoE and FoE
  int eeprom_bytes = 2048;                         // a power of two; up to 2048 the ESC
                                                   // takes the one-address-byte algorithm
  bool eeprom_8byte = true;
  int64_t eep_read_busy_us = 20;
  int64_t eep_write_busy_us = 200;
  int64_t mbx_answer_us = 0;                       // from taking a message to its answer
                                                   // being readable (application latency)
  bool dc = true;
  bool gateway = false;                            // FoE goes to the board selected by 0x5801:00
  std::map<uint32_t, int> objects;                 // (index << 8 | sub) -> size, writable by SDO
  SlaveFaults faults;
};

struct FoeFile {
  std::string name;
  uint32_t password = 0;
  uint32_t board = 0;                // 0x5801:00 at the write request (gateway slaves)
  std::vector<uint8_t> data;
  bool complete = false;             // ended by a short packet (false: cut by a state change)
  int packets = 0;                   // data packets taken
};

struct SdoWrite {
  uint16_t index;
  uint8_t sub;
  std::vector<uint8_t> data;
};

class Slave;

class Segment {
 public:
  explicit Segment(Now now = monotonic_us);
  ~Segment();
  Segment(const Segment &) = delete;
  Segment &operator=(const Segment &) = delete;

  Slave &add(const SlaveConfig &cfg);
  int size() const;
  Slave &slave(int position);  // from 1

  // Answers one Ethernet frame as the slave controllers do, in passing: registers, SyncManager
  // buffers, the EEPROM interface. Returns the answer's length, 0 when there is none (not
  // EtherCAT, malformed, or lost by the loss model).
  size_t answer(const uint8_t *in, size_t len, uint8_t *out, size_t cap);
  // The slaves' application work that frames asked for (mailbox messages, AL state requests,
  // repeat requests), to run once their answers have left. What a slave keeps (a file, an SDO
  // write, its EEPROM) is stored through the callbacks below; the answer or state change that
  // depends on a record waits until it is stored.
  void work();
  // Both: the frame's answer, then the work it asked for.
  size_t process(const uint8_t *in, size_t len, uint8_t *out, size_t cap);
  // Stores records on a thread of the segment's own from now on, so that slow storage never
  // holds up the answer to a frame. flush() waits until everything handed over is stored.
  void store_in_background();
  void flush();

  // Every frame is lost with probability p, half of them before the slaves see it, half after.
  void set_loss(double p, uint32_t seed = 1);
  uint64_t frames() const { return frames_; }
  uint64_t lost() const { return lost_; }

  // Storage of records (slave position): a completed or cut file, an SDO write, the EEPROM's
  // content after the master changed it. Set them before the first frame.
  std::function<void(int, const FoeFile &)> on_file;
  std::function<void(int, const SdoWrite &)> on_sdo;
  std::function<void(int, const std::vector<uint8_t> &)> on_eeprom;

  std::mutex &mutex() { return mu_; }
  Now now;

 private:
  friend class Slave;
  struct Record {
    Slave *slave;
    std::function<void()> store;  // runs without the segment's lock
    std::function<void()> then;   // runs with it, once stored
  };
  void keep(Record r);  // with the lock held
  void hand_over(std::unique_lock<std::mutex> &l);
  void storage_loop();

  std::vector<std::unique_ptr<Slave>> slaves_;
  std::mt19937 rng_{1};
  double loss_ = 0;
  uint64_t frames_ = 0, lost_ = 0;
  std::mutex mu_;
  std::vector<Record> records_;   // kept by the current application step
  bool background_ = false, stop_ = false;
  std::deque<Record> queue_;      // waiting for the storage thread
  int in_flight_ = 0;
  std::condition_variable queued_, stored_;
  std::thread storage_;
};

class Slave {
 public:
  Slave(Segment &seg, int position, const SlaveConfig &cfg);
  const SlaveConfig &config() const { return cfg_; }
  SlaveConfig &config() { return cfg_; }
  SlaveFaults &faults() { return cfg_.faults; }

  uint8_t al_state() const { return al_state_; }
  bool al_error() const { return al_error_; }
  uint16_t al_code() const { return al_code_; }
  uint16_t station_address() const;
  uint8_t dc_activation() const { return mem_[0x0981]; }
  const std::vector<uint8_t> &eeprom() const { return eeprom_; }
  std::vector<uint8_t> &eeprom() { return eeprom_; }
  const std::deque<FoeFile> &files() const { return files_; }
  const std::vector<SdoWrite> &sdo_writes() const { return sdo_; }
  uint32_t object_value(uint16_t index, uint8_t sub) const;
  int al_acks() const { return al_acks_; }  // AL control writes with the acknowledge bit
  bool silent() const;
  void power_on();

  // One datagram passing this slave. Returns false when the slave is silent and the frame
  // does not get past it.
  bool datagram(uint8_t cmd, uint8_t *hdr, uint8_t *data, uint16_t len, uint16_t *wkc);
  void end_of_frame();
  // The slave application's turn (segment lock held).
  void application();

 private:
  bool sm_enabled(int n) const;
  uint16_t sm_start(int n) const;
  uint16_t sm_len(int n) const;
  bool mailbox_active() const;
  bool sm_locked(uint16_t ado, uint16_t len) const;
  void refresh_registers();
  bool read_mem(uint16_t ado, uint8_t *data, uint16_t len, bool or_into);
  bool write_mem(uint16_t ado, const uint8_t *data, uint16_t len);
  void al_request(uint16_t value);
  void enter_state(uint8_t s);
  void eep_command(uint16_t cmd);
  int64_t eep_byte_address(uint32_t word) const;
  void mailbox_in();
  // declared_len < 0: the mailbox length field is the payload's length.
  void queue_out(uint8_t type, const std::vector<uint8_t> &payload, int declared_len = -1, int64_t delay_us = 0);
  void fill_sm1();
  void handle_coe(const uint8_t *m, uint16_t len);
  void handle_foe(const uint8_t *m, uint16_t len);
  void foe_reply(uint8_t op, uint32_t field, const std::vector<uint8_t> &tail = {});
  void mbx_error(uint16_t detail);
  // Closes the open file; `then` runs once the file is stored (at once when none is open).
  void close_foe(bool complete, std::function<void()> then = {});
  void foe_ack(int packet, uint32_t number);
  void foe_error(uint32_t code, const char *text);
  bool foe_injected(int n);
  void keep(std::function<void()> store, std::function<void()> then, bool blocks_application);
  void repeat_last_message();
  uint16_t dl_status() const;
  void reboot();
  const FoeFault *foe_fault(FoeFault::Kind kind, int packet) const;

  Segment &seg_;
  int pos_;
  SlaveConfig cfg_;
  std::vector<uint8_t> mem_;
  std::vector<uint8_t> eeprom_;
  uint8_t al_state_ = 1;
  bool al_error_ = false;
  uint16_t al_code_ = 0;
  int al_acks_ = 0;
  bool al_event_ = false;          // AL control written, not yet handled by the application
  bool repeat_event_ = false;      // SM1 repeat request toggled, not yet handled
  int storing_ = 0;                // records the application waits for
  // EEPROM interface
  int64_t eep_busy_until_ = 0;
  uint16_t eep_status_ = 0;          // error bits and last command
  bool eep_cmd_pending_ = false;
  uint16_t eep_cmd_ = 0;
  bool eep_dirty_ = false;         // written since the last record of it
  bool eep_storing_ = false;
  // mailbox
  bool sm0_full_ = false, sm1_full_ = false;
  uint8_t in_cnt_ = 0, out_cnt_ = 0;
  struct OutMsg {
    std::vector<uint8_t> data;
    int64_t ready_at;  // readable from this time on (application latency)
  };
  std::vector<OutMsg> out_queue_;
  std::vector<uint8_t> cur_out_;   // message in the read mailbox
  std::vector<uint8_t> last_read_; // last message the master read completely
  bool sm1_repeat_ = false;        // the read mailbox holds a repeat of last_read_
  bool repeat_ack_ = false;
  bool reboot_after_read_ = false;
  int64_t silent_until_ = 0;
  // FoE
  bool foe_open_ = false;
  FoeFile foe_;
  int foe_expected_ = 0;
  int foe_busy_left_ = -1;
  std::deque<FoeFile> files_;     // a deque: storage reads a kept file while more are added
  std::vector<SdoWrite> sdo_;
  std::map<uint32_t, uint32_t> values_;
  // DC
  int64_t clock_offset_ns_;
};

// Builds the SII EEPROM image of a slave (ETG.2010 layout).
std::vector<uint8_t> build_sii(const SlaveConfig &cfg);

// Topology description: one "slave key=value ..." line per slave in bus order, "fault slave=N
// ..." lines, '#' comments. Throws std::runtime_error with the line number on a bad line.
std::vector<SlaveConfig> parse_description(const std::string &text);
std::vector<SlaveConfig> load_description(const std::string &path);

// ---------------- Power-on (a cabinet switched off and on again) ----------------

// A firmware image the slave runs: the newest complete file of its kind.
struct BootedImage {
  uint32_t board = 0;      // 0x5801:00 at its write (gateway slaves), else 0
  std::string kind;        // the image's kind, from its header line ("Halm_SafeIO_ST")
  std::string version;     // from the same header, in four parts ("2.0.2.0")
  std::string file;        // the FoE name it was written under
};

// A slave after a power-on: the identity its EEPROM holds and the images it runs.
struct BootedSlave {
  int position = 0;
  std::string name;        // the device name of its SII
  uint32_t vendor = 0, product = 0, revision = 0, serial = 0;
  std::vector<BootedImage> images;
};

// Kind and version of a firmware image from its header line ("NAME_FOE..._v1.2.3.bin"; the
// part before "_FOE", the version after the last "_v" padded to four parts). False when the
// data does not start with such a line: no image a slave boots.
bool image_header(const std::vector<uint8_t> &data, std::string *kind, std::string *version);

// What each slave runs when it is powered on now.
std::vector<BootedSlave> booted(Segment &seg);

// Powers every slave off and on again once everything handed over is stored: registers, AL
// state, mailboxes and open files start anew; the EEPROM and the files held stay.
std::vector<BootedSlave> power_cycle(Segment &seg);

// The boot record: "boot GENERATION", then per slave a "slave POS name=... vendor=0x...
// product=0x... revision=0x... serial=N" line and an "image POS board=N kind=... version=...
// file=..." line per image it runs.
std::string boot_record(const std::vector<BootedSlave> &slaves, unsigned generation);

}  // namespace ecsim
