// The update engine's FoE file write and AL state check.
#include <cstdio>
#include <cstring>

#include "internal.h"

uint32 g_TempFoeWriteErrCode = 0;

namespace {

// Firmware names whose last full data packet is not followed by an empty one.
const char *const kNoEmptyPacketNames[] = {
    "SVX_Servo_RX_FOE", "Halm_Servo_RX_FOE", "Tesk6_Servo_RX_FOE", "Tesk6_Servo_FOE",
    "Svx_Servo_RX_FOE", "SCB",               "FeedBack",
};

enum { FOE_HDR = 6, FOE_MAXDATA = 116, FOE_TX_REQUEST_TIMEOUT = 400000, FOE_TX_DATA_TIMEOUT = 20000,
       FOE_MAX_BUSY = 500, FOE_BUSY_WAIT_US = 20000 };

enum { CODE_REQUEST_NOT_SENT = 0x7000, CODE_NO_ANSWER = 0x7001, CODE_TOO_BUSY = 0x7015 };

// Puts an FoE failure on the context's error list and returns the entry.
ec_errort foe_error(ecx_contextt *context, uint16 slave, ec_err_type type, uint32 code) {
  ec_errort e{};
  e.Time = osal_current_time_us();
  e.Signal = TRUE;
  e.Slave = slave;
  e.Etype = type;
  e.ErrorCode = int32(code);
  ecx_pusherror(context, &e);
  return e;
}

}  // namespace

int contains_substring(const char *filename, const char *const *substrings, size_t count) {
  if (!filename || !substrings) return 0;
  for (size_t i = 0; i < count; i++)
    if (substrings[i] && std::strstr(filename, substrings[i])) return 1;
  return 0;
}

