-- Update script of the update material: the architecture the service starter asks for, where
-- the servo parameter files of a package and the servo templates lie, the key parameters the
-- package check compares and the all-write's leave. Every other question is left to
-- PraxaDesk's own rules.

-- Its release: the update configuration's number for it (raise it with every change, or
-- program folders that have it already keep the old one).
function getVersion() return "2" end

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
