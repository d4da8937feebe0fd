// Joint positions before EtherCAT work: one packet of the controller's real-time data port
// (TCP 30005 on eth2's address), its six joint positions saved to the PLC runtime's recipe file.
#pragma once

// 0 when the positions were read and saved, -1 otherwise.
int SavePose();

constexpr int kDataPort = 30005;
constexpr int kDataPacketBytes = 1440;
constexpr int kDataJointOffset = 432;  // six little-endian doubles, J1 first
