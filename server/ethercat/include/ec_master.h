// EtherCAT master: datagrams, slave table, AL states, SII EEPROM, mailbox, CoE SDO, FoE, DC.
// C-style API: ecx_* functions take a context, ec_* functions use the process-wide default
// context. Slave positions count from 1; 0 means "all slaves" where a call allows it.
// Every public call holds the context lock for its whole duration, so two threads never
// interleave frames or mailbox exchanges.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;
typedef uint8_t boolean;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Limits and default time-outs (microseconds).
enum {
  EC_MAXSLAVE = 200,
  EC_MAXNAME = 40,
  EC_MAXSM = 8,
  EC_MAXMBX = 1486,          // largest mailbox that fits one datagram of one frame
  EC_MAXELIST = 64,
  EC_MAXFRAME = 1514,
  EC_TIMEOUTRET = 2000,      // one frame round trip
  EC_TIMEOUTRET3 = 6000,
  EC_TIMEOUTSAFE = 20000,
  EC_TIMEOUTEEP = 20000,
  EC_TIMEOUTTXM = 20000,
  EC_TIMEOUTRXM = 700000,
  EC_TIMEOUTSTATE = 2000000,
  EC_TIMEOUTSII = 2000000,   // all SII reads of one bus configuration
};

// AL states.
enum {
  EC_STATE_NONE = 0x00,
  EC_STATE_INIT = 0x01,
  EC_STATE_PRE_OP = 0x02,
  EC_STATE_BOOT = 0x03,
  EC_STATE_SAFE_OP = 0x04,
  EC_STATE_OPERATIONAL = 0x08,
  EC_STATE_ACK = 0x10,
  EC_STATE_ERROR = 0x10,
};

// Datagram commands.
enum {
  EC_CMD_NOP = 0, EC_CMD_APRD, EC_CMD_APWR, EC_CMD_APRW, EC_CMD_FPRD, EC_CMD_FPWR, EC_CMD_FPRW,
  EC_CMD_BRD, EC_CMD_BWR, EC_CMD_BRW, EC_CMD_LRD, EC_CMD_LWR, EC_CMD_LRW, EC_CMD_ARMW, EC_CMD_FRMW,
};

// ESC registers.
enum {
  ECT_REG_TYPE = 0x0000,
  ECT_REG_PORTDES = 0x0007,
  ECT_REG_ESCSUP = 0x0008,
  ECT_REG_STADR = 0x0010,
  ECT_REG_ALIAS = 0x0012,
  ECT_REG_DLCTL = 0x0100,
  ECT_REG_DLSTAT = 0x0110,
  ECT_REG_ALCTL = 0x0120,
  ECT_REG_ALSTAT = 0x0130,
  ECT_REG_ALSTATCODE = 0x0134,
  ECT_REG_EEPCFG = 0x0500,
  ECT_REG_EEPCTL = 0x0502,
  ECT_REG_EEPSTAT = 0x0502,
  ECT_REG_EEPADR = 0x0504,
  ECT_REG_EEPDAT = 0x0508,
  ECT_REG_FMMU0 = 0x0600,
  ECT_REG_SM0 = 0x0800,
  ECT_REG_SM1 = 0x0808,
  ECT_REG_SM0STAT = 0x0805,
  ECT_REG_SM1STAT = 0x080D,
  ECT_REG_SM1ACT = 0x080E,
  ECT_REG_SM1CONTR = 0x080F,
  ECT_REG_DCTIME0 = 0x0900,
  ECT_REG_DCTIME1 = 0x0904,
  ECT_REG_DCSYSTIME = 0x0910,
  ECT_REG_DCSOR = 0x0918,
  ECT_REG_DCSYSOFFSET = 0x0920,
  ECT_REG_DCSYSDELAY = 0x0928,
  ECT_REG_DCCUC = 0x0980,
  ECT_REG_DCSYNCACT = 0x0981,
  ECT_REG_DCSTART0 = 0x0990,
  ECT_REG_DCCYCLE0 = 0x09A0,
};

