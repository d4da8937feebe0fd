/*
 * Carries an update worker thread from its start to its end: it checks the staging folders, takes
 * the request, stops the PLC runtime, brings up EtherCAT on eth0, and then either lets the model's
 * updater work through the cabinet or writes to one chosen slave. Both worker bodies call beginRun
 * before init, because init reads the request that beginRun copies into m_req. They leave through
 * endRun, which brings g_ErrorCode into line with the statuses in VelmoInfo before the thread
 * ends. Those statuses and the code are the run's result.
 */
#include "velmo_foe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "concreteType/velmo_update.h"
#include "ec_master.h"
#include "ecat_frame_recorder.h"
#include "engine_clock.h"
#include "general_tools.h"
#include "jungleLog.h"
#include "run_record.h"
#include "save_pose.h"

namespace {

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// One staging folder: made when absent; a real folder of ours, then with mode 0700. Whatever
// else lies at its path (a folder, file or link another user put there while the path was free)
// is moved aside or removed, logged, and a fresh folder of ours put there: nothing staged into
// it is trusted then. The reason tells what was replaced, or why no folder can be made.
enum class Folder { Fit, Replaced, Unfit };
Folder prepareFolder(const char* path, std::string& reason)
{
    struct stat st {};
    // The usual case, a folder of ours as it should be (nobody else can replace a folder of
    // ours in /tmp or below one): one look.
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700)
        return Folder::Fit;
    // EEXIST is no failure here: what already lies at the path is examined below.
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
        reason = std::string("no folder ") + path + " can be made (" + strerror(errno) + ")";
        LOGE("%s.", reason.c_str());
        return Folder::Unfit;
    }
    // Not opened unless it is a folder: a FIFO there does not hold us.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Owner and mode are checked and set through the open descriptor, not the path, so the object
    // examined is the one changed. A folder of ours with mode 0755, say, is set to 0700 and counts
    // as Fit. A link fails to open because of O_NOFOLLOW and goes on to the replacement.
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
        Folder state = Folder::Fit;
        if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
            reason = std::string("the mode of ") + path + " cannot be set (" + strerror(errno) + ")";
            LOGE("%s.", reason.c_str());
            state = Folder::Unfit;
        }
        close(fd);
        return state;
    }
    if (fd >= 0)
        close(fd);
    // Looked at again because st may be empty or out of date by now, and the description below
    // needs the object that is there.
    if (lstat(path, &st) != 0) {
        reason = std::string(path) + " cannot be looked at (" + strerror(errno) + ")";
        LOGE("%s.", reason.c_str());
        return Folder::Unfit;
    }
    const std::string found = describeObject(st);
    // Another user's object at the path is moved or removed by root in sticky /tmp; the fresh
    // folder is made beside /tmp/tUpdate, where a foreign folder lands.
    std::string name = path + strlen("/tmp/");
    // For "/tmp/tUpdate/slave" the name becomes "tUpdate-slave" and the template
    // "/tmp/.tUpdate-slave.XXXXXX". The prefix is skipped unchecked, so each path passed in must
    // begin with "/tmp/".
    std::replace(name.begin(), name.end(), '/', '-');
    std::string temp = "/tmp/." + name + ".XXXXXX";
    // mkdtemp writes the chosen name into temp, so the later calls see the real folder.
    if (!mkdtemp(&temp[0]) || !runrecord::putOwnInPlace(temp.c_str(), path)) {
        // The reason is built before rmdir, which could overwrite errno.
        reason = std::string(path) + " is " + found + " and cannot be replaced (" + strerror(errno) + ")";
        LOGE("%s.", reason.c_str());
        rmdir(temp.c_str());
        return Folder::Unfit;
    }
    reason = std::string(path) + " was " + found + ": replaced by a folder of the service, nothing found there is used";
    LOGW("%s.", reason.c_str());
    return Folder::Replaced;
}

}  // namespace

