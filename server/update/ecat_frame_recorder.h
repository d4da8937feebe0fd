// Records the EtherCAT frames of an update run on eth0 into the service folder with tcpdump.
#pragma once

class EcatFrameRecorder {
public:
    // Starts a capture; a failed start is logged and the object stays passive.
    EcatFrameRecorder();
    ~EcatFrameRecorder();
    EcatFrameRecorder(const EcatFrameRecorder&) = delete;
    EcatFrameRecorder& operator=(const EcatFrameRecorder&) = delete;

    // Ends the capture when this object started it.
    void stop();
    // Ends any capture of this process: 0, or -1 when tcpdump could not be ended.
    static int stopIfRecording();

    // 0 started (or already running), -1 PLC runtime not stopped, -3 no local time, -5 the
    // shell command failed, -6 the run record cannot name the capture (it is ended again).
    static int startRecordEcatFrame();
    // 0 ended (or nothing ran), -1 tcpdump could not be killed.
    static int endRecordEcatFrame();

private:
    bool m_started = false;
};