// SII EEPROM word addresses.
enum {
  ECT_SII_ALIAS = 0x0004,
  ECT_SII_MANUF = 0x0008,
  ECT_SII_ID = 0x000A,
  ECT_SII_REV = 0x000C,
  ECT_SII_SERIAL = 0x000E,
  ECT_SII_BOOTRXMBX = 0x0014,
  ECT_SII_BOOTTXMBX = 0x0016,
  ECT_SII_RXMBXADR = 0x0018,
  ECT_SII_TXMBXADR = 0x001A,
  ECT_SII_MBXPROTO = 0x001C,
  ECT_SII_SIZE = 0x003E,
};

// Mailbox types and protocol bits.
enum {
  ECT_MBXT_ERR = 0x00, ECT_MBXT_AOE = 0x01, ECT_MBXT_EOE = 0x02, ECT_MBXT_COE = 0x03,
  ECT_MBXT_FOE = 0x04, ECT_MBXT_SOE = 0x05, ECT_MBXT_VOE = 0x0F,
};
enum { ECT_MBXPROT_COE = 0x0004, ECT_MBXPROT_FOE = 0x0008 };

// FoE op codes.
enum { ECT_FOE_READ = 1, ECT_FOE_WRITE = 2, ECT_FOE_DATA = 3, ECT_FOE_ACK = 4, ECT_FOE_ERROR = 5,
       ECT_FOE_BUSY = 6 };

// Error list entry kinds.
typedef enum {
  EC_ERR_TYPE_SDO_ERROR = 0,
  EC_ERR_TYPE_EMERGENCY = 1,
  EC_ERR_TYPE_PACKET_ERROR = 3,
  EC_ERR_TYPE_SDOINFO_ERROR = 4,
  EC_ERR_TYPE_FOE_ERROR = 5,
  EC_ERR_TYPE_FOE_BUF2SMALL = 6,
  EC_ERR_TYPE_FOE_PACKETNUMBER = 7,
  EC_ERR_TYPE_SOE_ERROR = 8,
  EC_ERR_TYPE_MBX_ERROR = 9,
  EC_ERR_TYPE_FOE_FILE_NOTFOUND = 10,
  EC_ERR_TYPE_SII_ERROR = 12,   // an SII word of the slave (Index) could not be read
} ec_err_type;

#pragma pack(push, 1)
// One SyncManager as it lies in the ESC registers (8 bytes from 0x0800 + 8 n):
// start address, length, then control, status, activate and PDI control bytes in SMflags.
typedef struct {
  uint16 StartAddr;
  uint16 SMlength;
  uint32 SMflags;
} ec_smt;
#pragma pack(pop)
static_assert(sizeof(ec_smt) == 8, "SyncManager entry must match the register layout");

// Mailbox buffer: header (6 bytes) and data, as it goes on the wire.
typedef uint8 ec_mbxbuft[EC_MAXMBX + 1];

typedef struct {
  uint16 state;         // AL status as last read (low 4 bits the state, 0x10 error indication)
  uint16 ALstatuscode;
  uint16 configadr;     // configured station address
  uint16 aliasadr;
  uint32 eep_man;       // vendor id from SII
  uint32 eep_id;        // product code from SII
  uint32 eep_rev;       // revision from SII
  uint32 eep_ser;       // serial number from SII
  uint8 eep_8byte;      // the ESC reads 8 bytes per EEPROM read
  uint8 esctype;
  uint16 escfeatures;
  uint16 mbx_l;         // write (master to slave) mailbox length
  uint16 mbx_wo;        // write mailbox offset
  uint16 mbx_rl;        // read mailbox length
  uint16 mbx_ro;        // read mailbox offset
  uint16 mbx_proto;     // supported mailbox protocols
  uint8 mbx_cnt;        // last mailbox counter used (1..7)
  uint8 mbx_rep;        // SM1 repeat request toggle state
  uint16 boot_l, boot_wo, boot_rl, boot_ro;  // bootstrap mailbox from SII
  ec_smt SM[EC_MAXSM];
  uint8 SMtype[EC_MAXSM];
  boolean hasdc;
  int32 pdelay;
  char name[EC_MAXNAME + 1];
} ec_slavet;