int ecx_FOEwrite(ecx_contextt *context, uint16 slave, char *filename, uint32 password, int psize, void *p,
                 int timeout) {
  ec_guard g;
  if (slave < 1 || int(slave) > *context->slavecount) {
    ec_log(EC_LOG_ERROR, "failed to send write request, wkc = %d.", 0);
    g_TempFoeWriteErrCode = CODE_REQUEST_NOT_SENT;
    return 0;
  }
  ec_slavet &s = context->slavelist[slave];
  // A small mailbox is filled (mailbox and FoE headers take 12 bytes); from 128 bytes on every
  // packet carries 116 bytes, what the slaves' boot loaders expect.
  int maxdata = s.mbx_l <= 127 ? int(s.mbx_l) - MBX_HDR - FOE_HDR : FOE_MAXDATA;
  if (maxdata <= 0 || s.mbx_l > EC_MAXMBX) {
    ec_log(EC_LOG_ERROR, "failed to send write request, wkc = %d.", 0);
    g_TempFoeWriteErrCode = CODE_REQUEST_NOT_SENT;
    return 0;
  }
  if (psize < 0) psize = 0;

  bool no_empty = contains_substring(filename, kNoEmptyPacketNames,
                                     sizeof kNoEmptyPacketNames / sizeof kNoEmptyPacketNames[0]) != 0;
  const char *choice = no_empty ? "The filename contains one of the target substrings."
                                : "No target substrings found in the filename.";
  ec_log(EC_LOG_INFO, "%s\n", choice);
  std::printf("%s", choice);
  std::fflush(stdout);

  ec_mbxbuft in, out;
  ecx_mbxreceive(context, slave, &in, 0);  // drop a pending message

  int fnsize = filename ? int(std::strlen(filename)) : 0;
  if (fnsize > maxdata) fnsize = maxdata;
  ec_clearmbx(&out);
  uint8 cnt = ec_nextmbxcnt(s.mbx_cnt);
  s.mbx_cnt = cnt;
  mbx_header(out, uint16(FOE_HDR + fnsize), ECT_MBXT_FOE, cnt);
  out[6] = ECT_FOE_WRITE;
  out[7] = 0;
  put32(out + 8, password);
  if (fnsize) std::memcpy(out + 12, filename, size_t(fnsize));

  int result = 0;
  uint32 code = 0;
  uint32 last_field = 0;
  bool malformed = false;  // an answer too short to carry its field: no valid answer
  int wkc = ecx_mbxsend(context, slave, &out, FOE_TX_REQUEST_TIMEOUT);
  if (wkc <= 0) {
    ec_log(EC_LOG_ERROR, "failed to send write request, wkc = %d.", wkc);
    code = CODE_REQUEST_NOT_SENT;
  } else {
    const uint8 *data = static_cast<const uint8 *>(p);
    int sent_bytes = 0;       // bytes handed to the slave so far
    int last_segment = 0;     // size of the last data packet sent
    int sendpacket = 0;       // data packets sent
    int acked = 0;            // last acknowledged packet number
    bool final_empty = false; // an empty packet is due after the last full one
    int busy = 0;
    int i = 0;
    for (;;) {
      i++;
      wkc = ecx_mbxreceive(context, slave, &in, timeout);
      if (wkc <= 0) {
        ec_log(EC_LOG_ERROR, "i = %d, failed to read slave response, wkc = %d.", i, wkc);
        code = CODE_NO_ANSWER;
        result = 0;
        break;
      }
      uint8 type = in[5] & 0x0F;
      uint8 opcode = in[6];
      last_field = get32(in + 8);
      if (type != ECT_MBXT_FOE) {
        ec_log(EC_LOG_ERROR, "i = %d, not foe mode %d", i, type);
        std::printf("i = %d, not foe mode %d\n", i, type);
        result = -3;
        break;
      }
      uint16 answer_len = get16(in);
      if (answer_len < FOE_HDR) {
        // Too short to hold an op code and its 32-bit field: nothing of it can be trusted.
        ec_log(EC_LOG_ERROR, "i = %d, malformed FoE answer of %u bytes", i, unsigned(answer_len));
        std::printf("i = %d, malformed FoE answer of %u bytes\n", i, unsigned(answer_len));
        foe_error(context, slave, EC_ERR_TYPE_PACKET_ERROR, answer_len);
        result = -3;
        malformed = true;
        code = CODE_NO_ANSWER;
        break;
      }
      bool send_next = false;
      if (opcode == ECT_FOE_BUSY) {
        busy++;
        if (busy > FOE_MAX_BUSY) {
          ec_log(EC_LOG_ERROR, "FoE BUSY retry exceeded, slave=%u, sendpacket=%d, busyCount=%d", slave, sendpacket,
                 busy);
          code = CODE_TOO_BUSY;
          result = 0;
          break;
        }
        if (busy % 50 == 0)
          ec_log(EC_LOG_WARNING, "FoE BUSY retrying, sendpacket=%d, busyCount=%d", sendpacket, busy);
        osal_usleep(FOE_BUSY_WAIT_US);
        if (sendpacket > 0 && sendpacket > acked) {
          // The slave did not take the last data packet: send it again.
          sendpacket--;
          sent_bytes -= last_segment;
          if (last_segment == 0) final_empty = true;
        }
        // Before any data packet was acknowledged a BUSY counts as the ACK of packet 0.
        send_next = true;
      } else if (opcode == ECT_FOE_ACK) {
        busy = 0;
        int packetnumber = int(last_field);
        if (packetnumber != sendpacket) {
          ec_log(EC_LOG_ERROR, "packetnumber=%d,sendpacket=%d,aFOEp->OpCode=%d", packetnumber, sendpacket, opcode);
          ec_log(EC_LOG_ERROR, "i = %d, err : EC_ERR_TYPE_FOE_PACKETNUMBER.\n", i);
          std::printf("i = %d, err : EC_ERR_TYPE_FOE_PACKETNUMBER.\n", i);
          foe_error(context, slave, EC_ERR_TYPE_FOE_PACKETNUMBER, uint32(packetnumber));
          result = -7;
          break;
        }
        acked = packetnumber;
        if (context->FOEhook) context->FOEhook(slave, packetnumber, psize - sent_bytes);
        send_next = true;
      } else if (opcode == ECT_FOE_ERROR) {
        result = last_field == 0x8001 ? -10 : -5;
        ec_errort e = foe_error(context, slave, EC_ERR_TYPE_FOE_ERROR, last_field);
        ec_log(EC_LOG_ERROR, "i = %d, err : ECT_FOE_ERROR \n aFOEp->ErrorCode = 0x%4x\n", i, last_field);
        std::printf("i = %d, err : ECT_FOE_ERROR \n aFOEp->ErrorCode = 0x%4x\n", i, last_field);
        const char *t = ec_errtext(e);
        ec_log(EC_LOG_ERROR, "err :%s\n", t);
        std::printf("err :%s\n", t);
        break;
      } else {
        ec_log(EC_LOG_ERROR, "i = %d, err : EC_ERR_TYPE_PACKET_ERROR\n", i);
        std::printf("i = %d, unexpected OpCode = 0x%02x\n", i, opcode);
        ec_errort e = foe_error(context, slave, EC_ERR_TYPE_PACKET_ERROR, opcode);
        const char *t = ec_errtext(e);
        ec_log(EC_LOG_ERROR, "err :%s\n", t);
        std::printf("err :%s\n", t);
        result = -3;
        break;
      }
      if (!send_next) continue;
      int left = psize - sent_bytes;
      if (left <= 0 && !final_empty) {
        result = wkc;  // the slave acknowledged everything
        break;
      }
      int segment = left < maxdata ? left : maxdata;
      final_empty = segment == maxdata && segment == left && !no_empty;
      sendpacket++;
      ec_clearmbx(&out);
      cnt = ec_nextmbxcnt(s.mbx_cnt);
      s.mbx_cnt = cnt;
      mbx_header(out, uint16(FOE_HDR + segment), ECT_MBXT_FOE, cnt);
      out[6] = ECT_FOE_DATA;
      out[7] = 0;
      put32(out + 8, uint32(sendpacket));
      if (segment > 0) std::memcpy(out + 12, data + sent_bytes, size_t(segment));
      sent_bytes += segment;
      last_segment = segment;
      wkc = ecx_mbxsend(context, slave, &out, FOE_TX_DATA_TIMEOUT);
      if (wkc <= 0) {
        // Not placed in the mailbox, as a request that is not: a pulled link ends here too, and
        // without a code the board's failure would read as no failure at all.
        ec_log(EC_LOG_ERROR, "i = %d, failed to send data packet %d, wkc = %d.", i, sendpacket, wkc);
        result = 0;
        code = CODE_REQUEST_NOT_SENT;
        break;
      }
    }
  }
  if (result == 0 || malformed) {
    g_TempFoeWriteErrCode = code;
  } else if (result < 0) {
    // The 32-bit field of the last answer: the slave's error code, or the packet number of a
    // wrong ACK, or whatever an unexpected answer carried there.
    g_TempFoeWriteErrCode = last_field;
  }
  return result;
}

