#pragma once
// Names of the servo files that belong to the connected arm model. Each asks the update
// script first and falls back to built-in rules on the controller type's name.
#include <QString>

// Path of the servo joint table CSV of the connected arm (the table folder itself when the
// arm is of no known family).
QString getServoJointTableFile();
// Name of the arm series whose folders hold the servo parameter CSV files; empty when unknown.
QString getServoCSVSerialTypeName();
// Path of the one servo parameter template CSV for a servo version, or empty text. When
// strSearchPath is not null it receives the folder or file searched last.
QString getServoTemplateFile(const QString &strServoVersion, QString *strSearchPath);
QString getServoTemplateFile(const QString &strServoVersion);
// The template for the servo1 version installed on the controller.
QString getServoTemplateFile();