typedef struct {
  int64 Time;           // microseconds on the master clock
  boolean Signal;
  uint16 Slave;
  uint16 Index;
  uint8 SubIdx;
  ec_err_type Etype;
  int32 ErrorCode;      // SDO abort code, FoE/mailbox error code, emergency error code
} ec_errort;

struct ec_transport;
typedef struct ecx_port ecx_portt;

// Called after every acknowledged FoE data packet: slave, packet number, bytes still to send.
typedef int (*ec_foe_hook)(uint16 slave, int packetnumber, int datasize);

typedef struct ecx_context {
  ecx_portt *port;
  ec_slavet *slavelist;
  int *slavecount;
  int maxslave;
  ec_foe_hook FOEhook;
} ecx_contextt;

// The default context and its slave table. ec_slave[0] is the master's summary entry.
extern ecx_contextt ecx_context;
extern ec_slavet ec_slave[EC_MAXSLAVE];
extern int ec_slavecount;
extern boolean EcatError;

// ---- clock: every time-out and wait of the master runs on this clock ----
struct ec_clock {
  virtual ~ec_clock() = default;
  virtual int64 now_us() = 0;
  virtual void sleep_us(int64 us) = 0;
};
// Replaces the clock (nullptr restores the monotonic system clock).
void ec_set_clock(ec_clock *clock);
ec_clock *ec_get_clock();
int64 osal_current_time_us();
void osal_usleep(uint32 usec);
typedef struct { int64 stop; } osal_timert;
void osal_timer_start(osal_timert *t, uint32 timeout_us);
boolean osal_timer_is_expired(osal_timert *t);
// The least time any call waits for the bus before it gives up (default 0: each call's own
// time-out). The time-outs are made for a real segment, answering within microseconds; a
// simulated one on a busy machine may not be scheduled for tens of milliseconds.
void ec_set_timeout_floor(int64 us);
int64 ec_timeout_floor();
// The same for the waits for a slave's mailbox answer (default 0); the larger floor holds.
void ec_set_mailbox_timeout_floor(int64 us);
int64 ec_mailbox_timeout_floor();

// A clock for tests: time moves only when somebody sleeps or advances it.
struct ec_manual_clock : ec_clock {
  int64 now_us() override;
  void sleep_us(int64 us) override;
  void advance_us(int64 us) { sleep_us(us); }
 private:
  std::atomic<int64> t_{1000000};
};

// ---- transports ----
struct ec_transport {
  virtual ~ec_transport() = default;
  // Sends one Ethernet frame; returns the bytes sent or -1.
  virtual int send(const uint8 *frame, int len) = 0;
  // Waits up to timeout_us for one frame; returns its length, 0 on time-out, -1 on error.
  virtual int recv(uint8 *buf, int cap, int64 timeout_us) = 0;
};
// Frame handler of an in-process peer: gets the master's frame and fills the answer.
// Returns the answer's length, or 0 when the frame is lost (no answer).
typedef int (*ec_inproc_handler)(void *user, const uint8 *frame, int len, uint8 *answer, int cap);
// Makes ec_init(name) use the in-process peer instead of a raw socket. Each frame exchanged
// also moves the clock on by rtt_us; a lost frame costs the receive time-out.
void ec_inproc_register(const char *name, ec_inproc_handler handler, void *user, int64 rtt_us = 20);
void ec_inproc_unregister(const char *name);

// Counters of the default port (frames sent and answered, frames that were never answered).
typedef struct { uint64 sent; uint64 received; uint64 lost; } ec_port_stats;
ec_port_stats ec_get_port_stats();

