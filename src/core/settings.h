#pragma once
// Settings of the installation: ~/.config/tarvo/tarvo.conf (INI), each key overridable by an
// environment variable so tests can point the clients at loopback services.
#include <QString>

namespace tarvo {

struct InstallationSettings {
    QString vendorUrl;
    QString manualUrl;
    QString apiKey;        // chat-completion service key; never printed or saved in a project
    QString apiUrl;        // chat-completion service address
    QString smtpServer;
    QString smtpPassword;  // starts the e-mail options' password; a secret like the api key
    QString speechUrl;
    QString loadMemoryLimitMb;  // what reading one table may allocate, in MiB

    // loadMemoryLimitMb in bytes; the default when it is not a positive number.
    quint64 loadMemoryLimitBytes() const;
    // The default: half of the machine's memory, at most 4096 MiB.
    static quint64 defaultLoadMemoryLimitBytes();
    static quint64 physicalMemoryBytes();

    // Reads the file (TARVO_CONFIG names another one) and applies the environment overrides.
    static InstallationSettings load();
    static QString configPath();
};

}  // namespace tarvo