bool prepareUpdateFolders(std::string& reason)
{
    // Start-up, the version route and the runs prepare them: one at a time.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // The parent stands first, since the other three lie inside it and the loop below ends early
    // only for this entry.
    const char* folders[] = {"/tmp/tUpdate", "/tmp/tUpdate/slave", "/tmp/tUpdate/control", "/tmp/tUpdate/kernel"};
    bool ok = true;
    reason.clear();
    for (const char* path : folders) {
        std::string why;
        const Folder state = prepareFolder(path, why);
        // Tests ok before it is updated, so the first folder that is not Fit gives the reason.
        // Later folders are still prepared, and a Replaced one also makes the result false.
        if (state != Folder::Fit && ok)
            reason = why;
        ok = ok && state == Folder::Fit;
        // Nothing is made inside a folder that is not ours.
        if (state == Folder::Unfit && path == folders[0])
            break;
    }
    return ok;
}

VelmoFoe::VelmoFoe()
{
    memset(m_writeFilebuffer, 0, sizeof m_writeFilebuffer);
    memset(m_readFilebuffer, 0, sizeof m_readFilebuffer);
}

VelmoFoe& VelmoFoe::instance()
{
    // Built on the first call. The object holds two buffers of 8 MiB each, so it must stay in
    // static storage and not on a thread's stack.
    static VelmoFoe foe;
    return foe;
}

void VelmoFoe::settleOutcome()
{
    VelmoInfo& info = VelmoInfo::instance();
    bool failed = false;
    // A whole run failed if at least one firmware or XML slot failed; a single update has just its
    // one status.
    if (info.m_toolStatus == kToolAllUpdate) {
        for (const auto& slot : info.m_fwUpdateStatus)
            failed = failed || slot == kFailUpdate;
        for (const auto& slot : info.m_xmlUpdateStatus)
            failed = failed || slot == kFailUpdate;
    } else {
        failed = info.m_singleUpdateStatus == kFailUpdate;
    }
    // A code stands for a failed component, and a failed component has its code.
    const uint32_t code = g_ErrorCode.load();
    // With a failed slot and code 0 the run gets 0x7014 if a stop was requested, else 0x7013. With
    // no failed slot a leftover 0x7002, say, is reset to 0. A failure that already has a code
    // keeps it.
    if (failed && code == 0) {
        g_ErrorCode = info.isStopRequested() ? kErrStopped : kErrRunFailed;
        LOGE("the run failed without a code of its own.g_ErrorCode=0x%x", g_ErrorCode.load());
    } else if (!failed && code != 0) {
        LOGI("the code 0x%x of a try that a later one made good is cleared.", code);
        g_ErrorCode = 0;
    }
}

void VelmoFoe::endRun()
{
    // Must come before exitUpdateThd, which ends a registered worker's thread, so that nothing
    // after it would run.
    settleOutcome();
    LOGI("fixed waits of the run: %lld ms", static_cast<long long>(engine::waitedUs() / 1000));
    VelmoInfo::instance().exitUpdateThd();
    // exitUpdateThd returns only to a caller that is no registered worker; the run ends anyway.
    pthread_exit(nullptr);
}

bool VelmoFoe::stopRequested() const
{
    return VelmoInfo::instance().isStopRequested();
}

bool VelmoFoe::beginRun(int toolStatus)
{
    VelmoInfo& info = VelmoInfo::instance();
    info.m_IsExistUpdateThread = true;
    info.m_toolStatus = toolStatus;
    // Restarts the count of fixed waits, so the total that endRun logs is that of this run.
    engine::resetWaited();
    // Taken before the folder check, so m_req is filled even when this returns false;
    // allUpdateThdFunc logs its cabinet type in that case too.
    m_req = info.takeRequest();
    std::string why;
    if (prepareUpdateFolders(why))
        return true;
    g_ErrorCode = kErrFileRead;
    LOGE("the staging folders are not fit for use: %s.g_ErrorCode=0x%x", why.c_str(), g_ErrorCode.load());
    return false;
}

int VelmoFoe::expectedSlaveCount() const
{
    // A seventh axis adds one slave: a small cabinet then has 8 + 1 = 9. The SelaLite gateway and
    // YELT counts are fixed.
    const int extra = m_req.sevenAxis ? 1 : 0;
    if (m_req.cabType == "small")
        return 8 + extra;
    if (m_req.cabType == "big")
        return 9 + extra;
    if (VelmoInfo::instance().m_actulArmType == "SelaLite" && m_req.cabType == "vrax")
        return 1;
    if (m_req.cabType == "YELT")
        return 4;
    // No bus has -1 slaves, so init then goes through all its scans before it carries on.
    return -1;
}