int ec_FOEwrite(uint16 slave, char *filename, uint32 password, int psize, void *p, int timeout) {
  return ecx_FOEwrite(&ecx_context, slave, filename, password, psize, p, timeout);
}

uint16 ecx_statecheck_new(ecx_contextt *context, uint16 slave, uint16 reqstate, int timeout) {
  ec_guard g;
  if (int(slave) > *context->slavecount) {
    ec_log(EC_LOG_ERROR, "refused to update, slave is %d, count is %d.", slave, *context->slavecount);
    return 0;
  }
  ecx_portt *port = context->port;
  ec_slavet *sl = context->slavelist;
  osal_timert t;
  osal_timer_start(&t, uint32(timeout));
  uint16 rval = 0;
  uint16 state = 0;
  int acks = 0;
  bool timed_out = false;
  for (;;) {
    rval = 0;
    if (slave == 0) {
      uint8 b[2] = {0, 0};
      if (ecx_BRD(port, 0, ECT_REG_ALSTAT, 2, b, EC_TIMEOUTRET) > 0) rval = get16(b);
    } else {
      uint8 r[6] = {0};
      if (ecx_FPRD(port, sl[slave].configadr, ECT_REG_ALSTAT, 6, r, EC_TIMEOUTRET) > 0) {
        rval = get16(r);
        sl[slave].ALstatuscode = get16(r + 4);
      }
    }
    state = rval & 0x0F;
    if (state == reqstate) break;
    osal_usleep(1000);
    if ((rval & 0xF0) && acks < 4) {
      acks++;
      ec_log(EC_LOG_WARNING, "There is an error, rval = 0x%x, alstatuscode = 0x%x.", rval, sl[slave].ALstatuscode);
      uint8 dc = 0;
      uint16 adr = slave == 0 ? 0 : sl[slave].configadr;
      int dwkc = slave == 0 ? ecx_BRD(port, 0, ECT_REG_DCSYNCACT, 1, &dc, EC_TIMEOUTRET)
                            : ecx_FPRD(port, adr, ECT_REG_DCSYNCACT, 1, &dc, EC_TIMEOUTRET);
      if (dwkc > 0 && dc != 0) {
        ec_log(EC_LOG_INFO, "read dc is active, ready to disable.");
        ecx_dcsync0(context, slave, FALSE, 8000, 0);
      }
      uint8 ctl[6] = {0};
      put16(ctl, uint16(reqstate | EC_STATE_ACK));
      if (slave == 0)
        ecx_BWR(port, 0, ECT_REG_ALCTL, 6, ctl, EC_TIMEOUTRET);
      else
        ecx_FPWR(port, adr, ECT_REG_ALCTL, 6, ctl, EC_TIMEOUTRET);
      continue;
    }
    if (osal_timer_is_expired(&t)) {
      timed_out = true;
      break;
    }
  }
  sl[slave].state = rval;
  ec_log(EC_LOG_INFO, "state=%d,reqstate=%d,isTimeout=%d,rval=0x%x.", state, reqstate, timed_out ? 1 : 0, rval);
  return state;
}

uint16 ec_statecheck_new(uint16 slave, uint16 reqstate, int timeout) {
  return ecx_statecheck_new(&ecx_context, slave, reqstate, timeout);
}
