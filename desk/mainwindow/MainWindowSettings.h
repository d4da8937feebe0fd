#pragma once
// Values of the main window that are settings in config/config.ini (relative to the working
// directory), and its fixed periods.
#include <QString>

namespace MainWindowSettings {

// Device search period while no controller is connected and while one is.
constexpr int kSearchIntervalDisconnectedMs = 2500;
constexpr int kSearchIntervalConnectedMs = 9000;
// While connected: how often the service is asked whether another computer began a run, and how
// long after this desk showed a run the service's word on a run of its kind is still taken for
// that run (a run lets go of the slaves and its capture before the service says idle).
constexpr int kRunWatchIntervalMs = 3000;
constexpr int kShownRunTailMs = 15000;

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