// ---- log sink (default: standard error) ----
enum { EC_LOG_DEBUG = 0, EC_LOG_INFO = 1, EC_LOG_WARNING = 2, EC_LOG_ERROR = 3 };
typedef void (*ec_log_fn)(int level, const char *text);
void ec_set_log(ec_log_fn fn);
void ec_log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- context calls ----
// ecx_init: 1 when the port on ifname (an in-process peer of that name, else a raw socket) is
// open, 0 otherwise; an open port is closed first, the slave table is kept.
// ecx_config_init: counts the slaves (0 when none answer, -1 when they cannot be addressed),
// gives slave n the station address 0x1000 + n, reads identity and mailbox words from the SII,
// sets up the mailbox SyncManagers and requests PRE-OP (without waiting for it). SII reads are
// retried for up to EC_TIMEOUTSII; a slave still unread goes on the error list and into the
// log, and the result (and ec_slavecount) counts only the slaves in front of it.
// ecx_statecheck: polls the AL status (slave 0: all, by broadcast) every 1 ms until its state
// bits equal reqstate or timeout runs out; returns the AL status word (state and error bit).
// ecx_readeepromAP/FP: 8 bytes when the ESC reads 8 at a time, else 4; 0 on failure.
// ecx_readeepromAP_ok: the same read, 1 with the bytes in *value, 0 when it failed (a read
// of zeros is told from a failed one).
// ecx_writeeeprom*: 1 when the ESC reported the word written, 0 otherwise.
// ecx_mbxreceive: the next mailbox message (mailbox errors included, CoE emergencies go to the
// error list); a lost read is recovered with the SyncManager repeat request.
// ecx_SDOwrite: expedited download up to 4 bytes, normal download up to the mailbox size;
// returns the working counter (> 0) or 0, with an abort or mailbox error on the error list.
int ecx_init(ecx_contextt *context, const char *ifname);
void ecx_close(ecx_contextt *context);
int ecx_config_init(ecx_contextt *context, uint8 usetable);
int ecx_config(ecx_contextt *context, uint8 usetable, void *pIOmap);
boolean ecx_configdc(ecx_contextt *context);
int ecx_readstate(ecx_contextt *context);
int ecx_writestate(ecx_contextt *context, uint16 slave);
uint16 ecx_statecheck(ecx_contextt *context, uint16 slave, uint16 reqstate, int timeout);
void ecx_dcsync0(ecx_contextt *context, uint16 slave, boolean act, uint32 CyclTime, int32 CyclShift);
int ecx_eeprom2master(ecx_contextt *context, uint16 slave);
int ecx_eeprom2pdi(ecx_contextt *context, uint16 slave);
uint32 ecx_readeeprom(ecx_contextt *context, uint16 slave, uint16 eeproma, int timeout);
int ecx_writeeeprom(ecx_contextt *context, uint16 slave, uint16 eeproma, uint16 data, int timeout);
uint64 ecx_readeepromAP(ecx_contextt *context, uint16 aiadr, uint16 eeproma, int timeout);
int ecx_readeepromAP_ok(ecx_contextt *context, uint16 aiadr, uint16 eeproma, int timeout, uint64 *value);
int ecx_writeeepromAP(ecx_contextt *context, uint16 aiadr, uint16 eeproma, uint16 data, int timeout);
uint64 ecx_readeepromFP(ecx_contextt *context, uint16 configadr, uint16 eeproma, int timeout);
int ecx_writeeepromFP(ecx_contextt *context, uint16 configadr, uint16 eeproma, uint16 data, int timeout);
int ecx_mbxsend(ecx_contextt *context, uint16 slave, ec_mbxbuft *mbx, int timeout);
int ecx_mbxreceive(ecx_contextt *context, uint16 slave, ec_mbxbuft *mbx, int timeout);
int ecx_SDOwrite(ecx_contextt *context, uint16 slave, uint16 index, uint8 subindex, boolean CA,
                 int psize, const void *p, int timeout);
int ecx_FOEdefinehook(ecx_contextt *context, ec_foe_hook hook);
boolean ecx_iserror(ecx_contextt *context);
boolean ecx_poperror(ecx_contextt *context, ec_errort *ec);
void ecx_pusherror(ecx_contextt *context, const ec_errort *ec);
const char *ecx_elist2string(ecx_contextt *context);

