-- Update script of the update material: the architecture the service starter asks for, and
-- where the servo parameter files of a package and the servo templates lie, with the key
-- parameters the package check compares. Every other question is left to PraxaDesk's own rules.
function getRobotArchitecture() return "x86_64" end

-- Templates: paramVersion/Halm/<servo version>/<folder>/<table>.csv
function getServoParamTemplateArmTypeFile() return "Halm" end

-- Joint tables of a package: servoCSV/<series>/servo_<servo version>/J1.csv ..
function getServoParamArmTypeFile(servoVersion) return "servo_" .. servoVersion end

-- Motor number and rated current (H01.00, H01.01), speed gain (H0A.04).
function getKeyParameterGroup() return { [0x01] = { 0, 1 }, [0x0A] = { 4 } } end

function getServoParamReadTimeoutMs() return 200 end