int VelmoFoe::init()
{
    // The flag only adds a log line; the whole bring-up is done again for every run.
    if (m_isFinishInit)
        LOGI("eth0 have inited.");
    LOGI("Start initializing eth0.");
    // Pose and Redis data are saved before the step that stops the PLC runtime. A pose that cannot
    // be saved is logged and does not hold up the update.
    if (SavePose() != 0)
        LOGW("failed to save point.");
    GeneralTools::saveRedisAndSync();
    if (sendRSToServoByCodesys() == -1)
        return -1;
    if (ec_init("eth0") <= 0) {
        LOGE("failed to init.");
        return -2;
    }
    LOGI("eth0 init success.");
    const int expected = expectedSlaveCount();
    for (int scan = 1;; ++scan) {
        // Each pass scans the bus anew, so ec_slavecount is fresh for the comparison below.
        // Finding no slave at all ends the bring-up at once and closes the port, without a retry.
        if (ec_config_init(FALSE) <= 0) {
            LOGE("slaves config read failed.");
            ec_close();
            return -3;
        }
        LOGI("slaves config read done.");
        // FALSE switches the SYNC0 signal of the drives off, from the last to the first.
        for (int pos = m_req.lastServoId; pos >= m_req.firstServoId; --pos)
            ec_dcsync0(static_cast<uint16>(pos), FALSE, 8000, 0);
        if (ec_slavecount == expected) {
            LOGI("%d slaves found and configured, start to update firmware and xml.", ec_slavecount);
            break;
        }
        LOGE("%d slaves found and configured, actual slave count and choose slave count is not match.", ec_slavecount);
        LOGI("will retry after 1s, retry %d times left", 4 - scan);
        engine::waitMs(1000);
        // The third mismatch is accepted and init still returns 0, so callers cannot take 0 as
        // proof that every slave is present.
        if (scan == 3)
            break;
        LOGI("continue");
    }
    LOGI("End of initialization eth0.");
    m_isFinishInit = true;
    return 0;
}

void VelmoFoe::reportInitFailure(int ret)
{
    // Must match the return values of init. Whatever is neither -1 nor -2 is reported as a slave
    // configuration error, so a new value needs its own branch.
    if (ret == -1) {
        g_ErrorCode = kErrPlcStop;
        LOGE("failed to run cmd:pkill -9 codesyscontrol.g_ErrorCode=0x%x", g_ErrorCode.load());
    } else if (ret == -2) {
        g_ErrorCode = kErrEthInit;
        LOGE("failed to init eth0.g_ErrorCode=0x%x", g_ErrorCode.load());
    } else {
        g_ErrorCode = kErrSlaveConfig;
        LOGE("slaves config read failed.g_ErrorCode=0x%x", g_ErrorCode.load());
    }
}

void VelmoFoe::allUpdateThdFunc()
{
    LOGI("<--- enter this function");
    VelmoInfo& info = VelmoInfo::instance();
    const bool ready = beginRun(kToolAllUpdate);
    info.resetFailedSlots();
    LOGI("This is %s cabinet", m_req.cabType.c_str());
    // endRun does not return, so the failure branches here need no return statement, and the bus
    // is not touched without fit folders.
    if (!ready) {
        info.setAllUpdateStatus(kFailUpdate);
        endRun();
    }
    int ret = init();
    if (ret != 0) {
        reportInitFailure(ret);
        info.setAllUpdateStatus(kFailUpdate);
        endRun();
    }
    EcatFrameRecorder recorder;
    // Fills the list in which processXMLUpdate looks up its image, so it must come before execute.
    GeneralTools::getSpecifyFolderFilesName(kSlaveFolder, info.m_actulArmName, m_updateFiles);
    bool noUpdater = false;
    // A step such as processXMLUpdate ends the thread itself through endRun when it fails, so
    // control may not come back from execute. Only a std::string is caught; a handler for
    // everything would also catch the unwinding by which glibc ends a thread.
    try {
        std::shared_ptr<VelmoUpdate> updater =
            updaterFactory(info.m_actulArmType, m_req.cabType, m_req.cabVersion, info.m_actulArmName);
        updater->execute();
    } catch (const std::string& text) {
        LOGE("error happend: %s", text.c_str());
        noUpdater = true;
    }
    // Handled outside the catch block, so the thread is not ended from within an exception
    // handler.
    if (noUpdater)
        info.setAllUpdateStatus(kFailUpdate);
    else
        LOGI("end to update firmware.");
    endRun();
}

