// VORN.COM: the loader's DOS entry. The core decides everything; this only
// gathers the command line and the services it runs on.
#include "loader/vorn.h"
#include "platform/dos/command_line.h"
#include "platform/dos/vorn_platform.h"

extern "C" int dos_main() {
    const CommandLine line("VORN");
    DosConsole console;
    DosFile macro_file;
    BiosResidentPort resident;
    int status = vorn_main(line.argc(), line.argv(), console, macro_file, resident);
    macro_file.close();
    return status;
}