// Datagrams on a port. Each is retried when its frame is lost, until timeout (us) runs out.
// The result is the working counter, or a value <= 0 when no answer came (EC_NOFRAME).
enum { EC_NOFRAME = -1 };
int ecx_BRD(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout);
int ecx_BWR(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout);
int ecx_APRD(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout);
int ecx_APWR(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout);
int ecx_FPRD(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout);
int ecx_FPWR(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout);
int ecx_APRDw(ecx_portt *port, uint16 ADP, uint16 ADO, int timeout, uint16 *value);
int ecx_FPRDw(ecx_portt *port, uint16 ADP, uint16 ADO, int timeout, uint16 *value);
int ecx_FPWRw(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 data, int timeout);
int ecx_APWRw(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 data, int timeout);

uint8 ec_nextmbxcnt(uint8 cnt);
void ec_clearmbx(ec_mbxbuft *mbx);

// ---- default-context calls ----
int ec_init(const char *ifname);
void ec_close(void);
int ec_config_init(uint8 usetable);
int ec_config(uint8 usetable, void *pIOmap);
boolean ec_configdc(void);
int ec_readstate(void);
int ec_writestate(uint16 slave);
uint16 ec_statecheck(uint16 slave, uint16 reqstate, int timeout);
void ec_dcsync0(uint16 slave, boolean act, uint32 CyclTime, int32 CyclShift);
int ec_eeprom2master(uint16 slave);
int ec_eeprom2pdi(uint16 slave);
uint32 ec_readeeprom(uint16 slave, uint16 eeproma, int timeout);
int ec_writeeeprom(uint16 slave, uint16 eeproma, uint16 data, int timeout);
uint64 ec_readeepromAP(uint16 aiadr, uint16 eeproma, int timeout);
int ec_readeepromAP_ok(uint16 aiadr, uint16 eeproma, int timeout, uint64 *value);
int ec_writeeepromAP(uint16 aiadr, uint16 eeproma, uint16 data, int timeout);
uint64 ec_readeepromFP(uint16 configadr, uint16 eeproma, int timeout);
int ec_writeeepromFP(uint16 configadr, uint16 eeproma, uint16 data, int timeout);
int ec_mbxsend(uint16 slave, ec_mbxbuft *mbx, int timeout);
int ec_mbxreceive(uint16 slave, ec_mbxbuft *mbx, int timeout);
int ec_SDOwrite(uint16 slave, uint16 index, uint8 subindex, boolean CA, int psize, const void *p,
                int timeout);
int ec_FOEdefinehook(ec_foe_hook hook);
boolean ec_iserror(void);
boolean ec_poperror(ec_errort *ec);
const char *ec_elist2string(void);
int ec_BRD(uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout);
int ec_BWR(uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout);
int ec_APRD(uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout);
int ec_APWR(uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout);
int ec_FPRD(uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout);
int ec_FPWR(uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout);

// ---- FoE write and state check of the update engine ----
// ecx_FOEwrite: > 0 success; 0 with g_TempFoeWriteErrCode 0x7000 (the request or a data
// packet not taken), 0x7001 or 0x7015; -10 FoE error 0x8001, -5 other FoE error (code in
// g_TempFoeWriteErrCode), -7 wrong packet number, -3 unexpected answer (both leave the answer's
// 32-bit field) or one too short to carry it (0x7001). Data per packet: the write mailbox
// length minus 12 up to a mailbox of 127 bytes, else 116.
// ecx_statecheck_new: like ecx_statecheck, acknowledging an error indication up to four times
// (switching SYNC0 off first when it is active); returns the 4-bit state, 0 for a position
// beyond the slave count.
// Code of the last failed FoE write (0x7000 a packet not sent, 0x7001 no valid answer,
// 0x7015 too many BUSY answers, or the slave's FoE error code).
extern uint32 g_TempFoeWriteErrCode;
int ecx_FOEwrite(ecx_contextt *context, uint16 slave, char *filename, uint32 password, int psize,
                 void *p, int timeout);
int ec_FOEwrite(uint16 slave, char *filename, uint32 password, int psize, void *p, int timeout);
uint16 ecx_statecheck_new(ecx_contextt *context, uint16 slave, uint16 reqstate, int timeout);
uint16 ec_statecheck_new(uint16 slave, uint16 reqstate, int timeout);
int contains_substring(const char *filename, const char *const *substrings, size_t count);
