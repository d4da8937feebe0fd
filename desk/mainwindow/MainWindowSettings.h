#pragma once
// Values of the main window that are settings in config/config.ini (relative to the working
// directory), and its fixed periods.
#include <QString>

namespace MainWindowSettings {

// Device search period while no controller is connected and while one is.
constexpr int kSearchIntervalDisconnectedMs = 2500;
constexpr int kSearchIntervalConnectedMs = 9000;

// SSH connection time-out of the SFTP connection opened at each service start
// (Network/sshConnectTimeoutSeconds, default 10).
int sshConnectTimeoutSeconds();
// How long the service starter program may run before it is ended
// (Network/startServerTimeoutSeconds, default 180).
int startServerTimeoutSeconds();

// The maker's data shown by the About pages (section About).
QString company();
QString website();
QString sourceRepository();
QString privacyPolicyHost();
QString qtDownloadHost();
// Copyright line with %1 the year and %2 the company.
QString copyrightTemplate();

} // namespace MainWindowSettings
