// vaultserver: the reference storage service for screenshots.
//
//   vaultserver --users FILE --data DIR [--port N] [--max-bytes N]
//
// Prints "vaultserver listening 127.0.0.1:PORT", one line per request, and
// serves until its standard input ends or says "quit".
#include "tools/vaultserver/VaultService.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

// Runs the storage service as a command-line program. It reads flag and value pairs, where every
// flag needs a value, and requires --users and --data. It loads the accounts with ReadUsers and
// sets a log that prints each request line and flushes stdout at once, so a process reading the
// pipe sees each line as it happens. It then starts the service and prints the port actually
// bound, which matters when --port is 0. It serves until stdin ends or a "quit" line arrives, then
// stops. SIGPIPE is ignored, so writing to a closed peer gives an error instead of ending the
// process. Usage errors exit 2; account or start failures exit 1.
int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    vel::vault::ServiceOptions options;
    std::string users;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            fprintf(stderr, "vaultserver: %s needs a value\n", a.c_str());
            return 2;
        }
        std::string v = argv[++i];
        if (a == "--users")
            users = v;
        else if (a == "--data")
            options.dataDir = v;
        else if (a == "--port")
            options.port = uint16_t(atoi(v.c_str()));
        else if (a == "--max-bytes")
            options.maxBytes = strtoull(v.c_str(), nullptr, 10);
        else {
            fprintf(stderr, "vaultserver: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    std::string error;
    if (users.empty() || options.dataDir.empty()) {
        fprintf(stderr, "vaultserver: --users FILE and --data DIR are needed\n");
        return 2;
    }
    if (!vel::vault::ReadUsers(users, options.users, error)) {
        fprintf(stderr, "vaultserver: %s\n", error.c_str());
        return 1;
    }
    options.log = [](const std::string& line) {
        printf("vaultserver %s\n", line.c_str());
        fflush(stdout);
    };
    vel::vault::VaultService service(options);
    if (!service.Start(error)) {
        fprintf(stderr, "vaultserver: %s\n", error.c_str());
        return 1;
    }
    printf("vaultserver listening 127.0.0.1:%u\n", unsigned(service.Port()));
    fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    service.Stop();
    return 0;
}
