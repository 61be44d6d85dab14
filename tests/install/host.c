/* A C host of the installed suite, built only from what an installation
 * offers: the headers and libraries pkg-config names. It initialises the
 * evidence library in the sandbox given by the environment, reads the first
 * area's path, and starts and ends the talk library. */
#include <EvdExport.h>
#include <SquadVoice.h>

#include <stdio.h>

int main(void)
{
    int failures = 0;
    char path[1024] = {0};
    int32_t init = Evd_InitLib();
    int32_t query = Evd_QueryPath(1, 1, path, (int32_t)sizeof path);
    printf("Evd_InitLib %d\nEvd_QueryPath %d %s\n", (int)init, (int)query, path);
    if (init != 0 || query != 0 || path[0] == 0)
        ++failures;
    Evd_FiniLib();

    GTK_CLIENT_Init();
    /* No session: refused with an error, not a crash. */
    int32_t quit = GTK_CLIENT_QuitGroup(NULL);
    printf("GTK_CLIENT_QuitGroup(NULL) %d\n", (int)quit);
    if (quit == 0)
        ++failures;
    GTK_CLIENT_Release();

    printf(failures ? "host: FAILED\n" : "host: ok\n");
    return failures ? 1 : 0;
}
