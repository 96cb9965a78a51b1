#pragma once
// Settings of the installation: tarvo/tarvo.conf (INI) in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), each key overridable by an environment variable so tests
// can point the clients at loopback services. Also the user's folders for state and caches.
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
    // The program's folders under the user's state and cache folders ($XDG_STATE_HOME, else
    // ~/.local/state; $XDG_CACHE_HOME, else ~/.cache). A relative XDG value is ignored, as the
    // base directory rules say. Not created here.
    static QString stateFolder();
    static QString cacheFolder();
};

}  // namespace tarvo