void VelmoFoe::singleUpdateThdFunc()
{
    LOGI("<--- enter this function");
    VelmoInfo& info = VelmoInfo::instance();
    const bool ready = beginRun(kToolSingleUpdate);
    info.m_singleUpdateStatus = kReadyUpdate;
    info.synUpdataStatus(kReadyUpdate);
    // Does not return, as endRun ends the thread: code after a call to it runs only when that
    // check passed.
    auto fail = [&info] {
        info.m_singleUpdateStatus = kFailUpdate;
        info.synUpdataStatus(kFailUpdate);
        endRun();
    };
    if (!ready)
        fail();
    // The reset over SDO is sent only for a firmware file with "Servo" in its name. Its result is
    // not looked at, so the run goes on either way.
    const bool firmware = m_req.updateType == "firmware";
    if (firmware && contains(m_req.updateFile, "Servo"))
        sendRSToServoBySDO(m_req.slaveid);
    int ret = init();
    if (ret != 0) {
        reportInitFailure(ret);
        fail();
    }
    EcatFrameRecorder recorder;

    // -1 stands for not written. An update type that is neither xml nor firmware leaves hasStatus
    // false, and the status stays at kReadyUpdate.
    int ret1 = -1, ret2 = -1, ret3 = -1;
    int status = kReadyUpdate;
    bool hasStatus = false;
    if (m_req.updateType == "xml") {
        ret1 = updateSlaveXml(m_req.slaveid, m_req.updateFile.c_str());
        status = ret1 == 1 ? kFinishUpdate : kFailUpdate;
        hasStatus = true;
    } else if (firmware) {
        uint16_t target = static_cast<uint16_t>(m_req.slaveid);
        // Behind the SelaLite gateway the board is selected first; the file goes to the gateway.
        if (info.m_actulArmType == "SelaLite" && m_req.cabType == "vrax") {
            // One bit selects the board: slaveid 3 gives 1 << 2 = 4. The id must therefore be at
            // least 1.
            writeSDOData(m_req.safeioId, 0x5801, 0, 1 << (m_req.slaveid - 1));
            target = static_cast<uint16_t>(m_req.safeioId);
        }
        // An empty name means the request has no such part and counts as success. Otherwise the
        // file is tried up to three times, until updateSlaveFW returns 1.
        auto writePart = [&](const std::string& name) {
            if (name.empty())
                return 1;
            int result = -1;
            for (int attempt = 0; attempt < 3 && result != 1; ++attempt)
                result = updateSlaveFW(target, name.c_str());
            return result;
        };
        // V1 has one file and one try; the other two results are set to 1 so that ret1 alone
        // decides.
        if (m_req.cabVersion == "V1") {
            ret1 = updateSlaveFW(target, m_req.updateFile.c_str());
            ret2 = ret3 = 1;
        } else if (m_req.cabVersion == "V2") {
            // The second and third files go before the main one. A failed part does not keep the
            // next from being written, but it fails the whole update below. With a version other
            // than V1 or V2 all three results stay -1, which also counts as failed.
            ret2 = writePart(m_req.updateFile2);
            ret3 = writePart(m_req.updateFile3);
            ret1 = writePart(m_req.updateFile);
        }
        status = ret1 == 1 && ret2 == 1 && ret3 == 1 ? kFinishUpdate : kFailUpdate;
        hasStatus = true;
    }
    // Stopped before the final status is published, so the recording has ended by the time the
    // result can be seen.
    recorder.stop();
    if (hasStatus) {
        info.synUpdataStatus(status);
        info.m_singleUpdateStatus = status;
    }
    LOGI("<--- exit this function. ret=%d,ret2=%d,ret3=%d.", ret1, ret2, ret3);
    endRun();
}
