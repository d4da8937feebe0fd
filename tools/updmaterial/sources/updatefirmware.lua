-- Update script of the update material: the architecture the service starter asks for, where
-- the servo parameter files of a package and the servo templates lie, the key parameters the
-- package check compares, the all-write's leave and the factory default recovery. Every other
-- question is left to PraxaDesk's own rules.

-- Its release: the update configuration's number for it (raise it with every change, or
-- program folders that have it already keep the old one).
function getVersion() return "3" end

function getRobotArchitecture() return "x86_64" end

-- Templates: paramVersion/Halm/<servo version>/<folder>/<table>.csv
function getServoParamTemplateArmTypeFile() return "Halm" end

-- Joint tables of a package: servoCSV/<series>/servo_<servo version>/J1.csv ..
function getServoParamArmTypeFile(servoVersion) return "servo_" .. servoVersion end

-- Motor number and rated current (H01.00, H01.01), speed gain (H0A.04).
function getKeyParameterGroup() return { [0x01] = { 0, 1 }, [0x0A] = { 4 } } end

function getServoParamReadTimeoutMs() return 200 end

-- The drives of these robots take a write of all parameters whatever their firmware.
function isCanOverWriteServoParam() return true, "" end

-- Factory defaults: the cloud's file of the controller's control version (downloaded into file)
-- goes to the controller's control service, which checks that it is its own and restores its
-- user project's configuration from it. Every failure names its reason.
local function inLanguage(zh, en)
  if VelmoLangIsEnglish() then return en end
  return zh
end

function execRecoveryFactory(file)
  local function failed(zh, en)
    local text = inLanguage("恢复出厂默认标准失败：" .. zh, "Factory defaults could not be restored: " .. en)
    print("execRecoveryFactory: " .. text)
    return false, text
  end
  local f = io.open(file, "rb")
  if not f then
    return failed("没有云端配置文件，请先下载云端配置", "there is no factory default file: download it first")
  end
  local defaults = f:read("a")
  f:close()
  local valid, parsed = pcall(VelmoJson.decode, defaults)
  if not valid or type(parsed) ~= "table" then
    return failed("云端配置文件无效，请重新下载云端配置", "the factory default file is no valid JSON: download it again")
  end
  local ip = VelmoGetConnectedIP()
  if ip == "" then
    return failed("未连接控制器", "no controller is connected")
  end
  local code, reply = VelmoHttpPost("http://" .. ip .. ":22000/settings/factoryDefault", defaults, 10000)
  if code ~= 0 then
    return failed("控制器未应答（" .. reply .. "）", "the controller did not answer (" .. reply .. ")")
  end
  local understood, answer = pcall(VelmoJson.decode, reply)
  if not understood or type(answer) ~= "table" or type(answer.status) ~= "boolean" then
    return failed("无法识别控制器的应答：" .. reply, "the controller's answer is not understood: " .. reply)
  end
  if not answer.status then
    local why = tostring(answer.message or "")
    return failed("控制器报告：" .. why, "the controller reports: " .. why)
  end
  print("execRecoveryFactory: factory defaults " .. tostring(parsed.control) .. " restored on " .. ip)
  return true
end
